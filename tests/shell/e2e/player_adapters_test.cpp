// File and directory adapter plug-ins through the real player: a plug-in
// built from the public header serves a small tree in memory ("adp:"
// names), and an applet reads and writes it through the file commands, the
// loaders (pictures, anims, sounds, fonts), the plug-in API's file roads and
// the folder commands.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"

namespace {

namespace fs = std::filesystem;
using cxe2e::RunPlayer;
using cxe2e::RunResult;

std::string ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A script written one call at a time: each call's function goes in
// register 10, its arguments after it, its results from 10 on. Arguments
// are cxasm operands ("\"text\"", "#5") or {key=value} tables of strings.
class Script {
public:
    explicit Script(const std::string &module) : module_(module) { text_ = ".source \"=adapters.cxs\"\n"; }

    Script &Call(const std::string &fn, const std::vector<std::string> &args, int results = 0) {
        Line();
        Emit("GETGLOBAL 10 \"" + fn + "\"");
        Args(args);
        Emit("CALL 10 " + std::to_string(args.size() + 1) + " " + std::to_string(results + 1));
        return *this;
    }
    Script &Plugin(const std::string &fn, const std::vector<std::string> &args, int results = 0) {
        Line();
        Emit("GETGLOBAL 10 \"" + module_ + "\"");
        Emit("GETTABLE 10 10 \"" + fn + "\"");
        Args(args);
        Emit("CALL 10 " + std::to_string(args.size() + 1) + " " + std::to_string(results + 1));
        return *this;
    }
    // Shows label followed by registers 10 .. 10 + count - 1, "/" between.
    Script &Say(const std::string &label, int count = 1) {
        Emit("MOVE 30 10");
        Emit("MOVE 31 11");
        Emit("LOADK 40 \"" + label + "=\"");
        int r = 41;
        for (int i = 0; i < count; i++) {
            if (i) Emit("LOADK " + std::to_string(r++) + " \"/\"");
            Emit("MOVE " + std::to_string(r++) + " " + std::to_string(30 + i));
        }
        Emit("CONCAT 40 40 " + std::to_string(r - 1));
        Emit("GETGLOBAL 39 \"" + module_ + "\"");
        Emit("GETTABLE 39 39 \"say\"");
        // say(text): function in 39, the text in 40.
        Emit("CALL 39 2 1");
        return *this;
    }
    // Lists directory object id with NextDirectoryEntry until it ends,
    // showing "label=name/<field>" for each entry.
    Script &List(int id, const std::string &label, const std::string &field = "type") {
        const std::string top = "l" + std::to_string(labels_++), done = "l" + std::to_string(labels_++);
        Line();
        text_ += top + ":\n";
        Emit("GETGLOBAL 10 \"nextdirectoryentry\"");
        Emit("LOADK 11 #" + std::to_string(id));
        Emit("CALL 10 2 2");
        Emit("EQ 1 10 nil");
        Emit("JMP " + done);
        Emit("GETTABLE 11 10 \"" + field + "\"");
        Emit("GETTABLE 10 10 \"name\"");
        Say(label, 2);
        Emit("JMP " + top);
        text_ += done + ":\n";
        return *this;
    }
    // One instruction as it stands.
    Script &Op(const std::string &op) {
        Emit(op);
        return *this;
    }
    std::string Text() const { return text_ + "        RETURN 0 1\n"; }

private:
    void Line() { text_ += ".line " + std::to_string(++line_) + "\n"; }
    void Emit(const std::string &op) { text_ += "        " + op + "\n"; }
    void Args(const std::vector<std::string> &args) {
        int r = 11;
        for (const std::string &a : args) {
            if (a.size() > 1 && a.front() == '{') {
                Emit("NEWTABLE " + std::to_string(r) + " 0 0");
                const std::string body = a.substr(1, a.size() - 2);
                const size_t eq = body.find('=');
                Emit("SETTABLE " + std::to_string(r) + " \"" + body.substr(0, eq) + "\" \"" + body.substr(eq + 1) +
                     "\"");
            } else {
                Emit("LOADK " + std::to_string(r) + " " + a);
            }
            r++;
        }
    }
    std::string module_;
    std::string text_;
    int line_ = 0;
    int labels_ = 0;
};

std::string Quote(const std::string &s) { return "\"" + s + "\""; }

// A RIFF WAVE file of a few 8-bit mono samples.
std::string TinyWave() {
    std::string w = "RIFF";
    auto le32 = [&](uint32_t v) {
        for (int i = 0; i < 4; i++) w += char((v >> (8 * i)) & 0xff);
    };
    auto le16 = [&](uint16_t v) {
        w += char(v & 0xff);
        w += char(v >> 8);
    };
    const std::string samples(64, char(0x80));
    le32(uint32_t(36 + samples.size()));
    w += "WAVEfmt ";
    le32(16);
    le16(1);
    le16(1);
    le32(8000);
    le32(8000);
    le16(1);
    le16(8);
    w += "data";
    le32(uint32_t(samples.size()));
    return w + samples;
}

class PlayerAdapters : public ::testing::Test {
protected:
    // A copy of the player with the plug-in beside it, seeded with a picture,
    // an anim, a font and a sound.
    void Install(const char *plugin, const std::string &file) {
        fs::copy_file(cxe2e::PlayerPath(), Path("player"));
        fs::create_directory(Path("Plugins"));
        fs::copy_file(plugin, Path("Plugins/" + file));
        fs::create_directory(Path("seed"));
        fs::copy_file(CX_TEST_PICTURE, Path("seed/pic.png"));
        fs::copy_file(CX_TEST_ANIM, Path("seed/anim.gif"));
        fs::copy_file(CX_TEST_FONT, Path("seed/vera.ttf"));
        std::ofstream(Path("seed/snd.wav"), std::ios::binary) << TinyWave();
        fs::create_directory(Path("work"));
        setenv("FILEADP_SEED", Path("seed").c_str(), 1);
        setenv("FILEADP_LOG", Path("calls.log").c_str(), 1);
    }
    // One more plug-in beside the first.
    void AddPlugin(const char *plugin, const std::string &file) { fs::copy_file(plugin, Path("Plugins/" + file)); }
    void TearDown() override {
        unsetenv("FILEADP_SEED");
        unsetenv("FILEADP_LOG");
    }
    RunResult Run(const Script &script) {
        cxe2e::WriteApplet(Path("adapters.cxa"), script.Text());
        cxe2e::RunOptions o;
        o.program = Path("player");
        o.workingDir = Path("work");
        return RunPlayer({Path("adapters.cxa"), "-QUIET", "-NOCHDIR"}, o);
    }
    std::string Path(const std::string &name) const { return dir_.Path(name); }
    std::string Log() const { return ReadAll(Path("calls.log")); }

    cxtest::TempDir dir_;
};

TEST_F(PlayerAdapters, FilesAreReadAndWrittenThroughTheAdapterOnEveryRoad) {
    Install(CX_TEST_FILEADP_CXP, "fileadp.cxp");
    Script s("fileadp");
    s.Call("openfile", {"#1", Quote("adp:hello"), "#1005", "{adapter=fileadp}"})
        .Call("readline", {"#1"}, 1).Say("openfile")
        .Call("fileattributes", {"#1"}, 1)
        .Op("GETTABLE 11 10 \"noseek\"").Op("GETTABLE 10 10 \"size\"").Say("open", 2)
        .Call("closefile", {"#1"})
        .Call("openfile", {"#2", Quote("adp:out.txt"), "#1006", "{adapter=fileadp}"})
        .Call("writeline", {"#2", Quote("written through")})
        .Call("closefile", {"#2"})
        .Call("filetostring", {Quote("adp:out.txt")}, 2).Say("written", 2)
        .Call("filetostring", {Quote("adp:hello")}, 1).Say("filetostring")
        .Call("md5", {Quote("adp:hello")}, 1).Say("md5")
        .Call("copyfile", {Quote("adp:hello"), Quote(Path("copies"))})
        .Call("loadbrush", {"#1", Quote("adp:pic.png")})
        .Call("loadanim", {"#1", Quote("adp:anim.gif")})
        .Call("openfont", {"#1", Quote("adp:vera.ttf"), "#14"})
        .Call("issample", {Quote("adp:snd.wav")}, 1).Say("issample")
        .Call("issample", {Quote("adp:missing.wav")}, 1).Say("missing")
        .Call("getfileattributes", {Quote("adp:hello")}, 1)
        .Op("GETTABLE 10 10 \"size\"").Say("size")
        .Plugin("apiread", {Quote("adp:hello")}, 2).Say("api", 2)
        .Plugin("fopenread", {Quote("adp:hello")}, 2).Say("fopen", 2)
        .Plugin("statsize", {Quote("adp:hello")}, 1).Say("stat");
    RunResult r = Run(s);
    ASSERT_EQ(r.status, 0) << r.out << r.err << Log();
    const std::string hello = "Hello from the adapter\n";
    EXPECT_NE(r.out.find("openfile=Hello from the adapter\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("open=23/0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("written=written through\n/16\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("filetostring=" + hello), std::string::npos) << r.out;
    // md5 of the 23 bytes of "adp:hello".
    EXPECT_NE(r.out.find("md5=d856658475e6bb689deb78915c7056de"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("issample=1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("missing=0\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("size=23\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("api=" + hello + "/fileadp\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("fopen=" + hello + "/23\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("stat=23\n"), std::string::npos) << r.out;
    // The copy is a file of the file system, named after the source's
    // file part; nothing "adp:" was made on disk.
    EXPECT_EQ(ReadAll(Path("copies/hello")), hello);
    EXPECT_FALSE(fs::exists(Path("work/adp:out.txt")));
    EXPECT_FALSE(fs::exists(Path("work/adp:hello")));
    const std::string log = Log();
    for (const char *call : {"FOpen adp:pic.png 1", "FOpen adp:anim.gif 1", "FOpen adp:snd.wav 1", "FOpen adp:vera.ttf 1",
                             "FOpen adp:out.txt 2"})
        EXPECT_NE(log.find(call), std::string::npos) << call << "\n" << log;
}

TEST_F(PlayerAdapters, AFolderIsListedThroughTheAdapterRewoundAndCopied) {
    Install(CX_TEST_FILEADP_CXP, "fileadp.cxp");
    Script s("fileadp");
    s.Call("opendirectory", {"#1", Quote("adp:dir"), "{adapter=fileadp}"})
        .List(1, "entry")
        .Call("rewinddirectory", {"#1"})
        .List(1, "again")
        .Call("countdirectoryentries", {"#1", "#2"}, 1).Say("count")
        .Call("closedirectory", {"#1"})
        .Call("copyfile", {Quote("adp:dir"), Quote(Path("tree"))});
    RunResult r = Run(s);
    ASSERT_EQ(r.status, 0) << r.out << r.err << Log();
    // The copied tree is one of the file system.
    EXPECT_EQ(ReadAll(Path("tree/a.txt")), "A");
    EXPECT_EQ(ReadAll(Path("tree/b.txt")), "BB");
    EXPECT_TRUE(fs::is_directory(Path("tree/sub")));
    for (const char *label : {"entry", "again"}) {
        for (const char *entry : {"=a.txt/0\n", "=b.txt/0\n", "=sub/1\n"}) {
            const std::string line = std::string(label) + entry;
            EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
        }
    }
    EXPECT_NE(r.out.find("count=3\n"), std::string::npos) << r.out;
    EXPECT_NE(Log().find("OpenDir adp:dir 1"), std::string::npos) << Log();
    EXPECT_NE(Log().find("CloseDir dir"), std::string::npos) << Log();
}

TEST_F(PlayerAdapters, AnAdapterThatCannotRewindOrSeekSaysSo) {
    Install(CX_TEST_DIRADP_CXP, "diradp.cxp");
    Script s("diradp");
    s.Call("openfile", {"#2", Quote("adp:hello"), "#1005", "{adapter=diradp}"})
        .Call("fileattributes", {"#2"}, 1)
        .Op("GETTABLE 10 10 \"noseek\"").Say("noseek")
        .Call("opendirectory", {"#1", Quote("adp:dir"), "{adapter=diradp}"})
        .List(1, "entry")
        .Call("rewinddirectory", {"#1"});
    RunResult r = Run(s);
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_NE(r.out.find("noseek=1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("entry=sub/1\n"), std::string::npos) << r.out;
    EXPECT_NE((r.out + r.err).find("Plugin doesn't support this feature!"), std::string::npos) << r.out << r.err;
}

// An adapter's read answers more than it was asked for, or less than -1:
// the read fails, whichever command reads. Taken at its word, the bytes it
// never wrote went into the script's strings, checksums and copies.
TEST_F(PlayerAdapters, AReadAnswerOutsideWhatWasAskedFailsTheRead) {
    Install(CX_TEST_FILEADP_CXP, "fileadp.cxp");
    AddPlugin(CX_TEST_LIAR_CXP, "liar.cxp");
    struct Case {
        const char *command;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"filetostring", {Quote("lie:over")}},
        {"md5", {Quote("lie:over")}},
        {"crc32", {Quote("lie:over")}},
        {"copyfile", {Quote("lie:over"), Quote(Path("copies"))}},
        {"filetostring", {Quote("lie:under")}},
        {"md5", {Quote("lie:under")}},
        {"filetostring", {Quote("lie:blind")}},
        {"crc32", {Quote("lie:blind")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args[0]);
        Script s("fileadp");
        s.Call(c.command, c.args, 1).Say("result");
        RunResult r = Run(s);
        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_NE(r.out.find("Could not read all characters from file!"), std::string::npos) << r.out << r.err;
        EXPECT_EQ(r.out.find("result="), std::string::npos) << r.out;
        EXPECT_FALSE(fs::exists(Path("copies/lie:over")));
    }
}

// Sizes below 0 from an adapter's Stat, FStat or folder entry are a failed
// examination: the name is not the adapter's, an open file's size is found
// by seeking, and the entry is left out of the listing.
TEST_F(PlayerAdapters, ANegativeSizeIsAFailedExamination) {
    Install(CX_TEST_FILEADP_CXP, "fileadp.cxp");
    AddPlugin(CX_TEST_LIAR_CXP, "liar.cxp");
    Script s("fileadp");
    s.Call("filesize", {Quote("lie:neg")}, 1).Say("filesize")
        .Call("getfileattributes", {Quote("lie:neg")}, 1)
        .Op("GETTABLE 10 10 \"size\"").Say("attributes")
        .Call("openfile", {"#1", Quote("lie:neg"), "#1005"})
        .Call("fileattributes", {"#1"}, 1)
        .Op("GETTABLE 10 10 \"size\"").Say("open")
        .Call("filetostring", {Quote("lie:neg")}, 1).Say("text")
        .Call("opendirectory", {"#1", Quote("lie:dir")})
        .List(1, "entry", "size");
    RunResult r = Run(s);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("filesize=-1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("attributes=3\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("open=3\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("text=xyz\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("entry=good.txt/3\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("bad.txt"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("-16"), std::string::npos) << r.out;
}

}  // namespace
