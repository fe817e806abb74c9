// The decoder binding's checks of what a decoder plug-in hands back, with a
// plug-in of the test's own whose packets and pictures carry the times a
// case gives.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/plugins/plugin_registry.h"
#include "media/video/video_decoder.h"

namespace {

double g_time = 0;
std::vector<uint8_t> g_plane(64 * 4, 0);

void *Open(const char *, cxVideoFormat *f) {
    f->width = 8;
    f->height = 8;
    f->rgbOutput = 1;
    f->frameDuration = 0.04;
    return &g_time;
}
void Close(void *) {}
int Next(void *, cxVideoPacket *p) {
    p->data = &g_time;
    p->size = 16;
    p->type = CX_VIDEO_PACKET_VIDEO;
    p->pts = g_time;
    return 0;
}
void FreePacket(void *, cxVideoPacket *) {}
int Decode(void *, cxVideoPacket *, cxVideoFrame *f) {
    f->planes[0] = g_plane.data();
    f->rowLengths[0] = 32;
    f->width = f->height = 8;
    f->pts = f->dts = g_time;
    return 0;
}

cxPlugin *Plugin() {
    static cxPlugin p = [] {
        cxPlugin q{};
        q.capabilities = CX_CAP_VIDEO;
        q.name = q.moduleName = "times";
        q.tag = CX_PLUGIN_RECORD_TAG;
        q.OpenVideo = Open;
        q.CloseVideo = Close;
        q.NextPacket = Next;
        q.FreePacket = FreePacket;
        q.DecodeVideoFrame = Decode;
        return q;
    }();
    return &p;
}

// Times beyond what the player's 32-bit millisecond clocks can tell (a
// decoder answering 1e300 made the end position overflow) count as
// unknown, like NaN; times within range pass unchanged.
TEST(VideoDecoder, TimesOutOfRangeAreUnknown) {
    AddCapabilityEntry(Plugin(), CX_CAP_VIDEO);
    cxVideoDecoder d;
    ASSERT_EQ(OpenVideoDecoder("any", "times", "", &d), 0);
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double given, seen;
    } cases[] = {{12.5, 12.5},          {0, 0},   {-1, -1},     {2147483.647, 2147483.647},
                 {2147483.648, -1},     {1e300, -1}, {1e7, -1}, {inf, -1},
                 {std::nan(""), -1}};
    for (const auto &c : cases) {
        g_time = c.given;
        cxVideoPacket pk{};
        ASSERT_EQ(DecoderNextPacket(&d, &pk), 0);
        EXPECT_EQ(pk.pts, c.seen) << c.given;
        cxVideoFrame f{};
        ASSERT_EQ(DecoderDecodeVideo(&d, &pk, &f), 0);
        EXPECT_EQ(f.pts, c.seen) << c.given;
        EXPECT_EQ(f.dts, c.seen) << c.given;
        DecoderFreePacket(&d, &pk);
    }
    CloseVideoDecoder(&d);
    RemoveCapabilityEntry(Plugin(), CX_CAP_VIDEO);
}

}  // namespace
