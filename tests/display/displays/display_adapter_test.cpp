// The display library over a recording display adapter and a recording
// requester adapter: what reaches each hook, in which form, and what the
// adapter's entries do to the displays.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "display/adapter.h"
#include "display/backend.h"
#include "display/monitors.h"
#include "display/picture_hooks.h"
#include "display/plugin_entries.h"
#include "display/requesters.h"
#include "errors/error_codes.h"
#include "engine/events/event_queue.h"
#include "engine/plugins/plugin_registry.h"
#include "graphics/bitmap/bitmap.h"
#include "tests/display/displays/display_fixture.h"

namespace {

// Everything the hooks receive is gathered in this one global so a test can inspect it after a
// library call. SetUp and the scaling cases replace it with a fresh Record, so no test reads an
// earlier one's calls. calls gets one word per hook call, in order, so calls.back() is the most
// recent hook.
struct Record {
    std::vector<std::string> calls;
    std::vector<cxTagItem> openTags;
    uint32_t openFlags = 0;
    int32_t openW = 0, openH = 0;
    cxBltRecord lastBlt{};
    uint32_t lastBltBits = 0;
    // Holds x, y, width and height in that order, so the tests read [2] and [3] for the new size.
    int32_t sizeMove[4] = {};
    // Counts free-hook calls per kind, indexed by the kind the library passes. FreeMonitors and
    // FreeRequest both write here, so a count proves each list handed out was given back exactly
    // once.
    int freed[4] = {};
    std::string lastFileTags;
    uint32_t systemKind = 0;
} g_rec;

int g_handleStore;
// The address of a global int serves as the adapter's handle. Close and Blt record "close?" or
// "blt?" when another pointer reaches them, so a test expecting "close" or "blt" also proves the
// library passed back the handle Open returned.
void *const kHandle = &g_handleStore;

// The tag list ends at the first item whose tag is zero. Every item before it is copied into
// openTags so Tag() can look it up after the call.
void *Open(const char *, int32_t, int32_t, int32_t w, int32_t h, uint32_t flags, const cxTagItem *tags) {
    g_rec.calls.push_back("open");
    g_rec.openFlags = flags;
    g_rec.openW = w;
    g_rec.openH = h;
    for (const cxTagItem *t = tags; t->tag; ++t) g_rec.openTags.push_back(*t);
    // The tag-3 item's data is a pointer the adapter writes through. Writing 7 lets the open test
    // see that value come back as the display's adapterFlagA.
    for (const cxTagItem *t = tags; t->tag; ++t)
        if (t->tag == 3) *reinterpret_cast<uint32_t *>(t->data) = 7;
    return kHandle;
}
int Close(void *h) {
    g_rec.calls.push_back(h == kHandle ? "close" : "close?");
    return 0;
}
int Blt(void *, void *h, cxBltRecord *b, uint32_t bits) {
    g_rec.calls.push_back(h == kHandle ? "blt" : "blt?");
    g_rec.lastBlt = *b;
    g_rec.lastBltBits = bits;
    return 0;
}
int SizeMove(void *, int32_t x, int32_t y, int32_t w, int32_t h, int, int) {
    g_rec.calls.push_back("sizemove");
    g_rec.sizeMove[0] = x;
    g_rec.sizeMove[1] = y;
    g_rec.sizeMove[2] = w;
    g_rec.sizeMove[3] = h;
    return 0;
}
// Fixed borders, 2 and 3 across and 20 and 4 down. The open test expects the sums: borderWidth 5
// (2 + 3) and borderHeight 24 (20 + 4).
int Borders(uint32_t, int32_t *l, int32_t *r, int32_t *t, int32_t *b) {
    *l = 2;
    *r = 3;
    *t = 20;
    *b = 4;
    return 0;
}
// The all-zero entry at the end of each list is its end mark. The monitor list has two real
// monitors, and CountMonitors reports 2.
cxAdapterMonitor g_monitors[3] = {{0, 0, 800, 600}, {800, 0, 1024, 768}, {0, 0, 0, 0}};
// The modes are out of order, with 1024 before 640, so the test can see GetDisplayModes sort them
// ascending and put 640 first.
cxAdapterMode g_modes[4] = {{1024, 768, 32}, {640, 480, 32}, {800, 600, 16}, {0, 0, 0}};
// Eighty entries with no end mark once the test fills them with 10 x 10 monitors. The library has
// to stop on its own, which it does at 64.
cxAdapterMonitor g_endless[80];
bool g_useEndless = false;
// Kind 0 asks for monitors and any other kind for modes. The switch to g_endless is made only for
// the monitor list.
int MonitorInfo(int kind, int, void **out) {
    *out = kind == 0 ? (g_useEndless ? static_cast<void *>(g_endless) : static_cast<void *>(g_monitors))
                     : static_cast<void *>(g_modes);
    return 0;
}
void FreeMonitors(int kind, void *) { g_rec.freed[kind]++; }

// Records the kind bits the library built and always answers choice 2. RunSystemRequester must
// hand that choice back unchanged.
int SystemRequest(void *, const char *, const char *, uint32_t kind, int *result, const cxTagItem *) {
    g_rec.systemKind = kind;
    *result = 2;
    return 0;
}
// Two full paths, each ending in NUL, followed by the string literal's own NUL, which ends the
// list. The library splits off the shared "/tmp/a/" as the path and keeps "one.txt" and "two.txt"
// as names.
char g_fileAnswer[] = "/tmp/a/one.txt\0/tmp/a/two.txt\0";
const char *FileRequest(void *, const char *, const cxTagItem *tags) {
    g_rec.lastFileTags.clear();
    // Each tag number is appended in decimal with no separator, so the test compares the whole
    // sequence as one string, such as "134" for tags 1, 3, 4.
    for (const cxTagItem *t = tags; t->tag; ++t) g_rec.lastFileTags += std::to_string(t->tag);
    return g_fileAnswer;
}
void FreeRequest(int kind, const void *) { g_rec.freed[kind]++; }

// Casts any hook to the generic function type the cxPlugin slots hold. Calling the hook with its
// real signature is left to the library.
template <class F>
cxPluginFunc Slot(F f) {
    return reinterpret_cast<cxPluginFunc>(f);
}

class AdapterDisplays : public cxtest::DisplayTest {
protected:
    cxPlugin display_{}, requester_{};
    // Registration runs with the startup phase at 1 and is reset to 0 afterwards. Both adapters
    // are registered before DisplayTest::SetUp, so the library's own setup already finds them.
    void SetUp() override {
        g_rec = Record{};
        display_.capabilities = CX_CAP_DISPLAYADAPTER;
        display_.OpenDisplay = Slot(Open);
        display_.CloseDisplay = Slot(Close);
        display_.BltBitMap = Slot(Blt);
        display_.SizeMoveDisplay = Slot(SizeMove);
        display_.DetermineBorderSizes = Slot(Borders);
        display_.GetMonitorInfo = Slot(MonitorInfo);
        display_.FreeMonitorInfo = Slot(FreeMonitors);
        requester_.capabilities = CX_CAP_REQUESTERADAPTER;
        requester_.SystemRequest = Slot(SystemRequest);
        requester_.FileRequest = Slot(FileRequest);
        requester_.FreeRequest = Slot(FreeRequest);
        SetPluginStartupPhase(1);
        // CX_DISPLAY_EXCLUSIVE is what makes the first test's second registration fail.
        ASSERT_EQ(RegisterDisplayAdapter(&display_, CX_DISPLAY_MONITORS | CX_DISPLAY_EXCLUSIVE, nullptr), 0);
        ASSERT_EQ(RegisterRequesterAdapter(&requester_, CX_REQ_SYSTEM | CX_REQ_FILE), 0);
        SetPluginStartupPhase(0);
        DisplayTest::SetUp();
    }
    // The entries state is cleared first and the display fixture torn down while the hooks are
    // still registered. Only after that are the plug-in hooks removed and the event queue freed.
    void TearDown() override {
        SetPluginEntriesState(nullptr);
        DisplayTest::TearDown();
        RemovePluginHooks(&display_);
        RemovePluginHooks(&requester_);
        FreeEventQueue(nullptr);
    }
    // Returns the data of the first item with this tag from the last Open call, or -1 when Open
    // received none. The -1 is how a test checks that a tag was left out.
    intptr_t Tag(uintptr_t tag) {
        for (const cxTagItem &t : g_rec.openTags)
            if (t.tag == tag) return t.data;
        return -1;
    }
};

// The fixture already holds an exclusive adapter, so a second one is refused with ERR_SETADAPTER
// even though it asks for no flags.
TEST_F(AdapterDisplays, SecondAdapterAfterAnExclusiveOneIsRefused) {
    cxPlugin other{};
    other.capabilities = CX_CAP_DISPLAYADAPTER;
    SetPluginStartupPhase(1);
    EXPECT_EQ(RegisterDisplayAdapter(&other, 0, nullptr), ERR_SETADAPTER);
    SetPluginStartupPhase(0);
}

TEST_F(AdapterDisplays, OpenPresentResizeAndCloseGoThroughTheHooks) {
    // Tag 5 must carry this state, so the entries state is set before the display opens.
    SetPluginEntriesState(L);
    ASSERT_EQ(Create(1, {{"width", 320.0}, {"height", 200.0}, {"scalewidth", 640.0}, {"scaleheight", 400.0},
                         {"scalemode", 1.0}, {"borderless", 1.0}}),
              0);
    ASSERT_EQ(Cmd("OpenDisplay", {1}), 0);
    cxDisplay *d = Display(1);
    EXPECT_EQ(d->adapterHandle, kHandle);
    EXPECT_EQ(FindDisplayByHandle(kHandle), d);
    EXPECT_EQ(d->adapterFlagA, 7u);
    EXPECT_EQ(g_rec.openW, 320);
    EXPECT_EQ(Tag(1), 320);  // picture width
    EXPECT_EQ(Tag(10), 640); // scaled width
    EXPECT_EQ(Tag(11), 400);
    EXPECT_EQ(Tag(7), -1);   // no screen size for a window
    EXPECT_EQ(Tag(5), reinterpret_cast<intptr_t>(L));  // the script state
    EXPECT_EQ(g_rec.openFlags & (CX_ADAPTER_BORDERLESS | CX_ADAPTER_AUTOSCALE),
              uint32_t(CX_ADAPTER_BORDERLESS | CX_ADAPTER_AUTOSCALE));
    EXPECT_EQ(d->os.borderWidth, 5);
    EXPECT_EQ(d->os.borderHeight, 24);
    // The opening repaint: the picture scaled into the shared buffer, whole.
    ASSERT_FALSE(g_rec.calls.empty());
    EXPECT_EQ(g_rec.calls.back(), "blt");
    // The blit is 640 wide, the scaled width rather than the picture's 320. This adapter sets no
    // CX_DRAW_SCALES, so the library scales into the shared buffer before blitting.
    EXPECT_EQ(g_rec.lastBlt.width, 640);
    EXPECT_EQ(g_rec.lastBltBits, CX_BLT_SCALEBUFFER);
    // The window's blit record is the interface's, field for field: no
    // transform, and the "none" index where an adapter reads it.
    EXPECT_EQ(g_rec.lastBlt.transform, nullptr);
    for (int32_t word : g_rec.lastBlt.transformWords) EXPECT_EQ(word, 0);
    EXPECT_EQ(g_rec.lastBlt.transformIndex, -1);
    // Acts on the display just opened. The adapter's SizeMove receives 500 x 300 as its new width
    // and height.
    ASSERT_EQ(Cmd("ChangeDisplaySize", {500, 300}), 0);
    EXPECT_EQ(g_rec.sizeMove[2], 500);
    EXPECT_EQ(g_rec.sizeMove[3], 300);
    ASSERT_EQ(Cmd("CloseDisplay", {1}), 0);
    EXPECT_EQ(g_rec.calls.back(), "close");
    EXPECT_EQ(d->adapterHandle, nullptr);
}

// A picture with a mask makes a shaped window: the adapter is asked for one
// without a frame, and the display holds the shape at the scaled size.
const cxBitmap *g_pictureMask = nullptr;

TEST_F(AdapterDisplays, AShapedPictureOpensAFramelessWindow) {
    // The mask is made at the picture's 32 x 20. The shape the display keeps is 64 x 40, the
    // scaled size.
    cxBitmap *mask = AllocMask(nullptr, 32, 20, 1, nullptr, 0);
    ASSERT_NE(mask, nullptr);
    g_pictureMask = mask;
    // Copying the current hooks and replacing only pictureShape leaves every other picture hook as
    // it was. The lambda cannot capture, so it reaches the mask through g_pictureMask.
    cxDisplayPictureHooks hooks = *GetDisplayPictureHooks();
    hooks.pictureShape = [](const cxDisplay *, const cxBitmap **m, const cxBitmap **a) {
        *m = g_pictureMask;
        *a = nullptr;
    };
    SetDisplayPictureHooksForTests(&hooks);
    SetPluginEntriesState(L);
    ASSERT_EQ(Create(1, {{"width", 32.0}, {"height", 20.0}, {"scalewidth", 64.0}, {"scaleheight", 40.0},
                         {"scalemode", 1.0}}),
              0);
    ASSERT_EQ(Cmd("OpenDisplay", {1}), 0);
    cxDisplay *d = Display(1);
    // No "borderless" option was given. The flag is set only because the picture has a mask.
    EXPECT_TRUE(g_rec.openFlags & CX_ADAPTER_BORDERLESS);
    ASSERT_NE(d->shapeMask, nullptr);
    EXPECT_EQ(d->shapeMask->width, 64);
    EXPECT_EQ(d->shapeMask->height, 40);
    EXPECT_EQ(d->shapeAlpha, nullptr);
    ASSERT_EQ(Cmd("CloseDisplay", {1}), 0);
    EXPECT_EQ(d->shapeMask, nullptr);
    // The default hooks are restored and the global cleared before the test's own mask is freed.
    SetDisplayPictureHooksForTests(nullptr);
    g_pictureMask = nullptr;
    FreeMask(mask);
}

// Only the adapter's own scaling flag hands it the scaled size; an adapter
// that merely fills rectangles gets the picture scaled by the library.
TEST_F(AdapterDisplays, ScaledPresentFollowsOnlyTheScalingFlag) {
    struct Case {
        uint32_t drawFlags;
        int32_t width, scaledWidth;
        bool scaleBuffer;
    };
    // The first three cases lack CX_DRAW_SCALES, whatever else they set, so the library scales 320
    // to 640 itself and reports scaledWidth 0. Only the last case hands the adapter the 320-wide
    // picture with 640 as its scaled width.
    const Case cases[] = {
        {0, 640, 0, true},
        {CX_DRAW_RECTFILL, 640, 0, true},
        {CX_DRAW_BLTBITMAP | CX_DRAW_RECTFILL | CX_DRAW_LINE, 640, 0, true},
        {CX_DRAW_SCALES, 320, 640, false},
    };
    int id = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.drawFlags);
        // The flags are changed on the already registered plug-in, and each open reads them
        // afresh.
        display_.drawFlags = c.drawFlags;
        // Reset for each case so that calls.back() comes from this case's open.
        g_rec = Record{};
        ASSERT_EQ(Create(id, {{"width", 320.0}, {"height", 200.0}, {"scalewidth", 640.0}, {"scaleheight", 400.0},
                             {"scalemode", 1.0}}),
                  0);
        ASSERT_EQ(Cmd("OpenDisplay", {double(id)}), 0);
        ASSERT_FALSE(g_rec.calls.empty());
        EXPECT_EQ(g_rec.calls.back(), "blt");
        EXPECT_EQ(g_rec.lastBlt.width, c.width);
        EXPECT_EQ(g_rec.lastBlt.scaledWidth, c.scaledWidth);
        EXPECT_EQ((g_rec.lastBltBits & 0x20) != 0, c.scaleBuffer);  // the shared scale buffer
        ASSERT_EQ(Cmd("CloseDisplay", {double(id)}), 0);
        ++id;
    }
}

TEST_F(AdapterDisplays, MonitorsAndModesFromTheAdapterAreHandedBack) {
    // Reading the two monitors hands the adapter's list back once, through kind 0.
    EXPECT_EQ(CountMonitors(), 2);
    EXPECT_EQ(g_rec.freed[0], 1);
    // Monitors are numbered from 1: 2 is the second and 3 is out of range. The mode list is freed
    // through kind 1.
    ASSERT_EQ(Cmd("GetDisplayModes", {2}), 0);
    EXPECT_EQ(g_rec.freed[1], 1);
    // The result table is at stack index 1 and its entries start at index 0.
    lua_rawgeti(L, 1, 0);
    lua_pushstring(L, "width");
    lua_gettable(L, -2);
    EXPECT_EQ(lua_tonumber(L, -1), 640);  // sorted ascending
    EXPECT_EQ(Cmd("GetDisplayModes", {3}), ERR_MONITORRANGE);
    ASSERT_EQ(Create(1, {{"monitor", 2.0}}), 0);
    // The script's monitor 2 is stored as 1, a zero-based index.
    EXPECT_EQ(Display(1)->monitor, 1);
    // A list without its end mark is cut rather than read past its end.
    for (auto &m : g_endless) m = {0, 0, 10, 10};
    g_useEndless = true;
    EXPECT_EQ(CountMonitors(), 64);
    g_useEndless = false;
}

TEST_F(AdapterDisplays, ListenerInputReachesTheDisplay) {
    ASSERT_EQ(InitKernel(), 0);  // the event queue
    ASSERT_EQ(Create(1), 0);
    ASSERT_EQ(Create(2), 0);
    cxDisplayListener *l = AddDisplayListener(cxObjectID{2, nullptr}, nullptr, nullptr, nullptr, 0);
    ASSERT_NE(l, nullptr);
    const intptr_t move[3] = {10, 20, 0};
    PostListenerEvent(l, 4, move);
    EXPECT_EQ(Display(2)->os.mouseX, 10);
    EXPECT_EQ(Display(1)->os.mouseX, 0);
    int32_t mx = -1, my = -1;
    GetDisplayMousePos(Display(2), &mx, &my);  // closed: the last position stored
    EXPECT_EQ(mx, 10);
    EXPECT_EQ(my, 20);
    const intptr_t key0[3] = {0, 1, intptr_t(0x80000001u)};
    PostListenerEvent(l, 5, key0);  // key 0: qualifiers only
    EXPECT_EQ(Display(2)->os.qualifiers, 0x80000001u);
    const intptr_t press[3] = {5, 6, 1};
    PostListenerEvent(nullptr, 1, press);  // null: the first display
    EXPECT_EQ(Display(1)->os.mouseButtons[0], 1u);
    cxEventInfo info;
    // The second argument is the number of the last event read. The return value is the next
    // event's number, or 0 when none is queued. The move queued type 11 and the press type 1,
    // while the qualifier-only key queued nothing.
    ASSERT_EQ(FetchEvent(nullptr, 0, &info, 0), 1);
    EXPECT_EQ(info.type, 11u);
    ASSERT_EQ(FetchEvent(nullptr, 1, &info, 0), 2);
    EXPECT_EQ(info.type, 1u);
    EXPECT_EQ(FetchEvent(nullptr, 2, &info, 0), 0);
    // Typed characters and raw keys read as the X11 pump posts them: the
    // press in a, the character or code in c.
    const intptr_t typed[3] = {'q', 0, 0}, raw[3] = {42, 1, 0};
    PostListenerEvent(l, 6, typed);
    PostListenerEvent(l, 8, raw);
    ASSERT_EQ(FetchEvent(nullptr, 2, &info, 0), 3);
    EXPECT_EQ(info.type, 28u);
    EXPECT_EQ(info.keyC, uint32_t('q'));
    ASSERT_EQ(FetchEvent(nullptr, 3, &info, 0), 4);
    EXPECT_EQ(info.type, 29u);
    EXPECT_EQ(info.a, 1u);
    EXPECT_EQ(info.keyC, 42u);
    // Attributes through the listener.
    int32_t w = 0, sw = -1;
    double factor = 0;
    // Five items come before the end mark, and three of them get answers: w, sw and factor. The
    // return value of 3 counts neither the leading tag-10 item nor the unknown tag 99.
    cxTagItem tags[] = {{10, 1}, {1, reinterpret_cast<intptr_t>(&w)}, {6, reinterpret_cast<intptr_t>(&sw)},
                        {11, reinterpret_cast<intptr_t>(&factor)}, {99, 0}, {0, 0}};
    EXPECT_EQ(GetDisplayAttrTags(l, tags), 3);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(sw, 0);
    EXPECT_EQ(factor, 1.0);
    // &w is no listener and no display's handle, so the lookup fails and the call returns -1.
    EXPECT_EQ(GetDisplayAttrTags(&w, tags + 1), -1);  // no display has that handle
    // A display with a listener attached cannot be freed. Once the listener is removed, the same
    // command succeeds.
    EXPECT_EQ(Cmd("FreeDisplay", {2}), ERR_SATFREEDISP);
    RemoveDisplayListener(l);
    EXPECT_EQ(Cmd("FreeDisplay", {2}), 0);
}

// What a plug-in hands the listener entries is checked before it is read:
// a record that only looks like a display gets no listener, and a tag
// without its out pointer is passed over.
TEST_F(AdapterDisplays, PluginListenerEntriesCheckWhatThePluginPasses) {
    ASSERT_EQ(Create(1), 0);
    auto lookalike = std::make_unique<cxDisplay>();
    // The header says display, but the library never made this record. Because of that, no
    // listener is added to it.
    InitObjectHeader(&lookalike->header, CX_OBJ_DISPLAY, 1, 0);
    cxPluginFunc callback = +[] {};
    EXPECT_EQ(PluginAddDisplayListener(lookalike.get(), callback, nullptr), nullptr);
    EXPECT_EQ(PluginAddDisplayListener(Display(1), nullptr, nullptr), nullptr) << "no callback";
    void *l = PluginAddDisplayListener(Display(1), callback, nullptr);
    ASSERT_NE(l, nullptr);
    int32_t h = 0;
    // The tag-1 item has no out pointer and is skipped. Only tag 2 is answered, with display 1's
    // default height of 480, so the count is 1.
    cxTagItem tags[] = {{10, 1}, {1, 0}, {2, reinterpret_cast<intptr_t>(&h)}, {0, 0}};
    EXPECT_EQ(GetDisplayAttrTags(l, tags), 1);
    EXPECT_EQ(h, 480);
    PluginRemoveDisplayListener(l);
    PluginRemoveDisplayListener(lookalike.get());  // no listener: no effect
    EXPECT_EQ(Display(1)->listeners, nullptr);
}

TEST_F(AdapterDisplays, ResizeAndRefreshForTheAdapter) {
    ASSERT_EQ(InitKernel(), 0);
    ASSERT_EQ(Create(1, {{"width", 100.0}, {"height", 50.0}}), 0);
    ASSERT_EQ(Cmd("OpenDisplay", {1}), 0);
    cxDisplayListener *l = AddDisplayListener(cxObjectID{1, nullptr}, nullptr, nullptr, nullptr, 0);
    // The resize reaches the display's width and the adapter's SizeMove, and it queues one event
    // of type 5.
    ASSERT_EQ(ResizeDisplayForListener(l, 120, 60, nullptr), 0);
    EXPECT_EQ(Display(1)->os.width, 120);
    EXPECT_EQ(g_rec.sizeMove[2], 120);
    cxEventInfo info;
    ASSERT_EQ(FetchEvent(nullptr, 0, &info, 0), 1);
    EXPECT_EQ(info.type, 5u);
    // A pointer that is not a listener gives ERR_FINDDISPLAY, and a width of zero gives
    // ERR_DISPLAYSIZE.
    EXPECT_EQ(ResizeDisplayForListener(&info, 10, 10, nullptr), ERR_FINDDISPLAY);
    EXPECT_EQ(ResizeDisplayForListener(l, 0, 10, nullptr), ERR_DISPLAYSIZE);
    // Clearing the record first means the final "blt" comes from the refresh. Its width of 120
    // shows the refresh uses the new size.
    g_rec.calls.clear();
    EXPECT_EQ(RefreshDisplayByHandle(kHandle), 0);
    ASSERT_FALSE(g_rec.calls.empty());
    EXPECT_EQ(g_rec.calls.back(), "blt");
    EXPECT_EQ(g_rec.lastBlt.width, 120);
    EXPECT_EQ(RefreshDisplayByHandle(&info), ERR_FINDDISPLAY);
    RemoveDisplayListener(l);
    // Drops every event still queued before TearDown frees the queue.
    DropEvents(nullptr, CX_EVENT_DROP_ALL, 1);
}

TEST_F(AdapterDisplays, RequestersThroughTheAdapter) {
    int choice = -1;
    ASSERT_EQ(RunSystemRequester(L, nullptr, "t", "b", "yes|no", 1, 0, &choice), 0);
    // The kind bits are built by the library from the call's arguments. The answer of 2 comes
    // straight from the hook.
    EXPECT_EQ(g_rec.systemKind, 4u | 64u);
    EXPECT_EQ(choice, 2);
    cxFileRequestResult r;
    ASSERT_EQ(RunFileRequester(L, nullptr, "t", "#?", "/tmp", "", 0, 1, &r), 0);
    EXPECT_EQ(g_rec.lastFileTags, "134");  // the all-files pattern is not passed
    EXPECT_EQ(g_rec.freed[0], 1);
    ASSERT_EQ(r.success, 1);
    EXPECT_EQ(r.count, 2);
    // The names sit back to back, each ending in NUL. "one.txt" takes 7 bytes plus its NUL, so the
    // second name starts at offset 8.
    EXPECT_STREQ(r.path, "/tmp/a/");
    EXPECT_STREQ(r.files, "one.txt");
    EXPECT_STREQ(r.files + 8, "two.txt");
    FreeFileRequestResult(&r);
    // With the last argument 0, only the first name comes back although the hook answered two. The
    // "*.png" pattern adds tag 2 to the list.
    ASSERT_EQ(RunFileRequester(L, nullptr, "t", "*.png", "", "", 0, 0, &r), 0);
    EXPECT_EQ(g_rec.lastFileTags, "1234");
    EXPECT_EQ(r.count, 1);
    EXPECT_STREQ(r.files, "one.txt");
    FreeFileRequestResult(&r);
}

TEST_F(AdapterDisplays, MenusRefuseAnAdapter) {
    ASSERT_EQ(Create(1), 0);
    EXPECT_EQ(Create(2, {{"menu", 1.0}}), ERR_DISPLAYADAPTERSUPPORT);
    // Each menu entry refuses an adapter display, even for an existing display with no menu.
    EXPECT_EQ(Call("SelectMenuItem", [&] {
                  lua_pushnumber(L, 1);
                  lua_pushstring(L, "x");
              }),
              ERR_DISPLAYADAPTERSUPPORT);
}

}  // namespace
