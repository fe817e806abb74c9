// Saving anims: GIF frames and delays read back by ffprobe and the player's
// reader, Motion JPEG AVIs, anim streams from brushes, and the anim
// loader and saver plug-ins.
#include <gtest/gtest.h>

#include "engine/plugins/plugin_registry.h"
#include "graphics/editing/bitmap_edit.h"
#include "images/brushes/brush.h"
#include "media/anim/anim_reader.h"
#include "media/anim/anim_save.h"
#include "tests/media/anim/anim_test_support.h"
#include "tests/streams/whole_file_check.h"

namespace {

using cxtest::CellColour;

// Each helper pushes its arguments onto the Lua stack in the order the command reads them, then
// runs the command through Call.
class AnimSave : public cxtest::AnimTest {
  protected:
    // The options table is created only when fill is given, and fill runs right after
    // lua_newtable, so its Field calls land in the fresh table on top of the stack; without fill,
    // SaveAnim gets three arguments and no table.
    int Save(double id, const std::string &file, int format, const std::function<void()> &fill = nullptr) {
        return Call("SaveAnim", [&] {
            lua_pushnumber(L, id);
            lua_pushstring(L, file.c_str());
            lua_pushnumber(L, format);
            if (fill) {
                lua_newtable(L);
                fill();
            }
        });
    }
    // Frames of an anim file through the reader: pixel (x, y) of each, and
    // the delays.
    void ReadBack(const std::string &file, int x, int y, std::vector<uint32_t> *pixels, std::vector<int> *delays,
                  int *w = nullptr, int *h = nullptr) {
        // The reader and its sizes are filled in by OpenAnimFile; an ASSERT failing here returns
        // from this helper only, so callers check how many pixels came back before indexing them.
        cxAnimReader *r = nullptr;
        int fw = 0, fh = 0, frames = 0;
        // The empty strings and zeros are passed for every optional argument, and the two trailing
        // outputs are not wanted.
        ASSERT_EQ(OpenAnimFile(file.c_str(), "", "", 0, 0, &r, &fw, &fh, &frames, nullptr, nullptr), 0);
        for (int f = 0; f < frames; ++f) {
            // Each frame is read, sampled and freed before the next, so at most one decoded frame
            // is held at a time.
            uint32_t *px = ReadAnimReaderFrame(r, f, 0, nullptr);
            ASSERT_NE(px, nullptr);
            // The frame is row-major with fw pixels a row, so for a 12-pixel-wide file pixel (5,
            // 5) sits at 5 * 12 + 5 = 65; the index is widened to size_t before the multiply, and
            // the top byte is masked off so only the colour is compared.
            pixels->push_back(px[size_t(y) * fw + x] & 0xFFFFFF);
            if (delays) delays->push_back(GetAnimReaderDelay(r, f));
            FreeAnimReaderFrame(r, px);
        }
        // The reader is closed only after every frame has been freed through it.
        CloseAnimReader(r);
        if (w) *w = fw;
        if (h) *h = fh;
    }
};

// A 12 x 8 GIF of three frames with delays of 100, 250 and 70 is saved as GIF and read back at
// pixel (5, 5).
TEST_F(AnimSave, GifFramesAndDelays) {
    ASSERT_EQ(Load(1, Gif("in.gif", 12, 8, {100, 250, 70})), 0);
    const std::string out = dir.Path("out.gif");
    ASSERT_EQ(Save(1, out, 0), 0);
    std::vector<uint32_t> px;
    std::vector<int> delays;
    ReadBack(out, 5, 5, &px, &delays);
    ASSERT_EQ(px.size(), 3u);
    for (int f = 0; f < 3; ++f) EXPECT_EQ(px[size_t(f)], CellColour(f)) << f;
    // Delays come back in milliseconds, as given; GIF stores hundredths of a second, and 100, 250
    // and 70 are all whole hundredths, so they survive exactly.
    EXPECT_EQ(delays, (std::vector<int>{100, 250, 70}));
    if (cxtest::HaveTool("ffprobe")) {
        // ffprobe reports each frame's duration in seconds, so the 100 ms delay shows as 0.100000.
        EXPECT_EQ(cxtest::RunOutput("ffprobe -v error -show_entries frame=pkt_duration_time -of csv=p=0 '" + out + "'"),
                  "0.100000\n0.250000\n0.070000\n");
    }
    // Palette sizes from 2 to 256 only; alpha and a transparent colour
    // exclude each other; unknown formats.
    EXPECT_EQ(Save(1, out, 0, [&] { Field("colors", 1); }), ERR_WRONGUSAGE);
    // 257 is one past the largest palette, and the next line shows 2 is the smallest accepted.
    EXPECT_EQ(Save(1, out, 0, [&] { Field("colors", 257); }), ERR_WRONGUSAGE);
    EXPECT_EQ(Save(1, out, 0, [&] { Field("colors", 2); }), 0);
    // Alpha and a transparent colour together are refused with their own error rather than one of
    // them winning.
    EXPECT_EQ(Save(1, out, 0, [&] { Field("usealpha", 1), Field("transparency", 0); }), ERR_MASKNALPHA);
    // Format 0 is GIF and 1 is AVI here; 2 matches no inbuilt saver and no plug-in is set.
    EXPECT_EQ(Save(1, out, 2), ERR_UNKNOWNANMOUT);
    // Anim 9 was never loaded.
    EXPECT_EQ(Save(9, out, 0), ERR_FINDANIM);
}

// Four 16 x 8 frames are written as a Motion JPEG AVI at 10 frames a second and quality 80.
TEST_F(AnimSave, MotionJpegAvi) {
    ASSERT_EQ(Load(1, Gif("in.gif", 16, 8, {100, 100, 100, 100})), 0);
    const std::string out = dir.Path("out.avi");
    ASSERT_EQ(Save(1, out, 1, [&] { Field("fps", 10), Field("quality", 80); }), 0);
    const cxtest::Bytes b = cxtest::ReadBytes(out);
    ASSERT_GT(b.size(), 40u);
    // In an AVI the main header's data begins at byte 32 (12 bytes of RIFF header, 12 of LIST, 8
    // of the avih chunk), and its first field is microseconds per frame: 1,000,000 / 10 fps =
    // 100,000.
    EXPECT_EQ(cxtest::Le32At(b, 32), 100000u);
    // Byte 48 is the main header's total frame count, 16 bytes further on, which must equal the
    // four frames saved.
    EXPECT_EQ(cxtest::Le32At(b, 48), 4u);
    EXPECT_EQ(memcmp(&b[33124], "out.avi", 7), 0);  // the title: the file's name
    std::vector<uint32_t> px;
    ReadBack(out, 8, 4, &px, nullptr);
    ASSERT_EQ(px.size(), 4u);
    // JPEG is lossy, so colours are compared within a tolerance of 10 instead of exactly.
    for (int f = 0; f < 4; ++f) EXPECT_TRUE(Near(px[size_t(f)], CellColour(f), 10)) << f;
    if (cxtest::HaveTool("ffprobe")) {
        // -count_frames makes ffprobe decode every frame, so the 4 proves all frames are readable,
        // not only declared.
        EXPECT_EQ(cxtest::RunOutput("ffprobe -v error -count_frames -select_streams v -show_entries "
                                    "stream=codec_name,nb_read_frames -of csv=p=0 '" + out + "'"),
                  "mjpeg,4\n");
    }
}

// A stream is begun with a fixed size and fed brushes of other sizes frame by frame.
TEST_F(AnimSave, StreamsFromBrushes) {
    // A brush larger than the stream (clipped) and a smaller one (padded).
    ASSERT_EQ(Cmd("CreateBrush", {1, 30, 20, double(CellColour(1))}), 0);
    ASSERT_EQ(Cmd("CreateBrush", {2, 4, 4, double(CellColour(2))}), 0);
    const std::string out = dir.Path("stream.gif");
    // A nil ID asks for an automatic stream, whose handle comes back as light userdata at stack
    // index 1; the stream is 10 x 8.
    ASSERT_EQ(Call("BeginAnimStream", [&] {
                  lua_pushnil(L);
                  lua_pushstring(L, out.c_str());
                  lua_pushnumber(L, 10);
                  lua_pushnumber(L, 8);
              }),
              0);
    ASSERT_EQ(lua_type(L, 1), LUA_TLIGHTUSERDATA);
    void *stream = lua_touserdata(L, 1);
    // Every frame passes the stream handle, the brush ID and an options table that fill populates.
    auto write = [&](double brush, const std::function<void()> &fill) {
        return Call("WriteAnimFrame", [&] {
            lua_pushlightuserdata(L, stream);
            lua_pushnumber(L, brush);
            lua_newtable(L);
            fill();
        });
    };
    // Brush 1 is 30 x 20, so only its top-left 10 x 8 reaches the stream.
    ASSERT_EQ(write(1, [&] { Field("delay", 40); }), 0);
    ASSERT_EQ(write(2, [&] { Field("delay", 50); }), 0);
    // Centred, the 4 x 4 brush covers pixel (4, 3), which the copy at 0, 0 in the frame before
    // does not reach since it spans x 0 to 3.
    ASSERT_EQ(write(2, [&] { Field("x", CX_POS_CENTER), Field("y", CX_POS_CENTER), Field("transparency", 0xFF00FF); }),
              0);
    // A palette of 300 colours is over the 256 limit; this and the missing brush below fail
    // without ending the stream, since FinishAnimStream still succeeds after them.
    EXPECT_EQ(write(2, [&] { Field("colors", 300); }), ERR_WRONGUSAGE);
    EXPECT_EQ(write(9, [&] {}), ERR_FINDBRUSH);
    ASSERT_EQ(Call("FinishAnimStream", [&] { lua_pushlightuserdata(L, stream); }), 0);
    // Once finished, the handle is no longer known, so a second finish reports it as not found.
    EXPECT_EQ(Call("FinishAnimStream", [&] { lua_pushlightuserdata(L, stream); }), ERR_FINDARRAY);
    // No stream numbered 4 was begun.
    EXPECT_EQ(Cmd("FinishAnimStream", {4}), ERR_FINDANIMSTREAM);

    std::vector<uint32_t> corner, centre;
    std::vector<int> delays;
    int w = 0, h = 0;
    // Pixel (9, 7) is the bottom-right corner, reached only by brush 1; the size is read back too.
    ReadBack(out, 9, 7, &corner, &delays, &w, &h);
    ReadBack(out, 4, 3, &centre, nullptr);
    // The file takes the stream's 10 x 8, not the 30 x 20 of its first brush.
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 8);
    ASSERT_EQ(corner.size(), 3u);
    EXPECT_EQ(corner[0], CellColour(1));
    EXPECT_EQ(corner[1], 0u);         // padded with colour 0
    EXPECT_EQ(centre[1], 0u);         // the small brush sits at 0, 0
    EXPECT_EQ(centre[2], CellColour(2));
    // Delays are kept as given per frame.
    EXPECT_EQ(delays[0], 40);
    EXPECT_EQ(delays[1], 50);

    // A numbered stream replaced by a new one finishes the old file.
    const std::string first = dir.Path("first.gif");
    // A numbered stream, 5, takes no handle from the stack; later calls name it by number.
    ASSERT_EQ(Call("BeginAnimStream", [&] {
                  lua_pushnumber(L, 5);
                  lua_pushstring(L, first.c_str());
                  lua_pushnumber(L, 4);
                  lua_pushnumber(L, 4);
              }),
              0);
    // Brush 2 with no options table is enough for a frame.
    ASSERT_EQ(Cmd("WriteAnimFrame", {5, 2}), 0);
    // Beginning stream 5 again while it is open replaces it, which finishes first.gif.
    ASSERT_EQ(Call("BeginAnimStream", [&] {
                  lua_pushnumber(L, 5);
                  lua_pushstring(L, dir.Path("second.gif").c_str());
                  lua_pushnumber(L, 4);
                  lua_pushnumber(L, 4);
              }),
              0);
    const cxtest::Bytes f = cxtest::ReadBytes(first);
    ASSERT_FALSE(f.empty());
    // A GIF file ends with the trailer byte 0x3B, so the replaced stream was closed out properly.
    EXPECT_EQ(f.back(), 0x3B);
    // Bad sizes and names.
    EXPECT_EQ(Call("BeginAnimStream", [&] {
                  lua_pushnumber(L, 6);
                  lua_pushstring(L, "");
                  lua_pushnumber(L, 4);
                  lua_pushnumber(L, 4);
              }),
              ERR_WRONGUSAGE);
    // A width of zero is refused, as the empty file name was before it.
    EXPECT_EQ(Call("BeginAnimStream", [&] {
                  lua_pushnumber(L, 6);
                  lua_pushstring(L, first.c_str());
                  lua_pushnumber(L, 0);
                  lua_pushnumber(L, 4);
              }),
              ERR_WRONGUSAGE);
}

// ---- plug-ins ----

struct FakeAnim {
    int frames = 3;
};
// g_loaderFrames counts LoadFrame calls and g_loaderClosed counts CloseAnim calls.
int g_loaderFrames = 0, g_loaderClosed = 0;
// Declining with nullptr leaves the file to other loaders; only names containing .fakeanim are
// taken, reporting 4 x 2 pixels, three frames and alpha.
void *FakeOpenAnim(const char *file, cxAnimInfo *info) {
    if (!strstr(file, ".fakeanim")) return nullptr;
    info->width = 4, info->height = 2, info->frames = 3, info->hasAlpha = 1;
    // The handle is owned by the player until it passes it back to FakeCloseAnim.
    return new FakeAnim;
}
// Fills all 8 pixels of the 4 x 2 frame with its cell colour, with alpha 0x80 when alpha is asked
// for and 0xFF otherwise, so the test can tell whether loadalpha reached the plug-in.
uint32_t *FakeLoadFrame(void *, int frame, cxAnimFrameRequest *request) {
    ++g_loaderFrames;
    auto *px = new uint32_t[8];
    for (int i = 0; i < 8; ++i) px[i] = (request->alphaWanted ? 0x80000000u : 0xFF000000u) | CellColour(frame);
    return px;
}
// Pairs with the new[] in FakeLoadFrame.
void FakeFreeFrame(uint32_t *pixels) { delete[] pixels; }
// Frame f waits 10 * (f + 1) ms: frame 1 gets 20, which the test reads back both from the anim and
// from the saver.
int FakeDelay(void *, int frame) { return 10 * (frame + 1); }
void FakeCloseAnim(void *anim) {
    ++g_loaderClosed;
    delete static_cast<FakeAnim *>(anim);
}

// What FakeWrite saw for one frame, kept so the test can inspect every frame after SaveAnim
// returns.
struct SavedFrame {
    int format, bytesPerRow, colours, flags, delay;
    uint32_t first;
};
// g_beginMode holds the mode last passed to FakeBegin, and g_finished counts finishes.
std::vector<SavedFrame> g_saved;
int g_beginMode = -1, g_finished = 0;
// Writes a mark into the file it is given: a saver that leaves its file
// empty has failed.
void *FakeBegin(const char *file, int, int, int mode, int, int) {
    g_beginMode = mode;
    cxtest::WriteText(file, "fake anim");
    // Any non-null handle means the stream began; the pointer itself is never read back.
    return &g_saved;
}
int FakeWrite(void *, cxAnimFrame *f, const cxSaverFormat *) {
    // Palette frames hold one byte an index, looked up through the palette; true-colour frames
    // hold 32-bit pixels.
    const uint32_t first = f->palette ? f->palette[static_cast<const uint8_t *>(f->pixels)[0]]
                                      : static_cast<const uint32_t *>(f->pixels)[0];
    g_saved.push_back({f->format, f->bytesPerRow, f->colours, int(f->flags), f->delay, first});
    // A non-zero result reports the frame written.
    return 1;
}
// Returns the new count, which is never zero, so a finish always reports success.
int FakeFinish(void *) { return ++g_finished; }

// A one-node list, handed to SetAnimSaverPlugins through FakeList, is how saver plug-ins are found
// here.
cxPluginNode g_node{};
cxPluginNode *FakeList() { return &g_node; }

TEST_F(AnimSave, LoaderAndSaverPlugins) {
    cxPlugin p{};
    p.name = p.moduleName = "fakeanim";
    p.capabilities = CX_CAP_ANIMLOADER | CX_CAP_ANIMSAVER;
    p.OpenAnim = FakeOpenAnim;
    p.LoadFrame = FakeLoadFrame;
    p.FreeFrame = FakeFreeFrame;
    p.GetFrameDelay = FakeDelay;
    p.CloseAnim = FakeCloseAnim;
    // The list ends with a zeroed entry; format 7 accepts alpha and format 8 does not, as the
    // saves below show.
    cxSaverFormat formats[] = {{7, 1 | 4, "TRUE"}, {8, 0, "PAL"}, {0, 0, nullptr}};
    p.animFormats = formats;
    p.BeginAnimStream = FakeBegin;
    p.WriteAnimFrame = FakeWrite;
    p.FinishAnimStream = FakeFinish;
    // Registered only as a loader; as a saver it is found through the list given to
    // SetAnimSaverPlugins.
    ASSERT_EQ(AddCapabilityEntry(&p, CX_CAP_ANIMLOADER), 0);
    g_node.plugin = &p;
    SetAnimSaverPlugins(FakeList);

    // No file exists at this path, so loading succeeds only if the plug-in claims it by name.
    ASSERT_EQ(Load(1, "/x.fakeanim", [&] { Field("loadalpha", 1); }), 0);
    cxAnim *a = Get(1);
    // The anim remembers which plug-in loaded it.
    EXPECT_EQ(a->loader, uintptr_t(&p));
    ASSERT_EQ(a->frames, 3);
    EXPECT_EQ(FramePixel(a, 2, 1, 1), CellColour(2));
    EXPECT_NE(a->alphas[0], nullptr);
    EXPECT_EQ(GetAnimFrameDelay(a, 1), 20);
    // The plug-in is closed once, after its frames were read into memory.
    EXPECT_EQ(g_loaderClosed, 1);
    // "inbuilt" keeps the plug-in out.
    EXPECT_EQ(Load(2, "/x.fakeanim", [&] {
                  // With the inbuilt loader forced, nothing can read the made-up path.
                  lua_pushstring(L, "loader"), lua_pushstring(L, "inbuilt"), lua_settable(L, -3);
              }),
              ERR_READFILE);

    // A true-colour row with alpha, and a palette row.
    ASSERT_EQ(Save(1, dir.Path("o.x"), 7, [&] { Field("usealpha", 1); }), 0);
    // Alpha output with format 7 begins the stream with mode 4; the palette save below gets mode
    // 1.
    EXPECT_EQ(g_beginMode, 4);
    ASSERT_EQ(g_saved.size(), 3u);
    EXPECT_EQ(g_saved[2].format, 7);
    // Four pixels a row at 4 bytes each give 16 bytes a row; the palette row below is 4 pixels of
    // 1 byte, so 4.
    EXPECT_EQ(g_saved[2].bytesPerRow, 16);
    EXPECT_EQ(g_saved[2].flags, int(CX_ANIMFRAME_ALPHA));
    // The 0x80 alpha the loader gave frame 2 is passed to the saver unchanged.
    EXPECT_EQ(g_saved[2].first, 0x80000000u | CellColour(2));
    EXPECT_EQ(g_saved[1].delay, 20);
    EXPECT_EQ(g_finished, 1);
    // The file holds only FakeBegin's mark, so nothing but the plug-in wrote to it.
    EXPECT_EQ(cxtest::ReadBytes(dir.Path("o.x")), cxtest::Bytes({'f', 'a', 'k', 'e', ' ', 'a', 'n', 'i', 'm'}));
    g_saved.clear();
    ASSERT_EQ(Save(1, dir.Path("o.x"), 8, [&] { Field("transparency", CellColour(0)); }), 0);
    EXPECT_EQ(g_beginMode, 1);
    ASSERT_EQ(g_saved.size(), 3u);
    EXPECT_EQ(g_saved[0].bytesPerRow, 4);
    EXPECT_EQ(g_saved[0].flags, int(CX_ANIMFRAME_TRANSPARENT));  // frame 0 has the colour
    EXPECT_EQ(g_saved[1].flags, 0);
    // Looked up through the palette, frame 0's first pixel is its cell colour.
    EXPECT_EQ(g_saved[0].first & 0xFFFFFF, CellColour(0));
    // Format 8 does not accept alpha, so the save is refused before the plug-in is called.
    EXPECT_EQ(Save(1, dir.Path("o.x"), 8, [&] { Field("usealpha", 1); }), ERR_SAVERALPHA);
    // A Begin that returns null fails the save.
    p.BeginAnimStream = [](const char *, int, int, int, int, int) -> void * { return nullptr; };
    EXPECT_EQ(Save(1, dir.Path("o.x"), 7), ERR_SAVEANIM);
    // A disabled plug-in no longer offers its formats, so 7 is unknown.
    p.disabled = 1;
    EXPECT_EQ(Save(1, dir.Path("o.x"), 7), ERR_UNKNOWNANMOUT);

    // p and formats live on this test's stack, so the registry and saver list must drop them
    // before it returns.
    SetAnimSaverPlugins(nullptr);
    RemoveCapabilityEntry(&p, CX_CAP_ANIMLOADER);
    FreeAnimObjects();
}

// A saver plug-in that writes through the player's streams, as the plug-in
// API offers them: 6,000 bytes a frame, failing when they do not all go in.
struct PluginFile {
    // The stream the frames go to; ok turns false on the first short write and stays false.
    cxStream *stream;
    bool ok;
};
// Failing to open the file gives a null handle, which fails the begin.
void *StreamBegin(const char *file, int, int, int, int, int) {
    cxStream *s = OpenFileStream(file, CX_STREAM_WRITE, nullptr);
    return s ? new PluginFile{s, true} : nullptr;
}
int StreamWrite(void *handle, cxAnimFrame *f, const cxSaverFormat *) {
    auto *p = static_cast<PluginFile *>(handle);
    // Each frame puts 6,000 bytes of its pixels through the stream; a short count marks the save
    // as failed.
    if (WriteStream(p->stream, f->pixels, 6000) != 6000) p->ok = false;
    return p->ok;
}
int StreamFinish(void *handle) {
    auto *p = static_cast<PluginFile *>(handle);
    // The stream is closed and the handle deleted even after a failed write, and the result needs
    // both to have succeeded.
    const bool ok = CloseFileStream(p->stream) && p->ok;
    delete p;
    return ok;
}

// An anim that cannot be written whole, at once or frame by frame, in any
// format, leaves the file it was to replace as it was.
TEST_F(AnimSave, AFailedSaveKeepsTheOldFile) {
    // Two frames of noise, more than any format packs below 8 KB.
    constexpr int kSide = 128;
    // Two 128 x 128 frames side by side, for the anim cut from the brush below.
    cxBitmap *bm = AllocBitmap(2 * kSide, kSide, CX_ALLOC_CLEAR, 0);
    uint32_t seed = 99;
    for (int y = 0; y < kSide; y++)
        for (int x = 0; x < 2 * kSide; x++) {
            // A fixed seed gives the same noise every run.
            seed = seed * 1103515245u + 12345u;
            // Shifts first, then keeps 24 bits, so every pixel is an opaque-free colour of random
            // bits that no format can compress well.
            WriteBitmapPixel(bm, x, y, seed >> 8 & 0xFFFFFF);
        }
    // The bitmap is handed to a brush record as brush 5, which CreateAnim cuts into two frames.
    cxObjectID brush{5, nullptr};
    ASSERT_EQ(AddBrushRecord(&brush, CX_BRUSH_BITMAP, 2 * kSide, kSide, 2 * kSide, 0, nullptr, bm, 0, nullptr, nullptr,
                             nullptr, nullptr),
              0);
    ASSERT_EQ(Cmd("CreateAnim", {1, 5, kSide, kSide, 2, 2}), 0);

    cxPlugin p{};
    p.name = p.moduleName = "streamsaver";
    p.capabilities = CX_CAP_ANIMSAVER;
    // A single raw format, numbered 7 to match the saves below.
    cxSaverFormat formats[] = {{7, 1, "RAW"}, {0, 0, nullptr}};
    p.animFormats = formats;
    p.BeginAnimStream = StreamBegin;
    p.WriteAnimFrame = StreamWrite;
    p.FinishAnimStream = StreamFinish;
    g_node.plugin = &p;
    SetAnimSaverPlugins(FakeList);

    // The whole anim in one SaveAnim call.
    auto whole = [&](int format) { return [this, format](const std::string &path) { return Save(1, path, format); }; };
    // Begin, two frames, finish: the first error.
    auto stream = [&](int format) {
        return [this, format](const std::string &path) {
            // The format is passed as the fifth argument so the stream picks GIF, AVI or the
            // plug-in.
            int err = Call("BeginAnimStream", [&] {
                lua_pushnil(L);
                lua_pushstring(L, path.c_str());
                lua_pushnumber(L, kSide);
                lua_pushnumber(L, kSide);
                lua_pushnumber(L, format);
            });
            if (err) return err;
            // The automatic stream's handle is at stack index 1.
            void *id = lua_touserdata(L, 1);
            for (int frame = 0; frame < 2; frame++) {
                const int e = Call("WriteAnimFrame", [&] {
                    lua_pushlightuserdata(L, id);
                    lua_pushnumber(L, 5);
                });
                // Both frames are written and the stream finished even after an error, keeping the
                // first error, so a failed stream is still closed out.
                if (!err) err = e;
            }
            const int e = Call("FinishAnimStream", [&] { lua_pushlightuserdata(L, id); });
            // The finish's error counts only when nothing failed before it.
            return err ? err : e;
        };
    };
    // Each row names a writer, the file it writes and the error expected when the write cannot
    // complete, and the old file must survive.
    cxtest::CheckWholeFileWriters({
        {"SaveAnim GIF", "a.gif", ERR_WRITE, whole(0)},
        // The AVI header alone is 33 KB: the writer cannot even begin (where
        // the file is written in place, its finish fails).
        {"SaveAnim AVI", "a.avi", ERR_WRITEFILE, whole(1), ERR_WRITE},
        {"SaveAnim plug-in", "a.raw", ERR_SAVEANIM, whole(7)},
        {"anim stream GIF", "s.gif", ERR_WRITE, stream(0)},
        {"anim stream AVI", "s.avi", ERR_WRITEFILE, stream(1), ERR_WRITE},
        {"anim stream plug-in", "s.raw", ERR_SAVEANIM, stream(7)},
    });
    // Past the AVI header, a frame fails.
    for (const cxtest::WholeFileWriter &w : {cxtest::WholeFileWriter{"SaveAnim AVI, a frame", "f.avi", ERR_WRITE, whole(1)},
                                             cxtest::WholeFileWriter{"anim stream AVI, a frame", "g.avi", ERR_WRITE,
                                                                     stream(1)}})
        cxtest::ExpectOldFileKept(w, cxtest::SaveFault::FailedWrite, 40000);
    // The list points at this test's local plug-in, so it is cleared before the test returns.
    SetAnimSaverPlugins(nullptr);
}

}  // namespace
