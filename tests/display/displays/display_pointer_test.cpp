// Pointers from images and the picture buffers' size, through a display
// adapter plug-in built from the public headers alone (cxp/pointer_adapter.c),
// loaded here as the player loads it and installed as the adapter: what
// reaches its CreatePointer, FreePointer, SetPointer, ShowHidePointer and
// ChangeBufferSize hooks, and what the display library answers.
#include <dlfcn.h>

#include <string>

#include "display/backend.h"
#include "display/plugin_entries.h"
#include "display/pointer.h"
#include "engine/plugins/plugin_registry.h"
#include "errors/error_codes.h"
#include "tests/display/displays/display_fixture.h"

namespace {

// Fixture that loads the adapter module, fills a cxPlugin with its exported hooks, registers that
// table as the exclusive display adapter, and gives each test the adapter's call log through
// Said().
class AdapterPointers : public cxtest::DisplayTest {
protected:
    // Handle from dlopen; TearDown closes it only when it is non-null.
    void *module_ = nullptr;
    // The hook table handed to RegisterDisplayAdapter; it lives in the fixture so it outlives the
    // registration, and TearDown removes its hooks before the module holding them is closed.
    cxPlugin adapter_{};
    // The module's extra exports for tests: read its log, empty it, and with refuse_(1) make its
    // CreatePointer answer no handle (the "-> 0" line below) until refuse_(0).
    const char *(*log_)() = nullptr;
    void (*clear_)() = nullptr;
    void (*refuse_)(int) = nullptr;

    void SetUp() override {
        // RTLD_NOW resolves every symbol at load, so a module that cannot link fails here with
        // dlerror's text instead of at a later hook call.
        module_ = dlopen(CX_TEST_POINTERADP_CXP, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module_, nullptr) << dlerror();
        // Pairs each exported name with the cxPlugin member it fills, so one loop resolves them
        // all through a pointer-to-member.
        const struct {
            const char *name;
            cxPluginFunc cxPlugin::*slot;
        } slots[] = {
            {"OpenDisplay", &cxPlugin::OpenDisplay},           {"CloseDisplay", &cxPlugin::CloseDisplay},
            {"BltBitMap", &cxPlugin::BltBitMap},               {"CreatePointer", &cxPlugin::CreatePointer},
            {"FreePointer", &cxPlugin::FreePointer},           {"SetPointer", &cxPlugin::SetPointer},
            {"ShowHidePointer", &cxPlugin::ShowHidePointer},   {"MovePointer", &cxPlugin::MovePointer},
            {"ChangeBufferSize", &cxPlugin::ChangeBufferSize},
        };
        for (const auto &s : slots) {
            adapter_.*s.slot = reinterpret_cast<cxPluginFunc>(dlsym(module_, s.name));
            // A missing export stops SetUp before anything is registered, naming the symbol.
            ASSERT_NE(adapter_.*s.slot, nullptr) << s.name;
        }
        log_ = reinterpret_cast<const char *(*)()>(dlsym(module_, "PointerAdapterLog"));
        clear_ = reinterpret_cast<void (*)()>(dlsym(module_, "PointerAdapterClear"));
        refuse_ = reinterpret_cast<void (*)(int)>(dlsym(module_, "PointerAdapterRefuse"));
        ASSERT_TRUE(log_ && clear_ && refuse_);
        adapter_.capabilities = CX_CAP_DISPLAYADAPTER;
        // RegisterDisplayAdapter runs with the startup phase at 1, and the phase is put back to 0
        // before the display fixture's own SetUp.
        SetPluginStartupPhase(1);
        ASSERT_EQ(RegisterDisplayAdapter(&adapter_, CX_DISPLAY_EXCLUSIVE, nullptr), 0);
        SetPluginStartupPhase(0);
        DisplayTest::SetUp();
    }
    // The reverse of SetUp: displays are torn down while the hooks are registered, and the hooks
    // are removed before dlclose unloads the code they point to.
    void TearDown() override {
        DisplayTest::TearDown();
        RemovePluginHooks(&adapter_);
        if (module_) dlclose(module_);
    }
    // What the adapter recorded since the last call.
    std::string Said() {
        // Copies the log before clear_ runs, so the returned text does not depend on what clear_
        // does to the module's buffer.
        std::string s = log_();
        clear_();
        return s;
    }
    // Creates display id at 64 x 48 and opens it; returns null if either step fails, and empties
    // the log so a test sees only its own calls.
    cxDisplay *Opened(int id) {
        if (Create(id, {{"width", 64.0}, {"height", 48.0}}) != 0 || Cmd("OpenDisplay", {double(id)}) != 0)
            return nullptr;
        Said();
        return Display(id);
    }
};

// 4 x 3, its corners told apart.
const uint32_t kImage[12] = {0xFF102030, 0, 0, 0, 0, 0x80FFFFFF, 0, 0, 0, 0, 0, 0x00ABCDEF};

TEST_F(AdapterPointers, APointerIsTheAdaptersFromMadeToFreed) {
    cxDisplay *d = Opened(1);
    ASSERT_NE(d, nullptr);
    cxDisplayPointer *p = nullptr;
    ASSERT_EQ(CreateDisplayPointer(kImage, 4, 3, 1, 2, &p), 0);
    ASSERT_NE(p, nullptr);
    // The create line carries the size, the hot spot (1, 2), the first and last pixel of kImage,
    // and the handle the adapter returned, 1.
    EXPECT_EQ(Said(), "create 4 3 1 2 ff102030 00abcdef -> 1\n");
    // Set, then shown; none gives the adapter's own back.
    SetDisplayPointer(d, p, 5);
    // One SetDisplayPointer gives two hook calls, set then show, and the 5 passed in appears in
    // the set line.
    EXPECT_EQ(Said(), "set 1 5 1\nshow 1 1\n");
    // A null pointer reaches the hook as 0 in place of the adapter's handle 1.
    SetDisplayPointer(d, nullptr, 0);
    EXPECT_EQ(Said(), "set 1 0 0\nshow 1 1\n");
    // A closed display has no window to show it on.
    ASSERT_EQ(Cmd("CloseDisplay", {1}), 0);
    Said();
    // Once the display is closed, neither set nor show reaches the adapter.
    SetDisplayPointer(d, p, 0);
    EXPECT_EQ(Said(), "");
    // Freeing hands back the adapter's own handle, 1; freeing null calls no hook.
    FreeDisplayPointer(p);
    EXPECT_EQ(Said(), "free 1\n");
    FreeDisplayPointer(nullptr);
    EXPECT_EQ(Said(), "");
}

TEST_F(AdapterPointers, AnImageThatMakesNoPointerIs1321) {
    struct Case {
        const char *what;
        const uint32_t *argb;
        int32_t width, height, hotX, hotY;
    };
    // Static, so its 2050 pixels are zero-filled; only its width of 1025 makes the case fail.
    static uint32_t big[2 * 1025];
    const Case cases[] = {
        {"no pixels", nullptr, 4, 3, 0, 0},
        {"no width", kImage, 0, 3, 0, 0},
        {"no height", kImage, 4, 0, 0, 0},
        {"hot spot right of it", kImage, 4, 3, 4, 0},
        {"hot spot below it", kImage, 4, 3, 0, 3},
        {"hot spot left of it", kImage, 4, 3, -1, 0},
        {"wider than any pointer", big, 1025, 2, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // p starts non-null so the check below shows a failed create writes null into it.
        cxDisplayPointer *p = reinterpret_cast<cxDisplayPointer *>(1);
        EXPECT_EQ(CreateDisplayPointer(c.argb, c.width, c.height, c.hotX, c.hotY, &p), ERR_POINTERIMG);
        EXPECT_EQ(p, nullptr);
        EXPECT_EQ(Said(), "") << "the adapter is not asked";
    }
    // The adapter answering none.
    refuse_(1);
    cxDisplayPointer *p = nullptr;
    EXPECT_EQ(CreateDisplayPointer(kImage, 4, 3, 0, 0, &p), ERR_POINTERIMG);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(Said(), "create 4 3 0 0 ff102030 00abcdef -> 0\n");
    refuse_(0);
}

TEST_F(AdapterPointers, TheBuffersSizeReachesAnOpenWindowOnly) {
    cxDisplay *d = Opened(1);
    ASSERT_NE(d, nullptr);
    // The comma operator sets both sides in one statement; the next two lines restore 64 x 48
    // right after the call, so only ChangeDisplayBufferSize saw 320 x 200.
    d->pictureWidth = 320, d->pictureHeight = 200;
    ChangeDisplayBufferSize(d);
    d->pictureWidth = 64, d->pictureHeight = 48;
    EXPECT_EQ(Said(), "buffer 1 320 200\n");
    ASSERT_EQ(Cmd("CloseDisplay", {1}), 0);
    Said();
    // After CloseDisplay the same call reaches no hook.
    ChangeDisplayBufferSize(d);
    EXPECT_EQ(Said(), "");
}

}  // namespace
