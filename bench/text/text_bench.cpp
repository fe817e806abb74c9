// The text library's speed:
//   print/plain, print/tags  PrintText of a 2,000-character paragraph,
//                            wrapping at the margins of a 640 x 480 output
//                            (topaz, and Vera Sans 16 anti-aliased), plain
//                            and with a style tag every few words
//   extent                   MeasureTextRun of the same paragraph
//   edge64                   a text object made with an edge of 64 pixels
// The output is a plain 640 x 480 bitmap standing in for the display's
// picture (no window is presented), with a display record for the cursor.
#include <benchmark/benchmark.h>

#include <string>

#include "display/display_record.h"
#include "display/draw/draw_output.h"
#include "engine/runtime/runtime.h"
#include "text/library/print_commands.h"
#include "text/library/render_text.h"
#include "text/library/font_cache.h"
#include "text/library/text_library.h"
#include "text/library/text_state.h"

namespace {

// The draw output that GetOutput hands to the text library; World's constructor points it at its
// 640 x 480 bitmap, so every print draws there. GetOutput always returns 0.
cxDrawOutput g_out;
int GetOutput(lua_State *, cxDrawOutput *out) {
    *out = g_out;
    return 0;
}

// Cycles through the 18 words until the text reaches 2,000 characters. With tags, word i is made
// bold when i % 7 == 3, otherwise coloured when i % 11 == 5. For example, i = 3 ("sit") is bold
// and i = 16 ("dolore") is coloured.
std::string Paragraph(bool tags) {
    const char *words[] = {"lorem", "ipsum", "dolor", "sit", "amet,", "consectetur", "adipiscing", "elit,", "sed",
                           "do", "eiusmod", "tempor", "incididunt", "ut", "labore", "et", "dolore", "magna"};
    std::string s;
    // The check comes before each word is added, so the last word can take the length a little
    // past 2,000.
    for (int i = 0; s.size() < 2000; ++i) {
        const char *w = words[i % 18];
        if (tags && i % 7 == 3) s += std::string("[b]") + w + "[/b] ";
        else if (tags && i % 11 == 5) s += std::string("[color=$FF8000]") + w + "[/color] ";
        else s += std::string(w) + " ";
    }
    return s;
}

// Members are set up in declaration order before the constructor body runs. The right margin of
// 639 makes wrapping happen at the bitmap's last column. The record is made current so the text
// library's print calls use its cursor.
struct World {
    lua_State *L = lua_open();
    cxBitmap *bitmap = AllocBitmap(640, 480, CX_ALLOC_CLEAR, 0);
    cxDisplay *display = NewDisplayRecord();
    World() {
        OpenTextLibrary(L);
        g_out.target = {bitmap, nullptr, nullptr, 640, 480, 255, 0};
        g_out.kind = 3;
        cxDrawOutputHooks hooks{};
        hooks.getOutput = GetOutput;
        SetDrawOutputHooksForTests(&hooks);
        display->pictureWidth = 640;
        display->pictureHeight = 480;
        ResetTextCursor(display);
        display->textCursor.rightMargin = 639;
        SetCurrentDisplayRecord(display);
    }
    // The state comes from each benchmark's Arg: 0 selects topaz without anti-aliasing, any other
    // value selects the cached 16-pixel default sans, anti-aliased. It changes the shared current
    // style, so each benchmark calls it first.
    void UseFont(int state) {
        cxTextStyle *s = GetTextStyle();
        if (state == 0) {
            s->font = GetTopazFont();
            s->flags = CX_TEXT_NORMAL;
        } else {
            cxOsFont *f = nullptr;
            OpenFontCached(":::default_sans", 16, 0, 1, 0, 0, &f);
            s->font = f;
            s->flags = CX_TEXT_NORMAL | CX_TEXT_ANTIALIAS;
        }
    }
};

// A function-local static, so the world is built on first use and all benchmarks share it.
World &TheWorld() {
    static World w;
    return w;
}

void BM_Print(benchmark::State &state, bool tags) {
    World &w = TheWorld();
    w.UseFont(int(state.range(0)));
    const std::string text = Paragraph(tags);
    for (auto _ : state) {
        // Resetting the cursor makes every pass print the same wrapped layout from the top-left
        // corner.
        w.display->textCursor.cursorX = w.display->textCursor.cursorY = 0;
        if (PrintText(w.L, text.c_str(), 0, 0)) state.SkipWithError("print failed");
    }
    // kIsRate divides the iteration count by the elapsed time, giving paragraphs per second.
    state.counters["paragraphs/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK_CAPTURE(BM_Print, plain, false)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Print, tags, true)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Extent(benchmark::State &state) {
    World &w = TheWorld();
    w.UseFont(int(state.range(0)));
    const std::string text = Paragraph(false);
    // The style is copied once before timing, so every pass measures against the same settings.
    cxTextStyle style = *GetTextStyle();
    for (auto _ : state) {
        cxTextRunExtent e;
        MeasureTextRun(text.data(), text.size(), 1, &e, &style);
        // Keeps the extent as a used result, so the measuring call is not optimised away.
        benchmark::DoNotOptimize(e);
    }
    state.counters["extents/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Extent)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_Edge64(benchmark::State &state) {
    World &w = TheWorld();
    w.UseFont(int(state.range(0)));
    cxTextStyle *s = GetTextStyle();
    s->flags |= CX_TEXT_EDGE;
    s->edgeSize = 64;
    cxTextRecord rec{};
    rec.style = *s;
    rec.align = CX_ALIGN_LEFT;
    rec.encoding = 1;
    rec.text = const_cast<char *>("Edge of sixty-four");
    for (auto _ : state) {
        cxTextImage img{};
        if (RenderText(w.L, &rec, CX_RENDER_OBJECT, 0, nullptr, 0, &img)) state.SkipWithError("render failed");
        FreeTextImage(&img);
    }
    // The edge flag is cleared on the shared style so that later runs do not draw edges.
    s->flags &= ~CX_TEXT_EDGE;
}
BENCHMARK(BM_Edge64)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
