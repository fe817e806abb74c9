// What an anim-loader plug-in tells of an anim, as LoadAnim takes it: a
// plug-in of the test's own announces the size and frame count a case
// gives and hands out (or refuses) frames.
#include <gtest/gtest.h>

#include "engine/plugins/plugin_registry.h"
#include "errors/errors.h"
#include "tests/media/anim/anim_test_support.h"

namespace {

cxAnimInfo g_info{};
int g_framesGiven = 0;   // frames LoadFrame hands out before refusing
int g_open = 0, g_live = 0;

void *Open(const char *, cxAnimInfo *info) {
    info->width = g_info.width;
    info->height = g_info.height;
    info->frames = g_info.frames;
    ++g_open;
    return &g_info;
}
uint32_t *LoadFrame(void *, int frame, cxAnimFrameRequest *) {
    if (frame >= g_framesGiven) return nullptr;
    ++g_live;
    return static_cast<uint32_t *>(calloc(size_t(g_info.width) * size_t(g_info.height), 4));
}
void FreeFrame(uint32_t *px) {
    if (px) --g_live;
    free(px);
}
int Delay(void *, int) { return 40; }
void Close(void *) { --g_open; }

cxPlugin *Plugin() {
    static cxPlugin p = [] {
        cxPlugin q{};
        q.capabilities = CX_CAP_ANIMLOADER;
        q.name = q.moduleName = "answers";
        q.tag = CX_PLUGIN_RECORD_TAG;
        q.OpenAnim = Open;
        q.LoadFrame = LoadFrame;
        q.FreeFrame = FreeFrame;
        q.GetFrameDelay = Delay;
        q.CloseAnim = Close;
        return q;
    }();
    return &p;
}

class AnimLoaderAnswers : public cxtest::AnimTest {
  protected:
    void SetUp() override {
        cxtest::AnimTest::SetUp();
        AddCapabilityEntry(Plugin(), CX_CAP_ANIMLOADER);
    }
    void TearDown() override {
        RemoveCapabilityEntry(Plugin(), CX_CAP_ANIMLOADER);
        cxtest::AnimTest::TearDown();
        EXPECT_EQ(g_open, 0);
        EXPECT_EQ(g_live, 0);
    }
    int LoadThroughPlugin(int id, bool fromDisk = false) {
        return Load(id, "any", [&] {
            lua_pushstring(L, "loader");
            lua_pushstring(L, "answers");
            lua_settable(L, -3);
            if (fromDisk) {
                lua_pushstring(L, "fromdisk");
                lua_pushnumber(L, 1);
                lua_settable(L, -3);
            }
        });
    }
};

TEST_F(AnimLoaderAnswers, FramesComeThroughTheLoader) {
    g_info.width = 4, g_info.height = 3, g_info.frames = 3;
    g_framesGiven = 3;
    ASSERT_EQ(LoadThroughPlugin(1), 0);
    EXPECT_EQ(Get(1)->frames, 3);
    EXPECT_EQ(GetAnimFrameDelay(Get(1), 2), 40);
    // A loader that stops giving frames fails the load and gets back what
    // it gave.
    g_framesGiven = 1;
    EXPECT_EQ(LoadThroughPlugin(2), ERR_LOADFRAME);
}

// The fuzz target of anim loaders found it: the
// frame builder sizes five arrays at the frame count the loader announces
// before it asks for a single frame (Frames::Resize in frame_builder.cpp,
// vector::assign of that many entries, catching only std::bad_alloc). The
// fuzzer's loader announced 13,290,186 frames of 2 x 11 and gave none:
// every LoadAnim filled 66 million entries first (25 s under the
// sanitizers, a time-out). At 2^31 - 1 frames the arrays outgrow
// vector::max_size on the 32-bit target, assign throws std::length_error,
// which nothing catches, and the player ends; on x86-64 they ask 80 GiB
// and the test does not finish (with the sanitizers it needs
// allocator_may_return_null=1 to get that far). Sound: the count told is a
// claim, checked against what frames can be held before anything is sized
// by it; a loader that gives no frame fails the load at once.
TEST_F(AnimLoaderAnswers, AHugeFrameCountFailsBeforeSizingAnything) {
    g_info.width = 2, g_info.height = 11, g_info.frames = 0x7FFFFFFF;
    g_framesGiven = 0;
    const int err = LoadThroughPlugin(1);
    EXPECT_TRUE(err == ERR_LOADFRAME || err == ERR_MEM) << err;
}

// A disk anim keeps no frame in memory, but a table entry and a delay for
// each: a loader answering 2^28 frames had it fill a 1 GiB delay table
// (16 s), 2^31 - 1 frames an 8 GiB one. The frame count is held to the
// block limit as for the other loads; frames that together pass it only
// in pixels are what disk anims are for, and load.
TEST_F(AnimLoaderAnswers, ADiskAnimsFrameCountIsCheckedToo) {
    g_framesGiven = 1;
    for (int frames : {1 << 28, 0x7FFFFFFF}) {
        SCOPED_TRACE(frames);
        g_info.width = 2, g_info.height = 11, g_info.frames = frames;
        EXPECT_EQ(LoadThroughPlugin(1, true), ERR_MEM);
    }
    g_info.width = 4096, g_info.height = 4096, g_info.frames = 40;  // 2.5 GiB of pixels
    EXPECT_EQ(LoadThroughPlugin(1), ERR_MEM);
    ASSERT_EQ(LoadThroughPlugin(1, true), 0);
    EXPECT_EQ(Get(1)->frames, 40);
    EXPECT_EQ(GetAnimFrameDelay(Get(1), 39), 40);
}

}  // namespace
