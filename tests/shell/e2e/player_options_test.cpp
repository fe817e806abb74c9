// The command line's options on the real player, under an X server of the
// test's own (1024 x 768, no window manager unless a suite starts one): each row starts the player
// with options, or with a configuration file beside a copy of it, on a small
// applet whose display is 320 x 200, red on its left half and blue on its
// right. The window is read back as another X client sees it (geometry,
// the window-manager hints and state, pixels, the pointer), input is given
// through XTest where a row needs it, and the row ends by closing the
// window (the applet's own time-out ends it otherwise).
#include <gtest/gtest.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/e2e/private_x_server.h"
#include "tests/shell/test_files.h"
#include "tools/test-waits/wait_until.h"

// Last: Xlib's macros clash with names above.
#include "tests/shell/e2e/x_window.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace {

constexpr int kScreenW = 1024, kScreenH = 768;
constexpr uint32_t kRed = 0xFF0000, kBlue = 0x0000FF, kGreen = 0x00FF00, kBlack = 0;
constexpr uint32_t kYellow = 0xFFFF00, kNavy = 0x000080, kMagenta = 0xFF00FF;

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// ---- the applets ----

enum class Applet { Created, Placed, Declared, DeclaredFullscreen, TwoDeclared };

// Left half red, right half blue, then "READY"; closing the window (or
// 20 s) ends the run.
std::string DrawAndWait() {
    return R"(
        GETGLOBAL 0 "setfillstyle"
        LOADK 1 #1
        CALL 0 2 1
        GETGLOBAL 0 "box"
        LOADK 1 #0
        LOADK 2 #0
        LOADK 3 #160
        LOADK 4 #200
        LOADK 5 #16711680
        CALL 0 6 1
        GETGLOBAL 0 "box"
        LOADK 1 #160
        LOADK 2 #0
        LOADK 3 #160
        LOADK 4 #200
        LOADK 5 #255
        CALL 0 6 1
        LOADK 0 "READY"
)" + cxe2e::ShowString(0) +
           cxe2e::WaitEventsThenReturn(20000);
}

cxtools::DeclaredItem DisplayItem(int id, const std::string &title) {
    cxtools::DeclaredItem d;
    d.type = 21;
    d.id = id;
    d.name = title;
    d.tags = {{"width", 1, 320, ""}, {"height", 1, 200, ""}, {"fillstyle", 1, 1, ""}, {"color", 1, kGreen, ""}};
    return d;
}

// The script makes its display as the tour does: CreateDisplay, then
// "OPENING" (a requester may come now), then OpenDisplay; placed: at 100,
// 100 (else in the middle).
std::string CreatedSource(const std::string &title, bool placed = false) {
    return ".source \"=opt.cxs\"\n"
           "        GETGLOBAL 0 \"createdisplay\"\n"
           "        LOADK 1 #1\n"
           "        NEWTABLE 2 0 0\n"
           "        SETTABLE 2 \"width\" #320\n"
           "        SETTABLE 2 \"height\" #200\n" +
           std::string(placed ? "        SETTABLE 2 \"x\" #100\n        SETTABLE 2 \"y\" #100\n" : "") +
           "        SETTABLE 2 \"title\" \"" +
           title +
           "\"\n"
           "        SETTABLE 2 \"fillstyle\" #1\n"
           "        SETTABLE 2 \"color\" #65280\n"
           "        CALL 0 3 1\n"
           "        LOADK 0 \"OPENING\"\n" +
           cxe2e::ShowString(0) +
           "        GETGLOBAL 0 \"opendisplay\"\n"
           "        LOADK 1 #1\n"
           "        CALL 0 2 1\n" +
           DrawAndWait();
}

// ---- the window as another client sees it ----

struct Seen {
    Window window = 0;
    int x = 0, y = 0, width = 0, height = 0;
    bool motif = false;
    long motifFlags = 0, functions = 0, decorations = 0;
    std::set<std::string> states;
    bool fixedSize = false;
};

bool IsPlayerWindow(Display *dpy, Window w) {
    XClassHint hint{};
    if (!XGetClassHint(dpy, w, &hint)) return false;
    const bool ours = hint.res_name && std::string(hint.res_name) == "calyxtone";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return ours;
}

// A viewable window named title: the player's (player set) or another
// program's (a requester); under a window manager inside its frame.
Window FindWindow(Display *dpy, const std::string &title, bool player) {
    return cxe2e::FindWindowWhere(dpy, DefaultRootWindow(dpy), [&](Window w, const char *name) {
        return name && title == name && IsPlayerWindow(dpy, w) == player && cxe2e::OnScreen(dpy, w);
    });
}

// The window's frame: its ancestor that is a child of the root (the window
// itself without a window manager).
Window FrameOf(Display *dpy, Window w) {
    for (;;) {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &n)) return w;
        if (children) XFree(children);
        if (parent == root) return w;
        w = parent;
    }
}

// Where a window is on the screen and how big.
struct Place {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Place &o) const {
        return x == o.x && y == o.y && width == o.width && height == o.height;
    }
    std::string Text() const {
        return std::to_string(width) + "x" + std::to_string(height) + "+" + std::to_string(x) + "+" +
               std::to_string(y);
    }
};
Place PlaceOf(Display *dpy, Window w) {
    Place p;
    XWindowAttributes a;
    Window child;
    if (!XGetWindowAttributes(dpy, w, &a)) return p;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &p.x, &p.y, &child);
    p.width = a.width;
    p.height = a.height;
    return p;
}

Seen Look(Display *dpy, Window w) {
    Seen s;
    s.window = w;
    XWindowAttributes a;
    Window child;
    if (!XGetWindowAttributes(dpy, w, &a)) return Seen{};
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &s.x, &s.y, &child);
    s.width = a.width;
    s.height = a.height;
    const std::vector<unsigned long> motif = cxe2e::ReadProperty(dpy, w, "_MOTIF_WM_HINTS", AnyPropertyType, 5);
    if (motif.size() == 5) {
        s.motif = true;
        s.motifFlags = long(motif[0]);
        s.functions = long(motif[1]);
        s.decorations = long(motif[2]);
    }
    s.states = cxe2e::WindowStates(dpy, w);
    XSizeHints hints{};
    long supplied = 0;
    if (XGetWMNormalHints(dpy, w, &hints, &supplied))
        s.fixedSize = (hints.flags & PMinSize) && (hints.flags & PMaxSize) && hints.min_width == hints.max_width &&
                      hints.min_height == hints.max_height;
    return s;
}

uint32_t PixelOf(Display *dpy, Window w, int x, int y) {
    uint32_t p = 0xFFFFFFFF;
    if (XImage *img = XGetImage(dpy, w, x, y, 1, 1, AllPlanes, ZPixmap)) {
        p = uint32_t(XGetPixel(img, 0, 0)) & 0xFFFFFF;
        XDestroyImage(img);
    }
    return p;
}

std::string Hex(uint32_t v) {
    char b[16];
    snprintf(b, sizeof b, "%06X", v);
    return b;
}

// What a row's check sees; a check answers "" when the window is right,
// else what is wrong.
struct Probe {
    Display *dpy;
    Seen seen;
    uint32_t Pixel(int x, int y) const { return PixelOf(dpy, seen.window, x, y); }
    uint32_t Screen(int x, int y) const { return PixelOf(dpy, DefaultRootWindow(dpy), x, y); }
};
using Check = std::function<std::string(const Probe &)>;

Check All(std::vector<Check> checks) {
    return [checks](const Probe &p) {
        for (const Check &c : checks)
            if (std::string why = c(p); !why.empty()) return why;
        return std::string();
    };
}
Check Size(int w, int h) {
    return [=](const Probe &p) {
        return p.seen.width == w && p.seen.height == h
                   ? std::string()
                   : "size " + std::to_string(p.seen.width) + "x" + std::to_string(p.seen.height) + ", not " +
                         std::to_string(w) + "x" + std::to_string(h);
    };
}
Check At(int x, int y) {
    return [=](const Probe &p) {
        return p.seen.x == x && p.seen.y == y ? std::string()
                                              : "at " + std::to_string(p.seen.x) + "," + std::to_string(p.seen.y) +
                                                    ", not " + std::to_string(x) + "," + std::to_string(y);
    };
}
// In the middle of the screen.
Check Centred(int w, int h) { return All({Size(w, h), At((kScreenW - w) / 2, (kScreenH - h) / 2)}); }
Check Covering() { return All({Size(kScreenW, kScreenH), At(0, 0)}); }
Check Borderless(bool yes) {
    return [=](const Probe &p) {
        const bool none = p.seen.motif && (p.seen.motifFlags & 2) && p.seen.decorations == 0;
        return none == yes ? std::string() : yes ? "has decorations" : "has no decorations";
    };
}
Check State(const char *atom, bool yes) {
    return [=](const Probe &p) {
        return p.seen.states.count(atom) == (yes ? 1u : 0u) ? std::string()
                                                            : std::string(yes ? "lacks " : "has ") + atom;
    };
}
Check FixedSize(bool yes) {
    return [=](const Probe &p) {
        return p.seen.fixedSize == yes ? std::string() : yes ? "may be sized" : "has a fixed size";
    };
}
// The window manager's functions offered: bit 4 move, 8 minimize.
Check Withheld(long function) {
    return [=](const Probe &p) {
        return p.seen.motif && (p.seen.motifFlags & 1) && !(p.seen.functions & function) && (p.seen.functions & 32)
                   ? std::string()
                   : "functions " + std::to_string(p.seen.functions) + " offer " + std::to_string(function);
    };
}
// A pixel of the window (screen: of the whole screen).
Check PixelIs(int x, int y, uint32_t want, bool screen = false) {
    return [=](const Probe &p) {
        const uint32_t got = screen ? p.Screen(x, y) : p.Pixel(x, y);
        return got == want ? std::string()
                           : "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + Hex(got) + ", not " +
                                 Hex(want);
    };
}
Check PixelIsNot(int x, int y, uint32_t unwanted) {
    return [=](const Probe &p) {
        const uint32_t got = p.Pixel(x, y);
        return got != unwanted ? std::string()
                               : "pixel " + std::to_string(x) + "," + std::to_string(y) + " is " + Hex(got);
    };
}
// The display's picture at its size in the window's top left corner.
Check Picture() { return All({PixelIs(80, 100, kRed), PixelIs(240, 100, kBlue)}); }
// The picture in the middle of a screen-sized window.
Check CentredPicture() {
    return All({PixelIs(352 + 80, 384, kRed), PixelIs(352 + 240, 384, kBlue)});
}
// No frame around the window: a window manager left it undecorated.
Check Undecorated() {
    return [](const Probe &p) {
        const Window frame = FrameOf(p.dpy, p.seen.window);
        const Place outer = PlaceOf(p.dpy, frame), inner = PlaceOf(p.dpy, p.seen.window);
        return outer == inner ? std::string() : "framed: " + outer.Text() + " around " + inner.Text();
    };
}
// The picture scaled to w x h at the window's origin (x0, y0).
Check ScaledPicture(int w, int h, int x0 = 0, int y0 = 0) {
    return All({PixelIs(x0 + w / 4, y0 + h / 2, kRed), PixelIs(x0 + w * 3 / 4, y0 + h / 2, kBlue),
                PixelIs(x0 + w / 2 - 2, y0 + h - 1, kRed), PixelIs(x0 + w / 2 + 2, y0 + h - 1, kBlue)});
}

// ---- input ----

void MovePointer(Display *dpy, int x, int y) {
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), x, y, 0);
    XSync(dpy, False);
}
void Press(Display *dpy, KeySym sym, bool down) {
    XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), down, 0);
    XSync(dpy, False);
}
void Type(Display *dpy, const std::vector<KeySym> &keys) {
    for (KeySym k : keys) {
        Press(dpy, k, true);
        Press(dpy, k, false);
        Sleep(100);
    }
}
void Button(Display *dpy, bool down) {
    XTestFakeButtonEvent(dpy, 1, down, 0);
    XSync(dpy, False);
}
// 1 when the pointer shows nothing where it is.
bool PointerHidden(Display *dpy) {
    XFixesCursorImage *c = XFixesGetCursorImage(dpy);
    if (!c) return false;
    bool hidden = true;
    for (int i = 0; i < c->width * c->height; ++i)
        if (c->pixels[i] >> 24) hidden = false;
    XFree(c);
    return hidden;
}

// libXss, when present: whether the screen saver has come on.
struct SaverApi {
    void *handle = nullptr;
    void *(*alloc)() = nullptr;
    int (*query)(Display *, Drawable, void *) = nullptr;
    SaverApi() {
        handle = dlopen("libXss.so.1", RTLD_NOW);
        if (!handle) return;
        alloc = reinterpret_cast<void *(*)()>(dlsym(handle, "XScreenSaverAllocInfo"));
        query = reinterpret_cast<int (*)(Display *, Drawable, void *)>(dlsym(handle, "XScreenSaverQueryInfo"));
    }
    bool ok() const { return alloc && query; }
    // XScreenSaverInfo: window, state (1 = on), ...
    int State(Display *dpy) const {
        struct Info {
            Window window;
            int state, kind;
            unsigned long tilOrSince, idle, eventMask;
        };
        auto *info = static_cast<Info *>(alloc());
        query(dpy, DefaultRootWindow(dpy), info);
        const int state = info->state;
        XFree(info);
        return state;
    }
};

// A 24-bit BMP file of w x h pixels, colour(x, y) each.
void WriteBmp(const std::string &path, int w, int h, const std::function<uint32_t(int, int)> &colour) {
    const int row = (w * 3 + 3) & ~3;
    std::vector<unsigned char> f(54 + size_t(row) * h, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + i] = (v >> (8 * i)) & 0xFF;
    };
    f[0] = 'B';
    f[1] = 'M';
    put32(2, uint32_t(f.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    f[26] = 1;
    f[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            unsigned char *p = &f[54 + size_t(h - 1 - y) * row + size_t(x) * 3];
            p[0] = c & 0xFF;
            p[1] = (c >> 8) & 0xFF;
            p[2] = (c >> 16) & 0xFF;
        }
    cxtest::WriteBytes(path, f);
}

// ---- rows ----

struct Row {
    std::string name;
    std::vector<std::string> args;
    Check check;
    Applet applet = Applet::Created;
    // Input after the window showed and before the check; may check on its
    // own (an answer other than "" fails the row).
    std::function<std::string(Display *, Window)> act;
    // Keys for a requester that comes before the window (its terminal
    // prompt's input without GTK).
    std::vector<KeySym> answer;
    std::string typed;
    bool noWindow = false;  // the run ends without a window (cancelled)
    std::string program;    // another executable (a copy beside an .ini)
    // The player's DISPLAY: the test's server when empty, none when "-".
    std::string display;
};

class PlayerOptions : public ::testing::Test {
protected:
    static cxe2e::PrivateXServer *server_;
    static Display *dpy_;
    static std::string savedDisplay_;

    static void SetUpTestSuite() {
        server_ = new cxe2e::PrivateXServer("1024x768x24");
        if (server_->display().empty()) return;
        savedDisplay_ = getenv("DISPLAY") ? getenv("DISPLAY") : "";
        setenv("DISPLAY", server_->display().c_str(), 1);
        // Held for the whole suite: the server resets when its last client
        // leaves, which would drop what a row set on it.
        dpy_ = XOpenDisplay(server_->display().c_str());
        // The player's windows come and go while they are looked at (a mode
        // switch makes a new one): a vanished window reads as none.
        XSetErrorHandler(cxe2e::IgnoreXError);
    }
    static void TearDownTestSuite() {
        if (dpy_) XCloseDisplay(dpy_);
        dpy_ = nullptr;
        delete server_;
        server_ = nullptr;
        if (savedDisplay_.empty()) unsetenv("DISPLAY");
        else setenv("DISPLAY", savedDisplay_.c_str(), 1);
    }
    void SetUp() override {
        if (!dpy_) GTEST_SKIP() << "no X server of the test's own (Xvfb)";
    }

    cxtest::TempDir dir_;

    std::string Title(const std::string &row) const {
        std::string t = "Options ";
        for (char c : row) t += (isalnum(static_cast<unsigned char>(c)) ? c : '_');
        return t;
    }

    std::string Build(const Row &row, const std::string &title,
                      const std::vector<cxtools::DeclaredItem> &extra = {}) {
        const std::string path = dir_.Path(title + ".cxa");
        std::vector<cxtools::DeclaredItem> items = extra;
        switch (row.applet) {
        case Applet::Created: cxe2e::WriteApplet(path, CreatedSource(title), items); return path;
        case Applet::Placed: cxe2e::WriteApplet(path, CreatedSource(title, true), items); return path;
        case Applet::Declared: items.push_back(DisplayItem(1, title)); break;
        case Applet::DeclaredFullscreen:
            items.push_back(DisplayItem(1, title));
            items.back().tags.push_back({"mode", 2, 0, "fullscreen"});
            break;
        case Applet::TwoDeclared:
            items.push_back(DisplayItem(1, title));
            items.push_back(DisplayItem(2, title + " 2"));
            items.back().tags.push_back({"x", 1, 0, ""});
            items.back().tags.push_back({"y", 1, 0, ""});
            break;
        }
        cxe2e::WriteApplet(path, ".source \"=opt.cxs\"\n" + DrawAndWait(), items);
        return path;
    }

    // Polls the check until it holds (or the watchdog passes); "" or what
    // was wrong.
    std::string Settle(const Check &check, const std::string &title) {
        std::string why = "no window";
        cxtest::PollUntil(
            [&] {
                const Window w = FindWindow(dpy_, title, true);
                if (!w) return false;
                Probe p{dpy_, Look(dpy_, w)};
                why = check(p);
                return why.empty();
            },
            cxtest::kWatchdog, std::chrono::milliseconds(50));
        return why;
    }

    Window WaitForWindow(const std::string &title, bool player) {
        Window w = 0;
        cxtest::PollUntil([&] { return (w = FindWindow(dpy_, title, player)) != 0; }, cxtest::kWatchdog,
                          std::chrono::milliseconds(50));
        return w;
    }

    void Run(const Row &row, const std::vector<cxtools::DeclaredItem> &extra = {}) {
        SCOPED_TRACE(row.name);
        const std::string title = Title(row.name);
        const std::string applet = Build(row, title, extra);
        std::string failure;
        bool sawWindow = false;
        cxe2e::RunOptions options;
        options.withDisplay = row.display != "-";
        if (!row.display.empty() && row.display != "-") setenv("DISPLAY", row.display.c_str(), 1);
        options.timeoutSeconds = 60;
        if (!row.program.empty()) options.program = row.program;
        // Without GTK the requester is a prompt on the terminal, which reads
        // the typed answer; a dialog never reads it.
        options.input = row.typed;
        // Someone answers the requester: the run is not unattended.
        options.attended = !row.answer.empty();
        options.waitFor = row.answer.empty() ? "READY" : "OPENING";
        options.onOutput = [&](pid_t) {
            if (!row.answer.empty()) {
                // The dialog, unless the prompt was answered and the window
                // came; the pointer over the dialog gives it the keys.
                Window dialog = 0;
                const auto end = std::chrono::steady_clock::now() + cxtest::kWatchdog;
                while (!dialog && !FindWindow(dpy_, title, true) && std::chrono::steady_clock::now() < end) {
                    dialog = FindWindow(dpy_, title, false);
                    if (!dialog) Sleep(50);
                }
                if (dialog) {
                    const Seen r = Look(dpy_, dialog);
                    MovePointer(dpy_, r.x + r.width / 2, r.y + r.height / 2);
                    Sleep(300);
                    Type(dpy_, row.answer);
                }
                if (row.noWindow) return;
            }
            const Window w = WaitForWindow(title, true);
            if (!w) {
                failure = "no window";
                return;
            }
            sawWindow = true;
            if (row.act) failure = row.act(dpy_, w);
            if (failure.empty() && row.check) failure = Settle(row.check, title);
            if (const Window again = FindWindow(dpy_, title, true)) cxe2e::CloseWindow(dpy_, again);
        };
        std::vector<std::string> args{applet, "-QUIET", "-FORCEFLUSH"};
        args.insert(args.end(), row.args.begin(), row.args.end());
        const cxe2e::RunResult r = cxe2e::RunPlayer(args, options);
        setenv("DISPLAY", server_->display().c_str(), 1);
        EXPECT_EQ(failure, "");
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_FALSE(r.timedOut);
        if (row.noWindow) {
            EXPECT_FALSE(sawWindow);
            EXPECT_EQ(r.out.find("READY"), std::string::npos);
        } else {
            EXPECT_NE(r.out.find("READY"), std::string::npos) << r.out;
        }
    }

    // A run that fails at start: its status and report.
    cxe2e::RunResult Fail(const std::vector<std::string> &args) {
        Row row{"failing"};
        const std::string applet = Build(row, Title("failing"));
        cxe2e::RunOptions options;
        options.withDisplay = true;
        std::vector<std::string> all{applet, "-QUIET"};
        all.insert(all.end(), args.begin(), args.end());
        return cxe2e::RunPlayer(all, options);
    }
};

cxe2e::PrivateXServer *PlayerOptions::server_ = nullptr;
Display *PlayerOptions::dpy_ = nullptr;
std::string PlayerOptions::savedDisplay_;

TEST_F(PlayerOptions, WindowStyle) {
    const Check plain = All({Centred(320, 200), Borderless(false), FixedSize(true), Picture()});
    const Row rows[] = {
        {"as declared", {}, plain},
        {"declared display as declared", {}, plain, Applet::Declared},
        {"WINWIDTH WINHEIGHT", {"-WINWIDTH", "500", "-winheight", "100"}, All({Centred(500, 100), PixelIs(80, 50, kRed)})},
        {"WINWIDTH of a declared display", {"-WINWIDTH", "400"}, Centred(400, 200), Applet::Declared},
        {"BORDERLESS", {"-BORDERLESS"}, All({Centred(320, 200), Borderless(true), Picture()})},
        {"SIZEABLE", {"-SIZEABLE"}, All({Centred(320, 200), FixedSize(false)})},
        {"FIXED", {"-FIXED"}, All({Centred(320, 200), Withheld(4)})},
        {"NOHIDE", {"-NOHIDE"}, All({Centred(320, 200), Withheld(8)})},
        {"ALWAYSONTOP", {"-ALWAYSONTOP"}, All({Centred(320, 200), State("_NET_WM_STATE_ABOVE", true)})},
        // Without a window manager the player takes the screen itself, and
        // the display grows with the window as after a user's sizing.
        {"MAXIMIZED",
         {"-MAXIMIZED"},
         All({Covering(), State("_NET_WM_STATE_MAXIMIZED_VERT", true), State("_NET_WM_STATE_MAXIMIZED_HORZ", true),
              PixelIsNot(1000, 700, kBlack)})},
        {"WINDOW over a declared full screen", {"-WINDOW"}, All({Centred(320, 200), State("_NET_WM_STATE_FULLSCREEN", false)}),
         Applet::DeclaredFullscreen},
        {"MONITOR 1", {"-MONITOR", "1"}, plain},
        // Accepted; nothing on X11 to change (see the README).
        {"NATIVEUNITS and the debug and mouse-hook options",
         {"-NATIVEUNITS", "-DEBUGOUTPUT", "-DEBUGDEVICE", "stderr", "-NODEBUG", "-NOMOUSEHOOK"},
         plain},
    };
    for (const Row &row : rows) Run(row);
    // The declared full screen itself, for the WINDOW row above.
    Run({"declared full screen", {}, All({Covering(), State("_NET_WM_STATE_FULLSCREEN", true)}), Applet::DeclaredFullscreen});
}

TEST_F(PlayerOptions, FullScreen) {
    const Check fullscreen = All({Covering(), Borderless(true), State("_NET_WM_STATE_FULLSCREEN", true)});
    const Row rows[] = {
        {"FULLSCREEN", {"-FULLSCREEN"}, All({fullscreen, CentredPicture(), PixelIs(100, 384, kBlack)})},
        {"FULLSCREEN declared", {"-FULLSCREEN"}, All({fullscreen, CentredPicture()}), Applet::Declared},
        // X11 switches no monitor mode: a custom mode covers the monitor as
        // it is (see the README).
        {"SCRWIDTH SCRHEIGHT SCRDEPTH",
         {"-FULLSCREEN", "-SCRWIDTH", "640", "-SCRHEIGHT", "480", "-SCRDEPTH", "24"},
         All({fullscreen, CentredPicture()})},
        {"FAKEFULLSCREEN",
         {"-FAKEFULLSCREEN"},
         All({Covering(), Borderless(true), State("_NET_WM_STATE_FULLSCREEN", false), CentredPicture()})},
        // Scaled to the monitor: the window covers it from its origin,
        // wherever the script placed the display, and is a full screen to
        // a window manager.
        {"FULLSCREENSCALE", {"-FULLSCREENSCALE"}, All({fullscreen, ScaledPicture(kScreenW, kScreenH)}),
         Applet::Placed},
        {"FULLSCREENSCALE KEEPPROPORTIONS",
         {"-FULLSCREENSCALE", "-KEEPPROPORTIONS"},
         All({fullscreen, PixelIs(512, 20, kBlack), ScaledPicture(1024, 640, 0, 64)}), Applet::Placed},
        // The monitor's size without scaling: the display grows and the
        // picture stays at its size.
        {"FULLSCREENSCALE NOSCALEENGINE",
         {"-FULLSCREENSCALE", "-NOSCALEENGINE"},
         All({fullscreen, Picture(), PixelIsNot(480, 100, kRed), PixelIsNot(480, 100, kBlue)}), Applet::Placed},
    };
    for (const Row &row : rows) Run(row);
}

TEST_F(PlayerOptions, XSERVERNamesTheServer) {
    // The window shows on the server the option names (the test's), with
    // no DISPLAY at all and with DISPLAY naming another server.
    cxe2e::PrivateXServer other("640x480x24");
    ASSERT_FALSE(other.display().empty());
    const Check plain = All({Centred(320, 200), Picture()});
    Row alone{"XSERVER without DISPLAY", {"-XSERVER", server_->display()}, plain};
    alone.display = "-";
    Row over{"XSERVER over DISPLAY", {"-XSERVER", server_->display()}, plain};
    over.display = other.display();
    for (const Row &row : {alone, over}) Run(row);
}

TEST_F(PlayerOptions, PointerInFullScreen) {
    auto pointer = [](bool hidden) {
        return [hidden](Display *dpy, Window) -> std::string {
            MovePointer(dpy, 512, 384);
            for (int i = 0; i < 40 && PointerHidden(dpy) != hidden; ++i) Sleep(50);
            return PointerHidden(dpy) == hidden ? "" : hidden ? "the pointer shows" : "the pointer is hidden";
        };
    };
    Row hidden{"HIDEPOINTER full screen", {"-FULLSCREEN", "-HIDEPOINTER"}, Covering()};
    hidden.act = pointer(true);
    Row shown{"full screen", {"-FULLSCREEN"}, Covering()};
    shown.act = pointer(false);
    // Only in full screen.
    Row window{"HIDEPOINTER window", {"-HIDEPOINTER"}, Centred(320, 200)};
    window.act = [](Display *dpy, Window) -> std::string {
        MovePointer(dpy, 512, 384);
        Sleep(300);
        return PointerHidden(dpy) ? "the pointer is hidden in a window" : "";
    };
    for (const Row &row : {hidden, shown, window}) Run(row);
}

TEST_F(PlayerOptions, ModeSwitchByTheUser) {
    auto altReturn = [](Display *dpy, Window w) -> std::string {
        const Seen s = Look(dpy, w);
        MovePointer(dpy, s.x + 100, s.y + 100);
        Sleep(200);
        Press(dpy, XK_Alt_L, true);
        Press(dpy, XK_Return, true);
        Press(dpy, XK_Return, false);
        Press(dpy, XK_Alt_L, false);
        return "";
    };
    Row toggles{"Alt Return", {}, All({Covering(), State("_NET_WM_STATE_FULLSCREEN", true)})};
    toggles.act = altReturn;
    Row refused{"NOMODESWITCH", {"-NOMODESWITCH"}, Centred(320, 200)};
    refused.act = [altReturn](Display *dpy, Window w) {
        altReturn(dpy, w);
        Sleep(1000);  // time for a switch that must not come
        return std::string();
    };
    for (const Row &row : {toggles, refused}) Run(row);
}

TEST_F(PlayerOptions, Requesters) {
    const Check fullscreen = All({Covering(), State("_NET_WM_STATE_FULLSCREEN", true), CentredPicture()});
    Row best{"ASKDISPLAYMODE full screen", {"-ASKDISPLAYMODE"}, fullscreen};
    best.answer = {XK_Return};
    best.typed = "1\n";
    Row windowed{"ASKDISPLAYMODE windowed", {"-ASKDISPLAYMODE"}, All({Centred(320, 200), Picture()})};
    windowed.answer = {XK_Tab, XK_Return};
    windowed.typed = "2\n";
    Row cancel{"ASKDISPLAYMODE cancelled", {"-ASKDISPLAYMODE"}, nullptr};
    cancel.answer = {XK_Escape};
    cancel.typed = "4\n";
    cancel.noWindow = true;
    // The list of modes: the one preselected (the screen's) and OK.
    Row mode{"MODEREQUESTER", {"-MODEREQUESTER"}, fullscreen};
    mode.answer = {XK_Tab, XK_Tab, XK_Return};
    mode.typed = "\n";
    for (const Row &row : {best, windowed, cancel, mode}) Run(row);
}

TEST_F(PlayerOptions, Backfill) {
    const std::string pic = dir_.Path("pic.bmp"), tile = dir_.Path("tile.bmp");
    // A yellow square with a magenta middle; a tile of four colours.
    WriteBmp(pic, 16, 16, [](int x, int y) { return x >= 4 && x < 12 && y >= 4 && y < 12 ? kMagenta : kYellow; });
    WriteBmp(tile, 8, 8, [](int x, int y) {
        return x < 4 ? (y < 4 ? kRed : kGreen) : (y < 4 ? kBlue : kYellow);
    });
    const Check picture = All({Covering(), CentredPicture()});
    const Row rows[] = {
        {"COLOR", {"-FULLSCREEN", "-BACKFILL", "color", "-STARTCOLOR", "$FFFF00"},
         All({picture, PixelIs(5, 5, kYellow), PixelIs(1000, 700, kYellow)})},
        {"COLOR fake full screen", {"-FAKEFULLSCREEN", "-BACKFILL", "COLOR", "-STARTCOLOR", "#000080", "-HIDETITLEBAR"},
         All({picture, PixelIs(5, 5, kNavy)})},
        {"GRADIENT", {"-FULLSCREEN", "-BACKFILL", "gradient", "-STARTCOLOR", "$FF0000", "-ENDCOLOR", "$0000FF"},
         All({picture,
              [](const Probe &p) {
                  const uint32_t top = p.Pixel(5, 0), bottom = p.Pixel(5, kScreenH - 1);
                  return (top >> 16) > 0xE0 && (top & 0xFF) < 0x20 && (bottom & 0xFF) > 0xE0 && (bottom >> 16) < 0x20
                             ? std::string()
                             : "gradient from " + Hex(top) + " to " + Hex(bottom);
              }})},
        {"RAINBOW", {"-FULLSCREEN", "-BACKFILL", "rainbow"},
         All({picture, [](const Probe &p) {
                  std::set<uint32_t> colours;
                  for (int y = 0; y < kScreenH; y += 64) colours.insert(p.Pixel(5, y));
                  return colours.size() >= 6 ? std::string() : "a rainbow of " + std::to_string(colours.size()) + " colours";
              }})},
        {"TEXTURE", {"-FULLSCREEN", "-BACKFILL", "texture", "-BRUSHFILE", tile},
         All({picture, PixelIs(1, 1, kRed), PixelIs(5, 1, kBlue), PixelIs(1, 5, kGreen), PixelIs(9, 9, kRed),
              PixelIs(13, 13, kYellow)})},
        // Placed at 10, 10 over navy; magenta is see-through.
        {"PICTURE placed", {"-FULLSCREEN", "-BACKFILL", "picture", "-BRUSHFILE", pic, "-STARTCOLOR", "$000080",
                            "-PICXPOS", "10", "-PICYPOS", "10", "-PICTRANS", "$FF00FF"},
         All({picture, PixelIs(5, 5, kNavy), PixelIs(11, 11, kYellow), PixelIs(18, 18, kNavy), PixelIs(100, 5, kNavy)})},
        {"PICTURE in the middle", {"-FULLSCREEN", "-BACKFILL", "picture", "-BRUSHFILE", pic},
         All({Covering(), PixelIs(5, 5, kBlack), PixelIs(100, 384, kBlack)})},
        {"PICTURE scaled", {"-FULLSCREEN", "-BACKFILL", "picture", "-BRUSHFILE", pic, "-SCALEPICTURE"},
         All({picture, PixelIs(10, 10, kYellow), PixelIs(1010, 750, kYellow), PixelIs(300, 250, kMagenta)})},
    };
    for (const Row &row : rows) Run(row);
    // A brush the applet declares.
    cxtools::DeclaredItem brush;
    brush.type = 3;
    brush.id = 5;
    brush.name = pic;
    Run({"BRUSH", {"-FULLSCREEN", "-BACKFILL", "picture", "-BRUSH", "5", "-SCALEPICTURE"},
         All({picture, PixelIs(10, 10, kYellow)})},
        {brush});
}

TEST_F(PlayerOptions, Scaling) {
    const Row rows[] = {
        {"AUTOSCALE SCALEWIDTH SCALEHEIGHT", {"-AUTOSCALE", "-SCALEWIDTH", "640", "-SCALEHEIGHT", "400"},
         All({Centred(640, 400), ScaledPicture(640, 400),
              // Not smooth: the halves meet without a blend.
              PixelIs(319, 200, kRed), PixelIs(320, 200, kBlue)})},
        {"SCALEWIDTH alone keeps the proportions", {"-SCALEWIDTH", "640"}, All({Centred(640, 400), ScaledPicture(640, 400)})},
        {"SCALEHEIGHT in percent", {"-SCALEHEIGHT", "150%"}, All({Centred(480, 300), ScaledPicture(480, 300)})},
        {"LAYERSCALE", {"-LAYERSCALE", "-SCALEWIDTH", "640", "-SCALEHEIGHT", "400"},
         All({Centred(640, 400), ScaledPicture(640, 400)})},
        {"SCALEFACTOR", {"-SCALEFACTOR", "2"}, All({Centred(640, 400), ScaledPicture(640, 400)})},
        {"SMOOTHSCALE", {"-AUTOSCALE", "-SCALEWIDTH", "640", "-SCALEHEIGHT", "400", "-SMOOTHSCALE"},
         All({Centred(640, 400), [](const Probe &p) {
                  for (int x = 316; x < 324; ++x) {
                      const uint32_t c = p.Pixel(x, 200);
                      if ((c >> 16) > 0x20 && (c & 0xFF) > 0x20) return std::string();
                  }
                  return std::string("no blended pixel where the halves meet");
              }})},
        {"KEEPPROPORTIONS", {"-AUTOSCALE", "-SCALEWIDTH", "640", "-SCALEHEIGHT", "640", "-KEEPPROPORTIONS"},
         All({Centred(640, 640), PixelIs(320, 50, kBlack), ScaledPicture(640, 400, 0, 120)})},
        {"distorted without KEEPPROPORTIONS", {"-AUTOSCALE", "-SCALEWIDTH", "640", "-SCALEHEIGHT", "640"},
         All({Centred(640, 640), ScaledPicture(640, 640)})},
        {"FITSCALE", {"-AUTOSCALE", "-FITSCALE"}, All({Covering(), ScaledPicture(kScreenW, kScreenH)})},
        {"FITSCALE KEEPPROPORTIONS", {"-AUTOSCALE", "-FITSCALE", "-KEEPPROPORTIONS"},
         All({Covering(), PixelIs(512, 20, kBlack), ScaledPicture(1024, 640, 0, 64)})},
        // A window the size of the monitor goes on it, wherever the script
        // placed the display (at 100, 100 here).
        {"FITSCALE placed", {"-AUTOSCALE", "-FITSCALE"}, All({Covering(), ScaledPicture(kScreenW, kScreenH)}),
         Applet::Placed},
        {"FITSCALE LAYERSCALE placed", {"-LAYERSCALE", "-FITSCALE"},
         All({Covering(), ScaledPicture(kScreenW, kScreenH)}), Applet::Placed},
        {"SCALEFACTOR of a declared display", {"-SCALEFACTOR", "1.5"}, All({Centred(480, 300), ScaledPicture(480, 300)}),
         Applet::Declared},
    };
    for (const Row &row : rows) Run(row);
}

TEST_F(PlayerOptions, SystemScaleFollowsTheDesktop) {
    const Window root = DefaultRootWindow(dpy_);
    const char resources[] = "Xft.dpi:\t192\n";
    XChangeProperty(dpy_, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char *>(resources), int(sizeof resources - 1));
    XSync(dpy_, False);
    Run({"SYSTEMSCALE at 192 dots per inch", {"-SYSTEMSCALE"}, All({Centred(640, 400), ScaledPicture(640, 400)})});
    Run({"without SYSTEMSCALE", {}, Centred(320, 200)});
    XDeleteProperty(dpy_, root, XA_RESOURCE_MANAGER);
    XSync(dpy_, False);
    Run({"SYSTEMSCALE at 96", {"-SYSTEMSCALE"}, Centred(320, 200)});
}

TEST_F(PlayerOptions, LiveResizing) {
    // The user holds a button on a frame (here: anywhere) while the window
    // is sized; the display follows at once, or with NOLIVERESIZE once the
    // button is up. Where it has not followed the window shows black.
    auto size = [](bool live) {
        return [live](Display *dpy, Window w) -> std::string {
            MovePointer(dpy, 5, 5);
            Button(dpy, true);
            XMoveResizeWindow(dpy, w, 352, 284, 400, 300);
            XSync(dpy, False);
            auto followed = [&] { return PixelOf(dpy, w, 350, 250) != kBlack; };
            std::string why;
            if (live) {
                for (int i = 0; i < 100 && !followed(); ++i) Sleep(50);
                if (!followed()) why = "the display did not follow while the button was held";
            } else {
                Sleep(800);
                if (followed()) why = "the display followed while the button was held";
            }
            Button(dpy, false);
            for (int i = 0; i < 100 && why.empty() && !followed(); ++i) Sleep(50);
            if (why.empty() && !followed()) why = "the display did not follow after the button";
            return why;
        };
    };
    Row live{"sized live", {"-SIZEABLE"}, Size(400, 300)};
    live.act = size(true);
    Row later{"NOLIVERESIZE", {"-SIZEABLE", "-NOLIVERESIZE"}, Size(400, 300)};
    later.act = size(false);
    for (const Row &row : {live, later}) Run(row);
}

TEST_F(PlayerOptions, ScreenSaverIsHeldOff) {
    SaverApi saver;
    if (!saver.ok()) GTEST_SKIP() << "no libXss";
    // While the window is open, a saver that comes on after a second
    // without input; off again before anything else runs.
    auto after = [&saver](int want) {
        return [&saver, want](Display *dpy, Window) -> std::string {
            XSetScreenSaver(dpy, 1, 0, DontPreferBlanking, AllowExposures);
            XForceScreenSaver(dpy, ScreenSaverReset);
            XSync(dpy, False);
            Sleep(2500);
            const int state = saver.State(dpy);
            XSetScreenSaver(dpy, 0, 0, DontPreferBlanking, AllowExposures);
            XForceScreenSaver(dpy, ScreenSaverReset);
            XSync(dpy, False);
            return state == want ? "" : "screen saver state " + std::to_string(state);
        };
    };
    Row held{"DISABLEBLANKER", {"-DISABLEBLANKER"}, nullptr};
    held.act = after(0);
    Row comes{"without DISABLEBLANKER", {}, nullptr};
    comes.act = after(1);
    for (const Row &row : {held, comes}) Run(row);
}

TEST_F(PlayerOptions, FirstDisplayOrAllDisplays) {
    auto second = [this](bool borderless) {
        return [this, borderless](Display *dpy, Window w) -> std::string {
            char *name = nullptr;
            XFetchName(dpy, w, &name);
            const std::string title = std::string(name ? name : "") + " 2";
            if (name) XFree(name);
            const Window other = WaitForWindow(title, true);
            if (!other) return "no second window";
            Probe p{dpy, Look(dpy, other)};
            return Borderless(borderless)(p);
        };
    };
    Row first{"BORDERLESS first display", {"-BORDERLESS"}, Borderless(true), Applet::TwoDeclared};
    first.act = second(false);
    Row all{"BORDERLESS ALLDISPLAYS", {"-BORDERLESS", "-ALLDISPLAYS"}, Borderless(true), Applet::TwoDeclared};
    all.act = second(true);
    for (const Row &row : {first, all}) Run(row);
}

TEST_F(PlayerOptions, ConfigurationFile) {
    // A copy of the player with a configuration file named like it.
    const std::string program = dir_.Path("cxplayer");
    std::filesystem::copy_file(cxe2e::PlayerPath(), program);
    chmod(program.c_str(), 0755);
    auto ini = [&](const std::string &text) {
        std::ofstream(dir_.Path("cxplayer.ini")) << text;
    };
    Row sized{"ini WINWIDTH BORDERLESS", {}, All({Centred(500, 100), Borderless(true)})};
    sized.program = program;
    ini("# window\n[Display]\nWINWIDTH=500\nWinHeight = \"100\"\nBORDERLESS=true\nSIZEABLE=false\n");
    Run(sized);
    sized.name = "command line over ini";
    sized.args = {"-WINWIDTH", "400"};
    sized.check = All({Centred(400, 100), Borderless(true), FixedSize(true)});
    Run(sized);
    Row full{"ini FULLSCREEN BACKFILL", {}, All({Covering(), CentredPicture(), PixelIs(5, 5, kYellow)})};
    full.program = program;
    ini("FULLSCREEN=true\nBACKFILL=color\nSTARTCOLOR=$FFFF00\n");
    Run(full);
    // The command line, read after the file, undoes its mode; a flag of
    // the file may be 1 or yes as well as true.
    Row undone{"WINDOW over ini FULLSCREEN", {"-WINDOW"},
               All({Centred(320, 200), Borderless(true), FixedSize(false), State("_NET_WM_STATE_FULLSCREEN", false)})};
    undone.program = program;
    ini("FULLSCREEN=true\nBORDERLESS=1\nSIZEABLE=yes\n");
    Run(undone);
    // A value the file gives wrong is refused by the file's name and line.
    ini("# sizes\nWINWIDTH=abc\n");
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.program = program;
    const cxe2e::RunResult r = cxe2e::RunPlayer({Build(Row{"ini failing"}, Title("ini failing")), "-QUIET"}, options);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("Syntax error in configuration file!\nWINWIDTH=abc: not a width"), std::string::npos) << r.out;
    // As a requester's text, or at the console as file:line.
    const std::string file = dir_.Path("cxplayer.ini");
    EXPECT_TRUE(r.out.find(file + " (current line: 2)") != std::string::npos ||
                r.out.find(file + ":2: ") != std::string::npos)
        << r.out;
}

// The rest of the table, as the script sees it: its lines on standard
// output.
class PlayerMiscOptions : public PlayerOptions {
protected:
    cxe2e::RunResult RunScript(const std::string &body, const std::vector<std::string> &args,
                               const std::string &cwd = "") {
        const std::string applet = dir_.Path("misc/misc.cxa");
        std::filesystem::create_directories(dir_.Path("misc"));
        cxe2e::WriteApplet(applet, ".source \"=misc.cxs\"\n" + body + "        RETURN 0 1\n");
        cxe2e::RunOptions options;
        options.withDisplay = true;
        if (!cwd.empty()) options.workingDir = cwd;
        std::vector<std::string> all{applet, "-QUIET"};
        all.insert(all.end(), args.begin(), args.end());
        return cxe2e::RunPlayer(all, options);
    }
    // Calls a command of no arguments and shows its string result.
    static std::string Show(const std::string &command) {
        return "        GETGLOBAL 0 \"" + command + "\"\n        CALL 0 1 2\n" + cxe2e::ShowString(0);
    }
};

TEST_F(PlayerMiscOptions, TheScriptWorksInItsFolderUnlessNOCHDIR) {
    // A file beside the applet, named without a folder: found from the
    // applet's folder, not from the one the player was started in.
    std::filesystem::create_directories(dir_.Path("elsewhere"));
    std::filesystem::create_directories(dir_.Path("misc"));
    std::ofstream(dir_.Path("misc/beside.txt")) << "here";
    const std::string body = R"(
        GETGLOBAL 0 "exists"
        LOADK 1 "beside.txt"
        CALL 0 2 2
        GETGLOBAL 1 "tostring"
        MOVE 2 0
        CALL 1 2 2
        LOADK 0 "BESIDE="
        CONCAT 0 0 1
)" + cxe2e::ShowString(0);
    cxe2e::RunResult r = RunScript(body, {}, dir_.Path("elsewhere"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("BESIDE=1"), std::string::npos) << r.out;
    r = RunScript(body, {"-NOCHDIR"}, dir_.Path("elsewhere"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("BESIDE=0"), std::string::npos) << r.out;
}

TEST_F(PlayerMiscOptions, SETCONSTANTSDefinesConstants) {
    const std::string body = R"(
        GETGLOBAL 0 "eval"
        LOADK 1 "#CXFOO * 10 + #cxbar"
        CALL 0 2 2
        GETGLOBAL 1 "tostring"
        MOVE 2 0
        CALL 1 2 2
        MOVE 0 1
)" + cxe2e::ShowString(0);
    cxe2e::RunResult r = RunScript(body, {"-SETCONSTANTS", "CXFOO=$10, CXBAR, CXTEXT=\"a, b\""});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("161"), std::string::npos) << r.out;
    // A name the system has already is refused, and so is a bad entry.
    r = RunScript(body, {"-SETCONSTANTS", "CXFOO=1,RED=2"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Constant RED was defined twice!"), std::string::npos) << r.out;
    // A bad entry is refused as every bad value is: the option, its value
    // and which entry is wrong.
    const struct {
        const char *list, *report;
    } bad[] = {
        {"=5", "-SETCONSTANTS =5: the entry =5 has no name"},
        {"CXFOO=1, 9LIVES=3", "-SETCONSTANTS CXFOO=1, 9LIVES=3: the entry 9LIVES=3 has no name"},
        {"CXTEXT=\"open", "-SETCONSTANTS CXTEXT=\"open: the entry CXTEXT=\"open has an unclosed quote"},
        {"CXTEXT=\"a\"b", "-SETCONSTANTS CXTEXT=\"a\"b: the entry CXTEXT=\"a\"b has more after its closing quote"},
        {"CXFOO BAR", "-SETCONSTANTS CXFOO BAR: the entry CXFOO BAR is not NAME or NAME=VALUE"},
    };
    for (const auto &row : bad) {
        r = RunScript(body, {"-SETCONSTANTS", row.list});
        EXPECT_EQ(r.status, 1) << row.list;
        EXPECT_NE(r.out.find(std::string("Wrong arguments specified!\n") + row.report), std::string::npos)
            << row.list << "\n" << r.out;
    }
}

TEST_F(PlayerMiscOptions, TEMPDIRHoldsTemporaryFiles) {
    // The script compares the name it gets with the folder it was told
    // (an option the table does not know reaches it in "clargs").
    std::filesystem::create_directories(dir_.Path("temp"));
    const std::string body = R"(
        GETGLOBAL 0 "gettempfilename"
        CALL 0 1 2
        GETGLOBAL 1 "startswith"
        MOVE 2 0
        GETGLOBAL 3 "clargs"
        GETTABLE 3 3 "folder"
        CALL 1 3 2
        GETGLOBAL 0 "tostring"
        CALL 0 2 2
        MOVE 1 0
        LOADK 0 "INSIDE="
        CONCAT 0 0 1
)" + cxe2e::ShowString(0);
    const std::string temp = dir_.Path("temp") + "/";
    cxe2e::RunResult r = RunScript(body, {"-TEMPDIR", dir_.Path("temp"), "-folder", temp});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("INSIDE=1"), std::string::npos) << r.out;
    r = RunScript(body, {"-folder", temp});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("INSIDE=0"), std::string::npos) << r.out;
}

TEST_F(PlayerMiscOptions, SOFTTIMERTicksInWholeSteps) {
    // An interval of 1 ms counted for half a second: the low resolution
    // timer ticks at most once in 20 ms.
    const std::string body = R"(
        LOADK 0 #0
        SETGLOBAL 0 "ticks"
        GETGLOBAL 0 "setinterval"
        LOADNIL 1 1
        CLOSURE 2 tick
        LOADK 3 #1
        CALL 0 4 1
        LOADBOOL 0 1 0
        SETGLOBAL 0 "pausing"
        GETGLOBAL 0 "settimeout"
        LOADNIL 1 1
        CLOSURE 2 done
        LOADK 3 #500
        CALL 0 4 1
wait:   GETGLOBAL 0 "waitevent"
        CALL 0 1 1
        GETGLOBAL 0 "pausing"
        TEST 0 0 1
        JMP wait
        GETGLOBAL 0 "tostring"
        GETGLOBAL 1 "ticks"
        CALL 0 2 2
        MOVE 1 0
        LOADK 0 "TICKS="
        CONCAT 0 0 1
)" + cxe2e::ShowString(0) +
                             R"(
        RETURN 0 1
.function tick
.params 1
        GETGLOBAL 1 "ticks"
        ADD 1 1 #1
        SETGLOBAL 1 "ticks"
        RETURN 0 1
.end
.function done
.params 1
        LOADBOOL 1 0 0
        SETGLOBAL 1 "pausing"
        RETURN 0 1
.end
)";
    const cxe2e::RunResult r = RunScript(body, {"-SOFTTIMER"});
    ASSERT_EQ(r.status, 0) << r.out;
    const size_t at = r.out.find("TICKS=");
    ASSERT_NE(at, std::string::npos) << r.out;
    const int ticks = atoi(r.out.c_str() + at + 6);
    EXPECT_GT(ticks, 0);
    EXPECT_LE(ticks, 500 / 20 + 2) << r.out;
}

// Waits until the window manager has handled every request sent before
// this call: it answers a frame-extents request in the order it came.
std::string WindowManagerCaughtUp(Display *dpy) {
    const Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, 0, 0);
    const Atom extents = XInternAtom(dpy, "_NET_FRAME_EXTENTS", False);
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = probe;
    ev.xclient.message_type = XInternAtom(dpy, "_NET_REQUEST_FRAME_EXTENTS", False);
    ev.xclient.format = 32;
    bool answered = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // A request sent while the window manager is still starting goes
    // unanswered: it is sent again every half second.
    for (int turn = 0; !answered && std::chrono::steady_clock::now() < end; ++turn) {
        if (turn % 25 == 0) {
            XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
            XSync(dpy, False);
        }
        Atom type;
        int format;
        unsigned long count = 0, after = 0;
        unsigned char *data = nullptr;
        answered = XGetWindowProperty(dpy, probe, extents, 0, 4, False, AnyPropertyType, &type, &format, &count,
                                      &after, &data) == Success &&
                   type != None;
        if (data) XFree(data);
        if (!answered) Sleep(20);
    }
    XDestroyWindow(dpy, probe);
    XSync(dpy, False);
    return answered ? "" : "the window manager did not answer";
}

// The rows a window manager changes, under openbox on the test's server.
class PlayerOptionsUnderWM : public PlayerOptions {
protected:
    static pid_t wm_;

    static bool Managed() {
        XWindowAttributes root;
        return XGetWindowAttributes(dpy_, DefaultRootWindow(dpy_), &root) &&
               (root.all_event_masks & SubstructureRedirectMask);
    }
    static void SetUpTestSuite() {
        PlayerOptions::SetUpTestSuite();
        if (!dpy_) return;
        wm_ = fork();
        if (wm_ == 0) {
            execlp("openbox", "openbox", "--sm-disable", static_cast<char *>(nullptr));
            _exit(127);
        }
        // Until it manages the screen and answers (a watchdog, not a pause).
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!Managed() && std::chrono::steady_clock::now() < end && waitpid(wm_, nullptr, WNOHANG) == 0) Sleep(50);
        if (Managed()) WindowManagerCaughtUp(dpy_);
    }
    static void TearDownTestSuite() {
        if (wm_ > 0) {
            kill(wm_, SIGTERM);
            waitpid(wm_, nullptr, 0);
        }
        wm_ = -1;
        PlayerOptions::TearDownTestSuite();
    }
    void SetUp() override {
        PlayerOptions::SetUp();
        if (!IsSkipped() && !Managed()) GTEST_SKIP() << "no window manager (openbox)";
    }
};

pid_t PlayerOptionsUnderWM::wm_ = -1;

TEST_F(PlayerOptionsUnderWM, FullScreenScaleIsAFullScreen) {
    // Without the scale engine too: no frame, the whole monitor from its
    // origin, whatever the script's position.
    const Check fullscreen = All({Covering(), Undecorated(), State("_NET_WM_STATE_FULLSCREEN", true)});
    const Row rows[] = {
        {"WM FULLSCREENSCALE NOSCALEENGINE", {"-FULLSCREENSCALE", "-NOSCALEENGINE"}, All({fullscreen, Picture()}),
         Applet::Placed},
        {"WM FULLSCREENSCALE", {"-FULLSCREENSCALE"}, All({fullscreen, ScaledPicture(kScreenW, kScreenH)}),
         Applet::Placed},
    };
    for (const Row &row : rows) Run(row);
}

TEST_F(PlayerOptionsUnderWM, FitScaleWindowGoesOnTheMonitor) {
    // The window and its frame fill the monitor, wherever the script placed
    // the display.
    const Check framedOnTheMonitor = [](const Probe &p) {
        const Place frame = PlaceOf(p.dpy, FrameOf(p.dpy, p.seen.window));
        return frame == Place{0, 0, kScreenW, kScreenH} ? std::string() : "frame " + frame.Text();
    };
    const Row rows[] = {
        {"WM FITSCALE placed", {"-AUTOSCALE", "-FITSCALE"}, framedOnTheMonitor, Applet::Placed},
        {"WM FITSCALE", {"-AUTOSCALE", "-FITSCALE"}, framedOnTheMonitor},
    };
    for (const Row &row : rows) Run(row);
}

TEST_F(PlayerOptionsUnderWM, SizeableWindowKeepsItsPlaceWhenAnotherClientSizesIt) {
    // As a tiling window manager or xdotool does: another client sizes the
    // window; the display follows, and the frame stays where it was.
    // Whether the player's answer comes before or after the window
    // manager's own notice of the new size varies from run to run: the
    // window is sized a few times.
    Row sized{"WM SIZEABLE sized by another client", {"-SIZEABLE"}, Size(600, 450), Applet::Placed};
    sized.act = [](Display *dpy, Window w) -> std::string {
        if (std::string why = WindowManagerCaughtUp(dpy); !why.empty()) return why;
        const Place frame = PlaceOf(dpy, FrameOf(dpy, w)), inside = PlaceOf(dpy, w);
        for (int step = 0; step < 6; ++step) {
            const int width = 500 + 20 * step, height = 400 + 10 * step;
            XResizeWindow(dpy, w, unsigned(width), unsigned(height));
            XSync(dpy, False);
            // The display followed (its new corner is not black), then
            // whatever the player asked of the window manager was done.
            auto followed = [&] {
                const Place now = PlaceOf(dpy, w);
                if (now.width != width || now.height != height) return false;
                const uint32_t corner = PixelOf(dpy, w, width - 5, height - 5);
                return corner != kBlack && corner != 0xFFFFFFFF;
            };
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!followed() && std::chrono::steady_clock::now() < end) Sleep(20);
            if (!followed())
                return "the display did not follow to " + std::to_string(width) + "x" + std::to_string(height) +
                       ": " + PlaceOf(dpy, w).Text() + ", corner " + Hex(PixelOf(dpy, w, width - 5, height - 5));
            if (std::string why = WindowManagerCaughtUp(dpy); !why.empty()) return why;
            const Place nowFrame = PlaceOf(dpy, FrameOf(dpy, w)), now = PlaceOf(dpy, w);
            if (nowFrame.x != frame.x || nowFrame.y != frame.y)
                return "frame moved from " + frame.Text() + " to " + nowFrame.Text();
            if (now.x != inside.x || now.y != inside.y) return "window moved from " + inside.Text() + " to " + now.Text();
        }
        return "";
    };
    Run(sized);
}

TEST_F(PlayerOptions, BadValuesEndTheRunWithTheirError) {
    // The report names the option and the value it refuses.
    const std::string absent = dir_.Path("absent");
    const std::string wrong = "Wrong arguments specified!\n";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } rows[] = {
        {{"-WINWIDTH", "wide"}, wrong + "-WINWIDTH wide: not a width from 1 to"},
        {{"-SCALEFACTOR", "0"}, wrong + "-SCALEFACTOR 0: not a factor"},
        {{"-MONITOR", "0"}, wrong + "-MONITOR 0: not a monitor number from 1 to 64"},
        {{"-BACKFILL", "stripes"}, wrong + "-BACKFILL stripes: not one of color, rainbow"},
        {{"-BACKFILL", "color", "-STARTCOLOR", "red"}, wrong + "-STARTCOLOR red: not a colour"},
        {{"-BACKFILL", "color", "-STARTCOLOR", "$GG0000"}, wrong + "-STARTCOLOR $GG0000: not a colour"},
        {{"-BACKFILL", "picture", "-BRUSH", "9999999999"}, wrong + "-BRUSH 9999999999: not a brush number"},
        {{"-NUMCHANNELS", "many"}, wrong + "-NUMCHANNELS many: not a whole number up to 1024"},
        {{"-WINWIDTH"}, wrong + "-WINWIDTH: a value must follow (<width>)"},
        // At start-up, not at the first temporary file.
        {{"-TEMPDIR", absent}, wrong + "-TEMPDIR " + absent + ": No such file or directory"},
        {{"-MONITOR", "2"}, "Specified monitor is out of range!"},
        // A texture needs its picture.
        {{"-FULLSCREEN", "-BACKFILL", "texture"}, "Error setting up backfill!"},
    };
    for (const auto &row : rows) {
        const cxe2e::RunResult r = Fail(row.args);
        EXPECT_EQ(r.status, 1) << row.args[0] << ": " << r.out;
        EXPECT_NE(r.out.find(row.message), std::string::npos) << row.message << "\n" << r.out;
    }
}

}  // namespace
