// The key-name table, IsKeyDown and the key states, key texts of key
// events, joysticks (through a fake device) and the input commands that
// this platform answers with an error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/joystick.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>

#include "display/events/event_pump.h"
#include "display/events/key_names.h"
#include "errors/errors.h"
#include "platform/os_joystick.h"
#include "platform/os_wake.h"
#include "tests/display/events/event_fixture.h"

namespace {

using cxtest::Events;

// Single characters map to their own code, and case matters ("a" 97, "A" 65). Key names ignore
// case ("esc" and "Esc" both give 275). Blanks, the empty string, unknown names, non-ASCII bytes
// and "\x7F" all give 0.
TEST(KeyNames, LookupByName) {
    struct Case {
        const char *name;
        uint32_t code;
    } cases[] = {
        {"a", 97},     {"A", 65},        {"esc", 275},     {"Esc", 275}, {"SPACE", 276}, {"np5", 296},
        {"RCONTROL", 313}, {"~", 126},   {" ", 0},         {"\t", 0},    {"", 0},        {"nokey", 0},
        {"\xC3\xA9", 0}, {"F17", 0},     {"\x7F", 0},
    };
    for (const Case &c : cases) EXPECT_EQ(LookupKeyCode(c.name), c.code) << c.name;
    // Every code from 256 to 313 has exactly one row.
    for (uint32_t code = 256; code < 314; code++) {
        int rows = 0;
        for (const cxKeyName &k : kKeyNames) rows += k.code == code;
        EXPECT_EQ(rows, 1) << code;
    }
    // LookupKeyName searches only the rows from its second argument up to its third. A code whose
    // row lies outside that range gives nullptr, as 272 does past CX_KEYROW_ESC and 306 does
    // before CX_KEYROW_LSHIFT.
    EXPECT_STREQ(LookupKeyName(275, CX_KEYROW_ESC, CX_KEYNAME_COUNT), "ESC");
    EXPECT_EQ(LookupKeyName(272, CX_KEYROW_ESC, CX_KEYNAME_COUNT), nullptr);
    EXPECT_EQ(LookupKeyName(306, 0, CX_KEYROW_LSHIFT), nullptr);
}

TEST(KeyNames, ModifiersFromQualifiers) {
    // Each bit from 0x00010000 to 0x00800000 maps to one modifier bit. Left shift 0x00010000 gives
    // 1 and left control 0x00400000 gives 16, so 0x80410000 gives 17. The flag 0x80000000 alone
    // gives 0.
    EXPECT_EQ(ModifiersOfQualifiers(0x80000000u), 0u);
    EXPECT_EQ(ModifiersOfQualifiers(0x80410000u), 1u + 16u); // left shift, left control
    EXPECT_EQ(ModifiersOfQualifiers(0x80FF0000u), 255u);
    EXPECT_EQ(ModifiersOfQualifiers(0x80100000u), 64u); // left command
    // The reverse: a modifier's code gives its qualifier bit with the 0x80000000 flag. 305 is no
    // modifier and gives 0.
    EXPECT_EQ(ModifierQualifierMask(306), 0x80010000u);
    EXPECT_EQ(ModifierQualifierMask(313), 0x80800000u);
    EXPECT_EQ(ModifierQualifierMask(305), 0u);
}

TEST(KeyText, SpecialKeysByName) {
    struct Case {
        uint32_t code;
        int raw;
        const char *text;
    } cases[] = {{256, 0, "UP"}, {261, 1, "F1"}, {306, 0, "LSHIFT"}, {305, 0, "NPDIV"}, {273, 1, "ENTER"}};
    for (const Case &c : cases) {
        char out[32];
        KeyEventText(c.code, c.raw, out);
        EXPECT_STREQ(out, c.text) << c.code;
    }
}

class Input : public Events {
protected:
    // raw = -1 pushes no second argument, so IsKeyDown runs with the name only.
    int KeyDown(const char *name, int raw = -1) {
        return Call("IsKeyDown", [&] {
            lua_pushstring(L, name);
            if (raw >= 0) lua_pushnumber(L, raw);
        });
    }
    bool Down(const char *name, int raw = -1) {
        EXPECT_EQ(KeyDown(name, raw), 0) << name;
        // A script's True is the number 1, False the number 0.
        EXPECT_EQ(lua_type(L, 1), LUA_TNUMBER) << name;
        const double v = lua_tonumber(L, 1);
        // Any number other than 0 or 1 fails here rather than passing as false.
        EXPECT_TRUE(v == 0 || v == 1) << name << ": " << v;
        return v == 1;
    }
};

TEST_F(Input, IsKeyDownReadsTheKeyTables) {
    uint8_t *keys = d->os.keyStates;
    // The raw table sits in the same array, CX_KEY_STATE_COUNT entries after the normal one.
    uint8_t *raw = d->os.keyStates + CX_KEY_STATE_COUNT;
    // "any" in either case asks whether any key is down; with a raw argument of 1 it looks at the
    // raw table, which is still empty here.
    EXPECT_FALSE(Down("any"));
    keys['a'] = 1;
    EXPECT_TRUE(Down("a"));
    EXPECT_FALSE(Down("A")) << "a and A are different keys";
    EXPECT_TRUE(Down("ANY"));
    EXPECT_FALSE(Down("any", 1));
    raw[275] = 1;
    // Esc is down only in the raw table, so the normal lookup says no.
    EXPECT_FALSE(Down("esc"));
    EXPECT_TRUE(Down("esc", 1));
    // Modifiers: the normal table answers from the qualifiers only.
    keys[306] = 1;
    d->os.qualifiers = 0x80000000u;
    // keys[306] is set, yet LSHIFT reads false until the qualifiers carry the left-shift bit
    // 0x00010000.
    EXPECT_FALSE(Down("LSHIFT"));
    d->os.qualifiers = 0x80010000u;
    EXPECT_TRUE(Down("LSHIFT"));
    EXPECT_FALSE(Down("LSHIFT", 1));
    raw[306] = 1;
    EXPECT_TRUE(Down("LSHIFT", 1));
    // ResetKeyStates clears both tables: "a" and raw "any" are false afterwards.
    ASSERT_EQ(Call("ResetKeyStates"), 0);
    EXPECT_FALSE(Down("a"));
    EXPECT_FALSE(Down("any", 1));
    // Names that are no keys.
    for (const char *bad : {"nokey", " ", "", "\xC3\xA9"}) EXPECT_EQ(KeyDown(bad), ERR_WRONGUSAGE) << bad;
    // A non-string argument gives ERR_STREXPECTED, not ERR_WRONGUSAGE.
    EXPECT_EQ(Call("IsKeyDown", [&] { lua_newtable(L); }), ERR_STREXPECTED);
    EXPECT_EQ(Call("WaitKeyDown", [&] { lua_pushstring(L, "nokey"); }), ERR_WRONGUSAGE);
}

TEST_F(Input, RawKeyEventsCarryModifiers) {
    ASSERT_EQ(Install({"onrawkeydown", "onkeyup"}), 0);
    d->os.qualifiers = 0x80410000u;
    // Code 306 reaches onrawkeydown as "LSHIFT", and "modifiers" is 17 from the qualifiers set
    // above: 1 for left shift plus 16 for left control.
    PostEvent(d, 29, 1, 0, 306, nullptr);
    EXPECT_EQ(CheckAction(), "OnRawKeyDown");
    EXPECT_EQ(Last("key"), "LSHIFT");
    EXPECT_EQ(Last("modifiers"), "17");
    // A code that is no Unicode scalar value gives an empty, valid text.
    PostEvent(d, 3, 0, 0, 0xDFFF, nullptr);
    EXPECT_EQ(CheckAction(), "OnKeyUp");
    EXPECT_EQ(Last("key"), "");
}

TEST_F(Input, PlatformWithoutPortsOrKeyboard) {
    EXPECT_EQ(Call("ShowKeyboard"), ERR_UNSUPPORTEDFEAT);
    EXPECT_EQ(Call("HideKeyboard"), ERR_UNSUPPORTEDFEAT);
    // A valid port name gives ERR_CREATEPORT; a 128-character name gives ERR_WRONGUSAGE instead.
    EXPECT_EQ(Call("CreatePort", [&] { lua_pushstring(L, "myport"); }), ERR_CREATEPORT);
    EXPECT_EQ(Call("CreatePort", [&] { lua_pushstring(L, std::string(128, 'p').c_str()); }), ERR_WRONGUSAGE);
    EXPECT_EQ(Call("SendMessage",
                   [&] {
                       lua_pushstring(L, "other");
                       lua_pushstring(L, "QUIT");
                       lua_pushnumber(L, 3);
                   }),
              ERR_FINDPORT);
    // After ERR_FINDPORT the error detail names the port that was not found.
    EXPECT_EQ(Detail(), "other");
    for (const char *bad : {"", "two words"})
        EXPECT_EQ(Call("SendMessage",
                       [&] {
                           lua_pushstring(L, "other");
                           lua_pushstring(L, bad);
                       }),
                  ERR_WRONGUSAGE)
            << bad;
}

// The back-end reads a press and its release in one pump turn (the turn
// hook plays that part, one step per turn): the wait must end on it, and
// not on another button or key before it. A wait that missed its tap would
// block for good: when the steps run out the hook presses and releases on
// two turns, which any wait takes, and the miss is counted.
struct TapCase {
    // watched makes the input the wait is for; other makes a different input that must not end it.
    const char *command;
    const char *key; // WaitKeyDown's arguments
    int raw;
    std::function<void(cxOsDisplay *, bool)> watched, other;
};

// The turn hook takes one step per pump turn, in order.
std::deque<std::function<void()>> g_steps;
bool g_missed;

TEST_F(Input, WaitsTakeAPressReleasedWithinOneTurn) {
    auto button = [](int b) { return [b](cxOsDisplay *os, bool down) { OsNoteMouseButton(os, b, down); }; };
    auto key = [](uint32_t code, int raw) {
        return [code, raw](cxOsDisplay *os, bool down) { OsNoteKeyState(os, code, raw, down); };
    };
    // Left shift as the X11 back-end reports it: a raw key and a qualifier.
    auto shift = [](cxOsDisplay *os, bool down) {
        // The raw table entry and the qualifier bit change together, as one key event would change
        // them.
        OsNoteKeyState(os, 306, 1, down);
        os->qualifiers = down ? 0x80010000u : 0x80000000u;
    };
    const TapCase cases[] = {
        {"WaitLeftMouse", nullptr, 0, button(0), button(1)},
        {"WaitRightMouse", nullptr, 0, button(1), button(2)},
        {"WaitMidMouse", nullptr, 0, button(2), button(0)},
        {"WaitKeyDown", "a", 0, key('a', 0), key('b', 0)},
        {"WaitKeyDown", "esc", 1, key(275, 1), key(275, 0)},
        {"WaitKeyDown", "any", 0, key('x', 0), key(275, 1)},
        {"WaitKeyDown", "any", 1, key(275, 1), key('x', 0)},
        {"WaitKeyDown", "LSHIFT", 0, shift, key(307, 1)},
    };
    // After each step, OsSetEventsPending(1) makes the next turn come at once, so the steps run
    // back to back.
    SetPumpTurnHookForTests([](lua_State *) {
        if (g_steps.empty()) return;
        std::function<void()> step = std::move(g_steps.front());
        g_steps.pop_front();
        step();
        OsSetEventsPending(1);  // input left for the next turn: it comes at once
    });
    for (const TapCase &c : cases) {
        const std::string what = std::string(c.command) + (c.key ? std::string(" ") + c.key : "") +
                                 (c.raw ? " raw" : "");
        cxOsDisplay *os = &d->os;
        auto tap = [os](const std::function<void(cxOsDisplay *, bool)> &set) {
            return [os, set] {
                set(os, true);
                set(os, false);
            };
        };
        g_missed = false;
        // The steps are: the other tap, the watched tap, then the watched press and its release on
        // separate turns as a fallback. If the wait ends on the watched tap, two steps remain. If
        // it misses that tap, the fallback runs, sets g_missed and uses up every step. If the
        // other tap ends it, three remain.
        g_steps = {tap(c.other), tap(c.watched), [os, &c] {
                       g_missed = true;
                       c.watched(os, true);
                   },
                   [os, &c] { c.watched(os, false); }};
        // Pending input makes the wait's first turn run without blocking.
        OsSetEventsPending(1);
        const int err = Call(c.command, [&] {
            if (c.key) lua_pushstring(L, c.key);
            if (c.raw) lua_pushnumber(L, 1);
        });
        EXPECT_EQ(err, 0) << what;
        EXPECT_FALSE(g_missed) << what << ": the quick press was missed";
        EXPECT_EQ(g_steps.size(), g_missed ? 0u : 2u) << what << ": ended by another input";
        // Cleared so that leftovers cannot reach the next case.
        g_steps.clear();
    }
    SetPumpTurnHookForTests(nullptr);
}

// The joystick device paths are pointed into a fresh temporary directory, so only files the test
// makes there count as joysticks.
class Joysticks : public Events {
protected:
    std::string dir;
    int writer = -1;
    void SetUp() override {
        Events::SetUp();
        char tmpl[] = "/tmp/cxjoyXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        OsSetJoystickPatterns((dir + "/js%d").c_str(), (dir + "/none%d").c_str());
    }
    void TearDown() override {
        if (writer >= 0) close(writer);
        OsSetJoystickPatterns(nullptr, nullptr);
        unlink((dir + "/js0").c_str());
        rmdir(dir.c_str());
        Events::TearDown();
    }
    void Send(uint8_t type, uint8_t number, int16_t value) {
        // One js_event record is {time 0, value, type, number}; the write must take it whole.
        js_event e{0, value, type, number};
        ASSERT_EQ(write(writer, &e, sizeof e), ssize_t(sizeof e));
    }
    double Number(const char *command, std::initializer_list<double> args, int *err) {
        *err = Cmd(command, args);
        // Gives -1 when the command fails, with the error in *err.
        return *err ? -1 : lua_tonumber(L, 1);
    }
};

// No file exists under the pattern, so the count is 0, and JoyDir and JoyFire give ERR_NOJOYATPORT
// for port 1 and for -3.
TEST_F(Joysticks, NoJoystickAtThePort) {
    int err = 0;
    EXPECT_EQ(Number("CountJoysticks", {}, &err), 0);
    EXPECT_EQ(Number("JoyDir", {1}, &err), -1);
    EXPECT_EQ(err, ERR_NOJOYATPORT);
    Number("JoyFire", {1}, &err);
    EXPECT_EQ(err, ERR_NOJOYATPORT);
    Number("JoyDir", {-3}, &err);
    EXPECT_EQ(err, ERR_NOJOYATPORT);
}

// A FIFO stands in for the device: it delivers joystick event records.
TEST_F(Joysticks, DirectionsAndButtonsFromTheDevice) {
    const std::string dev = dir + "/js0";
    ASSERT_EQ(mkfifo(dev.c_str(), 0600), 0);
    int err = 0;
    // The FIFO already exists, so port 1 counts before anything has been written to it.
    EXPECT_EQ(Number("CountJoysticks", {}, &err), 1);
    // Per POSIX, a non-blocking open of a FIFO for writing fails unless a reader already has it
    // open, so this open can only succeed once the player holds the read end.
    writer = open(dev.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(Number("JoyDir", {1}, &err), 8) << "centred";
    struct Case {
        int16_t x, y;
        double dir;
    } cases[] = {{0, -32767, 0}, {32767, -32767, 1}, {32767, 0, 2}, {32767, 32767, 3}, {0, 32767, 4},
                 {-32767, 32767, 5}, {-32767, 0, 6}, {-32767, -32767, 7}, {100, -100, 8}};
    for (const Case &c : cases) {
        Send(JS_EVENT_AXIS, 0, c.x);
        Send(JS_EVENT_AXIS, 1, c.y);
        EXPECT_EQ(Number("JoyDir", {1}, &err), c.dir) << c.x << "," << c.y;
    }
    // A button record flagged as initial state still sets the button. So device buttons 0 and 2
    // are down: JoyFire's buttons 1 and 3 read 1, button 2 reads 0, and button 0 gives the mask 1
    // + 4 = 5.
    Send(JS_EVENT_BUTTON | JS_EVENT_INIT, 0, 1);
    Send(JS_EVENT_BUTTON, 2, 1);
    EXPECT_EQ(Number("JoyFire", {1}, &err), 1);
    EXPECT_EQ(Number("JoyFire", {1, 2}, &err), 0);
    EXPECT_EQ(Number("JoyFire", {1, 3}, &err), 1);
    EXPECT_EQ(Number("JoyFire", {1, 0}, &err), 5) << "button 0: the whole mask";
    // Button 33 is out of range and gives ERR_WRONGUSAGE; port 2 has no js1 file and gives
    // ERR_NOJOYATPORT.
    Number("JoyFire", {1, 33}, &err);
    EXPECT_EQ(err, ERR_WRONGUSAGE);
    Number("JoyDir", {2}, &err);
    EXPECT_EQ(err, ERR_NOJOYATPORT);
}

}  // namespace
