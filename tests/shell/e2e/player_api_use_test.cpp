// The plug-in API's slots as an author uses them after reading the header,
// in the real player: cxp/apiuse_plugin.c, built from the public headers
// alone as a display adapter without windows with requester and file
// adapters ("apiadp") and as a plain library ("apiplain"), says on
// standard output what each slot answered while the applet drives it.
// Each run holds one concern, so that a player that crashes on one fault
// does not hide the others.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"
#include "tools/sound-writer/sound_writer.h"

namespace fs = std::filesystem;

namespace {

// A number "#n" or a string "\"text\"" into register reg.
std::string Load(int reg, const std::string &value) {
    return "        LOADK " + std::to_string(reg) + " " + value + "\n";
}

// module.command(args...) with the function in register 10; results land
// there.
std::string Lib(const std::string &module, const std::string &command, const std::vector<std::string> &args = {},
                int results = 0) {
    std::string s = "        GETGLOBAL 10 \"" + module + "\"\n        GETTABLE 10 10 \"" + command + "\"\n";
    for (size_t i = 0; i < args.size(); i++) s += Load(11 + int(i), args[i]);
    return s + "        CALL 10 " + std::to_string(args.size() + 1) + " " + std::to_string(results + 1) + "\n";
}

std::string Adp(const std::string &command, const std::vector<std::string> &args = {}) {
    return Lib("apiadp", command, args);
}

std::string Quote(const std::string &text) { return "\"" + text + "\""; }

// apiadp.say(register) from inside a handler (registers 10 and 11 free).
std::string SayRegister(const std::string &value) {
    return "        GETGLOBAL 10 \"apiadp\"\n        GETTABLE 10 10 \"say\"\n        " + value +
           "\n        CALL 10 2 1\n";
}

const char *kOpenDisplay = R"(
        GETGLOBAL 0 "createdisplay"
        LOADK 1 #1
        NEWTABLE 2 0 0
        SETTABLE 2 "width" #64
        SETTABLE 2 "height" #48
        CALL 0 3 1
        GETGLOBAL 0 "opendisplay"
        LOADK 1 #1
        CALL 0 2 1
)";

// A wait that a handler ends; the watchdog interval (every 20 s) ends it
// too when no handler runs, saying so.
const char *kWait = "        GETGLOBAL 0 \"waitevent\"\n        CALL 0 1 1\n";
const char *kWatchdog = R"(
        GETGLOBAL 0 "setinterval"
        LOADK 1 #99
        CLOSURE 2 watchdog
        LOADK 3 #20000
        CALL 0 4 1
)";
std::string WatchdogFunction() {
    return ".function watchdog\n.params 1\n" + SayRegister("LOADK 11 \"watchdog\"") + "        RETURN 0 1\n.end\n";
}

std::string Install(const std::string &field, int reg) {
    return "        GETGLOBAL 0 \"installeventhandler\"\n        NEWTABLE 1 0 0\n        SETTABLE 1 \"" + field +
           "\" " + std::to_string(reg) + "\n        CALL 0 2 1\n";
}

class ApiUse : public ::testing::Test {
protected:
    cxtest::TempDir dir_;

    // Runs the applet with apiadp (and apiplain with both) beside the player.
    cxe2e::RunResult Run(const std::string &applet, bool both = false) {
        fs::copy_file(cxe2e::PlayerPath(), dir_.Path("player"));
        fs::create_directory(dir_.Path("Plugins"));
        fs::copy_file(CX_TEST_APIADP_CXP, dir_.Path("Plugins/apiadp.cxp"));
        if (both) fs::copy_file(CX_TEST_APIPLAIN_CXP, dir_.Path("Plugins/apiplain.cxp"));
        cxe2e::WriteApplet(dir_.Path("use.cxa"), ".source \"=use.cxs\"\n" + applet + "        RETURN 0 1\n");
        cxe2e::RunOptions options;
        options.program = dir_.Path("player");
        return cxe2e::RunPlayer({dir_.Path("use.cxa"), "-QUIET"}, options);
    }
};

#define EXPECT_RAN(r, said)                                                                                      \
    do {                                                                                                         \
        EXPECT_EQ((r).signal, 0) << (r).out << (r).err;                                                          \
        EXPECT_EQ((r).status, 0) << (r).out << (r).err;                                                          \
        EXPECT_EQ((r).out, said) << (r).err;                                                                     \
    } while (0)

// Each tag's data is where its answer goes. Data that cannot take it (a
// preset value read as an address, null, misaligned, read-only) fails the
// call with CX_DISPLAYATTR_WRONGUSE and writes nothing, where a preset
// value crashed the player. A display record names the display as its
// window handle does.
TEST_F(ApiUse, DisplayAttributesRefuseDataThatCannotTakeTheirAnswers) {
    std::string s = kOpenDisplay;
    for (int which = 0; which <= 7; which++) s += Adp("attrtags", {"#" + std::to_string(which)});
    const cxe2e::RunResult r = Run(s);
    EXPECT_RAN(r,
               "attr 0 3 64 48 1\n"
               "attr 1 -1055 -7 -7 -1\n"
               "attr 2 -1055 -7 -7 -1\n"
               "attr 3 -1055 -7 -7 -1\n"
               "attr 4 -1055 -7 -7 -1\n"
               "attr 5 -1055 -7 -7 -1\n"
               "attr 6 1 64 -7 -1\n"
               "attr 7 1 64 -7 -1\n");
}

// A font is closed only against an open of the plug-in that closes it: a
// second close, or another plug-in's, does nothing (they freed the font,
// and the next close freed it again). The font a plug-in leaves open is
// closed for it before the font engines stop, and its own close in
// ClosePlugin after that does nothing.
TEST_F(ApiUse, FontsCloseOnlyForThePluginThatOpenedThem) {
    std::string s;
    s += Lib("apiadp", "openfont", {Quote("Bitstream Vera Sans"), "#16", "#4"}, 1) + "        SETGLOBAL 10 \"f\"\n";
    for (const char *closer : {"apiplain", "apiadp", "apiadp", "apiplain"})
        s += "        GETGLOBAL 10 \"" + std::string(closer) +
             "\"\n        GETTABLE 10 10 \"closefont\"\n        GETGLOBAL 11 \"f\"\n        CALL 10 2 1\n";
    // The built-in topaz font is one handle for every open.
    s += Lib("apiadp", "openfont", {Quote("topaz"), "#8", "#0"}, 1) + "        SETGLOBAL 10 \"t\"\n";
    for (int i = 0; i < 3; i++)
        s += "        GETGLOBAL 10 \"apiadp\"\n        GETTABLE 10 10 \"closefont\"\n        GETGLOBAL 11 \"t\"\n"
             "        CALL 10 2 1\n";
    s += Adp("fontsleftopen") + Adp("say", {Quote("fonts done")});
    const cxe2e::RunResult r = Run(s, true);
    EXPECT_RAN(r, "openfont 0\nclosefont\nclosefont\nclosefont\nclosefont\nopenfont 0\nclosefont\nclosefont\n"
                  "closefont\nkept 0\nfonts done\n");
}

// ReadWholeFile fails with the read's error (1009) when the adapter's read
// does, as FileToString does, where it answered 0 with nothing read.
TEST_F(ApiUse, ReadWholeFileAnswersTheReadsError) {
    const cxe2e::RunResult r =
        Run(Adp("readwhole", {Quote("apiadp:liar")}) + Adp("readwhole", {Quote("apiadp:good")}));
    EXPECT_RAN(r, "whole 1009 0 (null)\nwhole 0 5 hello\n");
}

// Mode 1 tells the requester adapter that several files are asked for; an
// answer it did not say is a list is read as the one name it is, not past
// its end (the adapter's buffer still holds an older name behind it).
TEST_F(ApiUse, SeveralFilesAreAskedForAndOnlyAListIsReadAsOne) {
    const cxe2e::RunResult r = Run(Adp("filerequest", {"#1", "#0"}) + Adp("filerequest", {"#1", "#1"}) +
                                   Adp("filerequest", {"#0", "#1"}));
    EXPECT_RAN(r,
               "asked several\nfiles 0 1 1 /data/ one.txt\n"
               "asked several\nfiles 0 2 1 /data/ a.txt|b.txt\n"
               "asked one\nfiles 0 1 1 /data/ one.txt\n");
}

// GetBitMapAttr answers for the handles of AllocBitMap and GetBrushBitmaps,
// where it read them as stores (the kind as the width, 0 as the height).
TEST_F(ApiUse, BitmapAttributesAnswerForHandles) {
    std::string s = kOpenDisplay;
    s += "        GETGLOBAL 0 \"createbrush\"\n        LOADK 1 #1\n        LOADK 2 #11\n        LOADK 3 #6\n"
         "        CALL 0 4 1\n";
    s += Adp("bitmapattrs", {"#1"});
    const cxe2e::RunResult r = Run(s);
    EXPECT_RAN(r, "bitmap 0 7 5\nbitmap 1 3 2\nbitmap 2 9 4\nbrush 11 6 11 6 -1\n");
}

// What the slots must refuse, as their neighbours refuse it: WrapImage and
// CreateBrushFromARGB without pixels or with sizes below 1 (or too large),
// ByteToCharOffset beyond the string's end, ScalePixelsAlloc whose size
// product overflows, OpenSoundStream without a format record.
TEST_F(ApiUse, SlotsRefuseWhatTheirNeighboursRefuse) {
    const std::string sound = dir_.Path("tone.wav");
    ASSERT_TRUE(cxsound::WriteFile(sound, cxsound::Wave16(cxsound::Sine16(800, 440, 8000, 0.5, 1), 1, 8000)));
    const cxe2e::RunResult r = Run(Adp("refusals", {Quote(sound)}));
    EXPECT_RAN(r,
               "wrapimage 0 0 0 0\n"
               "createbrush 1055 1218 1218\n"
               "bytetochar 2 2\n"
               "scalealloc 0\n"
               "opensoundstream 0\n");
}

// A picture without alpha gives opaque pixels, as GetBrushARGB gives them,
// where every top byte was 0.
TEST_F(ApiUse, LoadImageGivesOpaquePicturesOpaquePixels) {
    std::string s = kOpenDisplay;
    for (const char *file : {CX_TEST_OPAQUE_PNG, CX_TEST_OPAQUE_JPEG}) {
        s += "        GETGLOBAL 0 \"loadbrush\"\n        LOADK 1 #2\n        LOADK 2 " + Quote(file) +
             "\n        CALL 0 3 1\n";
        s += Adp("loadopaque", {Quote(file), "#2"});
    }
    const cxe2e::RunResult r = Run(s);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("alpha 0"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("loadimage 0 17x9 alpha 255-255 brush 255\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("alpha 255-255 brush 255\n", r.out.find('\n') + 1), std::string::npos) << r.out;
}

// Input a plug-in posts through a listener reaches the script's handlers:
// a close request its CloseWindow handler (where it reached no handler),
// dropped files OnDropFile with the names, a menu selection posted on the
// display record OnMenuSelect; an event type registered with the header's
// hooks record reaches its handler with the pushed arguments.
TEST_F(ApiUse, ListenerInputAndPluginEventsReachTheHandlers) {
    std::string s = WatchdogFunction();
    s += ".function onclose\n.params 1\n" + SayRegister("LOADK 11 \"closewindow\"") + "        RETURN 0 1\n.end\n";
    s += ".function ondrop\n.params 1\n" + SayRegister("GETTABLE 11 0 \"numdropfiles\"") +
         SayRegister("GETTABLE 11 0 \"x\"") + "        GETTABLE 5 0 \"dropfiles\"\n" + SayRegister("GETTABLE 11 5 #0") +
         SayRegister("GETTABLE 11 5 #1") + "        RETURN 0 1\n.end\n";
    s += ".function onmenu\n.params 1\n" + SayRegister("GETTABLE 11 0 \"item\"") + "        RETURN 0 1\n.end\n";
    s += ".function onevent\n.params 2\n" + SayRegister("MOVE 11 0") + SayRegister("MOVE 11 1") +
         "        RETURN 0 1\n.end\n";
    s += kOpenDisplay;
    s += kWatchdog;
    s += "        CLOSURE 2 onclose\n" + Install("closewindow", 2);
    s += "        CLOSURE 2 ondrop\n" + Install("ondropfile", 2);
    s += "        CLOSURE 2 onmenu\n" + Install("onmenuselect", 2);
    s += Adp("postlistener", {"#0", "#5", "#6", "#0"}) + kWait;
    s += Adp("postlistener", {"#7", "#3", "#4", "#0"}) + kWait;
    s += Adp("postmenu", {Quote("Save as")}) + kWait;
    s += Adp("eventtype");
    s += "        CLOSURE 2 onevent\n" + Install("apiadpevent", 2);
    s += Adp("eventtype") + kWait;
    s += Adp("objectkinds");
    const cxe2e::RunResult r = Run(s);
    EXPECT_RAN(r,
               "closewindow\n"
               "2\n3\n/data/one\n/data/two\n"
               "postmenu 0\nSave as\n"
               "eventtype 1\n"
               "findeventtype 1 1\npostevent 0\nposted\n1\nafter\nfree posted\n"
               "objectkinds 0 display 0 1\n");
}

}  // namespace
