// Truth values in the real player: a script's True is the number 1, so
// every command that answers yes or no answers 1 or 0. One table, run the
// way a script runs it: the result is compared with True and with False,
// ordered against False and used in arithmetic, in every library that has
// such commands. Sound plays through alsa-lib's file PCM or through no
// device at all; keys are typed into the player's window on an X server of
// the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "media/avi/avi_writer.h"
#include "tests/media/sound/sound_fixture.h"
#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/e2e/private_x_server.h"
#include "tests/shell/test_files.h"
#include "tools/cdxl-writer/cdxl_writer.h"

// Last: X11's macros (None, Status, ...) would clash with the headers above.
#include "tests/shell/e2e/window_grab.h"
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

constexpr const char *kTitle = "Truth values e2e";

// A step of the applet: code that prepares the next checks, or a check of
// one command's first result against its expected truth value.
struct Step {
    std::string code;   // leaves the result in register 0 when it is a check
    std::string label;  // empty for preparing code
    int want = 0;
};

std::string Quote(const std::string &s) { return "\"" + s + "\""; }

// A call of the command with constant arguments (numbers as "#n", strings
// quoted); its first result, if any, in register 0.
std::string CallCode(const std::string &command, const std::vector<std::string> &args) {
    std::string code = "        GETGLOBAL 0 \"" + command + "\"\n";
    for (size_t i = 0; i < args.size(); ++i) code += "        LOADK " + std::to_string(i + 1) + " " + args[i] + "\n";
    code += "        CALL 0 " + std::to_string(args.size() + 1) + " 2\n";
    return code;
}

Step Prepare(const std::string &command, const std::vector<std::string> &args) {
    return {CallCode(command, args), "", 0};
}

Step Check(const std::string &label, int want, const std::string &command, const std::vector<std::string> &args) {
    return {CallCode(command, args), label, want};
}

// Register 0 against True and False as "If r = True", "If r = False" and
// "If r > False" compile (a test and a jump, its outcome loaded as a number),
// then r + 1; one line of the five goes to the results file after every
// check, so that a run that fails half-way still shows the checks before.
std::string CheckCode(int n, const std::string &label, const std::string &results) {
    const std::string k = std::to_string(n);
    auto compare = [&](const char *op, int reg, const char *b, const char *c) {
        const std::string r = std::to_string(reg), yes = "yes" + k + "_" + r;
        return std::string("        ") + op + " 1 " + b + " " + c + "\n        JMP " + yes + "\n        LOADBOOL " + r +
               " 0 1\n" + yes + ":  LOADBOOL " + r + " 1 0\n";
    };
    return compare("EQ", 1, "0", "#1") + compare("EQ", 2, "0", "#0") + compare("LT", 3, "#0", "0") +
           "        ADD 4 0 #1\n"
           "        GETGLOBAL 5 \"results\"\n"
           "        LOADK 6 " + Quote(label + " ") + "\n"
           "        MOVE 7 1\n        LOADK 8 \" \"\n        MOVE 9 2\n        LOADK 10 \" \"\n"
           "        MOVE 11 3\n        LOADK 12 \" \"\n        MOVE 13 4\n        LOADK 14 \"\\n\"\n"
           "        CONCAT 5 5 14\n"
           "        SETGLOBAL 5 \"results\"\n"
           "        GETGLOBAL 6 \"stringtofile\"\n"
           "        MOVE 7 5\n"
           "        LOADK 8 " + Quote(results) + "\n"
           "        CALL 6 3 1\n";
}

// The line a check of a result v writes: v = True, v = False, v > False,
// v + 1.
std::string Expected(const std::string &label, int v) {
    return label + " " + std::to_string(v) + " " + std::to_string(1 - v) + " " + std::to_string(v) + " " +
           std::to_string(v + 1);
}

std::string Applet(const std::vector<Step> &steps, const std::string &results) {
    std::string code = ".source \"=truth.cxs\"\n        LOADK 0 \"\"\n        SETGLOBAL 0 \"results\"\n";
    int n = 0;
    for (const Step &s : steps) {
        if (s.label.empty()) {
            code += s.code;
            continue;
        }
        ++n;
        code += ".line " + std::to_string(n) + "\n" + s.code + CheckCode(n, s.label, results);
    }
    return code + "        RETURN 0 1\n";
}

std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

class TruthValues : public ::testing::Test {
protected:
    cxtest::TempDir dir;
    std::string tone, text, empty, avi, cdxl, results;

    void SetUp() override {
        soundtest::PcmFolder();  // ALSA_CONFIG_PATH for the player too
        tone = dir.Path("tone.wav");
        // Long enough to be still playing when it is asked about.
        ASSERT_TRUE(cxsound::WriteFile(tone, cxsound::Wave16(cxsound::Sine16(8000 * 30, 440, 8000, 0.2, 1), 1, 8000)));
        text = dir.Path("note.txt");
        cxtest::WriteText(text, "neither sound nor picture\n");
        empty = dir.Path("empty.txt");
        cxtest::WriteText(empty, "");
        avi = dir.Path("clip.avi");
        cxAviWriter *a = nullptr;
        ASSERT_EQ(BeginAviWriter(avi.c_str(), 25, 0, 16, 16, 90, 0, 0, "", "", &a), 0);
        for (uint32_t colour : {0xFF102030u, 0xFF405060u}) {
            std::vector<uint32_t> px(16 * 16, colour);
            ASSERT_EQ(WriteAviFrameARGB(a, px.data(), 16), 0);
        }
        ASSERT_EQ(FinishAviWriter(a), 0);
        cdxl = dir.Path("clip.cdxl");
        cxtool::CdxlClip clip;
        clip.frames.assign(2, std::vector<uint32_t>(size_t(clip.width) * clip.height, 0x204060));
        ASSERT_TRUE(cxtool::WriteCdxl(cdxl, clip));
        results = dir.Path("results.txt");
    }

    // Runs the applet of the steps and compares the results file with the
    // checks' expected lines.
    void RunAndCompare(const std::vector<Step> &steps, const std::vector<std::string> &args,
                       const cxe2e::RunOptions &options) {
        cxe2e::WriteApplet(dir.Path("truth.cxa"), Applet(steps, results));
        std::vector<std::string> full = {dir.Path("truth.cxa")};
        full.insert(full.end(), args.begin(), args.end());
        const cxe2e::RunResult r = cxe2e::RunPlayer(full, options);
        std::vector<std::string> want;
        for (const Step &s : steps)
            if (!s.label.empty()) want.push_back(Expected(s.label, s.want));
        const cxtest::Bytes bytes = cxtest::ReadBytes(results);
        const std::vector<std::string> got = Lines(std::string(bytes.begin(), bytes.end()));
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_FALSE(r.timedOut);
        // Line by line, so that a wrong row names itself.
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_EQ(i < got.size() ? got[i] : "(no line)", want[i]) << "check " << i + 1;
        EXPECT_EQ(got.size(), want.size());
    }
};

// Files, collisions, layers, sound on a device and keys: each command's
// true and false answers.
TEST_F(TruthValues, EveryYesOrNoAnswerIsTheNumberOneOrZero) {
    cxe2e::PrivateXServer server;
    if (server.display().empty()) GTEST_SKIP() << "no Xvfb";
    Display *dpy = XOpenDisplay(server.display().c_str());
    ASSERT_NE(dpy, nullptr);
    // A key held down stays down: no repeated releases in between.
    XAutoRepeatOff(dpy);
    XSync(dpy, False);

    const std::string missing = Quote(dir.Path("missing.wav"));
    std::vector<Step> steps = {
        // dos
        Check("Exists(file)", 1, "exists", {Quote(tone)}),
        Check("Exists(missing)", 0, "exists", {missing}),
        Prepare("openfile", {"#1", Quote(empty)}),
        Prepare("openfile", {"#2", Quote(text)}),
        Check("Eof(empty file)", 1, "eof", {"#1"}),
        Check("Eof(unread file)", 0, "eof", {"#2"}),
        // anims and videos
        Check("IsAnim(avi)", 1, "isanim", {Quote(avi)}),
        Check("IsAnim(text)", 0, "isanim", {Quote(text)}),
        Check("IsVideo(cdxl)", 1, "isvideo", {Quote(cdxl)}),
        Check("IsVideo(text)", 0, "isvideo", {Quote(text)}),
        // layers
        Check("Collision(BOX, overlapping)", 1, "collision", {"#14", "#0", "#0", "#10", "#10", "#5", "#5", "#10", "#10"}),
        Check("Collision(BOX, apart)", 0, "collision", {"#14", "#0", "#0", "#10", "#10", "#20", "#20", "#10", "#10"}),
        {"        GETGLOBAL 0 \"createdisplay\"\n"
         "        LOADK 1 #1\n"
         "        NEWTABLE 2 0 0\n"
         "        SETTABLE 2 \"width\" #160\n"
         "        SETTABLE 2 \"height\" #120\n"
         "        SETTABLE 2 \"x\" #0\n"
         "        SETTABLE 2 \"y\" #0\n"
         "        SETTABLE 2 \"title\" " + Quote(kTitle) + "\n"
         "        CALL 0 3 1\n",
         "", 0},
        Prepare("opendisplay", {"#1"}),
        Prepare("enablelayers", {}),
        Prepare("box", {"#10", "#10", "#20", "#20", "#16711680"}),
        Prepare("setlayername", {"#1", "\"square\""}),
        Check("LayerExists(named)", 1, "layerexists", {"\"square\""}),
        Check("LayerExists(unknown)", 0, "layerexists", {"\"circle\""}),
        // sound
        Check("IsSample(wave)", 1, "issample", {Quote(tone)}),
        Check("IsSample(text)", 0, "issample", {Quote(text)}),
        Check("IsMusic(wave)", 1, "ismusic", {Quote(tone)}),
        Check("IsModule(text)", 0, "ismodule", {Quote(text)}),
        Check("IsSound()", 1, "issound", {}),
        Prepare("loadsample", {"#1", Quote(tone)}),
        Prepare("openmusic", {"#2", Quote(tone)}),
        Check("IsSamplePlaying(loaded)", 0, "issampleplaying", {"#1"}),
        Check("IsMusicPlaying(opened)", 0, "ismusicplaying", {"#2"}),
        Check("IsChannelPlaying(free)", 0, "ischannelplaying", {"#1"}),
        Prepare("playsample", {"#1"}),
        Prepare("playmusic", {"#2"}),
        Check("IsSamplePlaying(playing)", 1, "issampleplaying", {"#1"}),
        Check("IsMusicPlaying(playing)", 1, "ismusicplaying", {"#2"}),
        Check("IsChannelPlaying(busy)", 1, "ischannelplaying", {"#1"}),
        Check("IsChannelPlaying(last, free)", 0, "ischannelplaying", {"#8"}),
        // keys
        Check("IsKeyDown(RIGHT) up", 0, "iskeydown", {"\"RIGHT\""}),
        // Tells the test to press the key, then turns the event pump until
        // the player has seen it (the test's time-out ends a run that never
        // does).
        {"        LOADK 21 \"ready\"\n" + cxe2e::ShowString(21) +
             "press:  GETGLOBAL 0 \"checkevent\"\n"
             "        CALL 0 1 1\n"
             "        GETGLOBAL 0 \"iskeydown\"\n"
             "        LOADK 1 \"RIGHT\"\n"
             "        CALL 0 2 2\n"
             "        TEST 0 0 0\n"
             "        JMP press\n",
         "", 0},
        Check("IsKeyDown(RIGHT) down", 1, "iskeydown", {"\"RIGHT\""}),
        Check("IsKeyDown(LEFT) up", 0, "iskeydown", {"\"LEFT\""}),
    };

    const std::string saved = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    setenv("DISPLAY", server.display().c_str(), 1);
    cxe2e::RunOptions options;
    options.withDisplay = true;
    options.timeoutSeconds = 120;
    options.waitFor = "ready";
    const KeyCode right = XKeysymToKeycode(dpy, XK_Right);
    options.onOutput = [&](pid_t) {
        if (Window w = cxe2e::WaitForWindow(dpy, kTitle)) {
            XWarpPointer(dpy, 0, w, 0, 0, 0, 0, 40, 40);
            XSetInputFocus(dpy, w, RevertToPointerRoot, CurrentTime);
            XSync(dpy, False);
        }
        usleep(200 * 1000);
        XTestFakeKeyEvent(dpy, right, True, 0);
        XSync(dpy, False);
    };
    RunAndCompare(steps, {"-AUDIODEVICE", "cxtest", "-QUIET", "-FORCEFLUSH"}, options);
    XTestFakeKeyEvent(dpy, right, False, 0);
    XCloseDisplay(dpy);
    if (saved.empty()) unsetenv("DISPLAY");
    else setenv("DISPLAY", saved.c_str(), 1);
}

// Without a sound device the sound commands still answer False, as the
// number 0.
TEST_F(TruthValues, WithoutASoundDeviceTheAnswersAreZero) {
    const std::vector<Step> steps = {
        Check("IsSound()", 0, "issound", {}),
        Prepare("loadsample", {"#1", Quote(tone)}),
        Prepare("playsample", {"#1"}),
        Check("IsSamplePlaying(1)", 0, "issampleplaying", {"#1"}),
        Check("IsChannelPlaying(1)", 0, "ischannelplaying", {"#1"}),
        Check("HaveFreeChannel()", 0, "havefreechannel", {}),
        Check("IsSample(wave)", 1, "issample", {Quote(tone)}),
    };
    RunAndCompare(steps, {"-AUDIODEVICE", "cx_no_such_device", "-QUIET"}, {});
}

}  // namespace
