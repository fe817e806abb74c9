// Loader and saver plug-ins in the real player, as an author writes them
// (cxp/loaders_plugin.c, from the public header alone) and a script uses
// them: loaders chosen by name, vector images drawn again by their loader,
// and pictures saved in a plug-in's format.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/shell/e2e/player_runner.h"
#include "tests/shell/test_files.h"

namespace fs = std::filesystem;

namespace {

using cxe2e::RunPlayer;
using cxe2e::RunResult;

// One command call in cxasm: fn(args...), its first result shown as
// "label=value" when label is given. An argument is a cxasm constant
// ("\"text\"", "#12") or "{key=value}", a table of one field (a string,
// or a number written "#12").
std::string Call(const std::string &fn, const std::vector<std::string> &args, const std::string &label = "") {
    std::string name = fn;
    for (char &c : name) c = char(tolower(static_cast<unsigned char>(c)));
    std::string s = "        GETGLOBAL 0 \"" + name + "\"\n";
    int reg = 1;
    for (const std::string &a : args) {
        const std::string r = std::to_string(reg++);
        if (a.front() == '{') {
            const size_t eq = a.find('=');
            s += "        NEWTABLE " + r + " 0 0\n";
            const std::string value = a.substr(eq + 1, a.size() - eq - 2);
            s += "        SETTABLE " + r + " \"" + a.substr(1, eq - 1) + "\" " +
                 (value.front() == '#' ? value : "\"" + value + "\"") + "\n";
        } else {
            s += "        LOADK " + r + " " + a + "\n";
        }
    }
    s += "        CALL 0 " + std::to_string(args.size() + 1) + (label.empty() ? " 1\n" : " 2\n");
    if (label.empty()) return s;
    return s + "        LOADK 1 \"" + label + "=\"\n        MOVE 2 0\n        CONCAT 0 1 2\n" + cxe2e::ShowString(0);
}

// The strings the script showed: the text column of each dump line.
std::vector<std::string> Shown(const std::string &out) {
    std::vector<std::string> shown;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("00000000: ", 0) != 0) continue;
        const size_t space = line.find_last_of(' ');
        shown.push_back(line.substr(space + 1));
    }
    return shown;
}

class PlayerLoaders : public ::testing::Test {
protected:
    void SetUp() override {
        fs::copy_file(cxe2e::PlayerPath(), Path("player"));
        fs::create_directory(Path("Plugins"));
        fs::copy_file(CX_TEST_MEDIALD_CXP, Path("Plugins/mediald.cxp"));
        fs::copy_file(CX_TEST_IMGNAMED_CXP, Path("Plugins/imgnamed.cxp"));
        for (const char *file : {"named.img:CXNI", "vector.img:CXVI", "tune.snd:CXSN", "anim.anm:CXAN", "clip.vid:CXVD"}) {
            const std::string f(file);
            cxtest::WriteText(Path(f.substr(0, f.find(':'))), f.substr(f.find(':') + 1) + " test data");
        }
        setenv("CX_LOADERS_LOG", Path("calls.log").c_str(), 1);
    }
    void TearDown() override { unsetenv("CX_LOADERS_LOG"); }

    std::string Path(const std::string &name) const { return dir_.Path(name); }
    RunResult Run(const std::string &body) {
        cxe2e::WriteApplet(Path("loaders.cxa"), ".source \"=loaders.cxs\"\n" + body + "        RETURN 0 1\n");
        cxe2e::RunOptions options;
        options.program = Path("player");
        options.workingDir = dir_.path();
        return RunPlayer({Path("loaders.cxa"), "-QUIET"}, options);
    }
    std::string Log() const {
        std::ifstream f(Path("calls.log"));
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }

    cxtest::TempDir dir_;
};

// A loader that serves only where it is named is used where it is named,
// and only there.
TEST_F(PlayerLoaders, ANamedOnlyLoaderServesWhereItIsNamed) {
    RunResult r = Run(Call("LoadBrush", {"#1", "\"named.img\"", "{loader=imgnamed}"}) +
                      Call("ReadBrushPixel", {"#1", "#7", "#3"}, "p"));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Shown(r.out), std::vector<std::string>{"p=" + std::to_string(0x080400)}) << r.out;
    EXPECT_NE(Log().find("imgnamed LoadImage"), std::string::npos) << Log();

    r = Run(Call("LoadBrush", {"#1", "\"named.img\""}));
    EXPECT_EQ(r.status, 1) << "unnamed, the loader is not asked: " << r.out;
    EXPECT_NE(r.out.find("named.img"), std::string::npos) << r.out;
}

// Naming a loader that serves every call leaves it serving every call.
TEST_F(PlayerLoaders, NamingALoaderOnceKeepsItForDefaultLoads) {
    const RunResult r = Run(Call("IsSample", {"\"tune.snd\"", "{loader=mediald}"}, "s") +
                            Call("IsSample", {"\"tune.snd\""}, "s") +
                            Call("IsAnim", {"\"anim.anm\"", "{loader=mediald}"}, "a") +
                            Call("IsAnim", {"\"anim.anm\""}, "a") +
                            Call("IsVideo", {"\"clip.vid\"", "{loader=mediald}"}, "v") +
                            Call("IsVideo", {"\"clip.vid\""}, "v") +
                            Call("IsSample", {"\"tune.snd\"", "{loader=inbuilt}"}, "s"));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Shown(r.out), (std::vector<std::string>{"s=1", "s=1", "a=1", "a=1", "v=1", "v=1", "s=0"})) << r.out;
}

// A vector image is drawn again by its loader at the size a script asks
// for: its pixels say the size they were drawn at (0xFFwwhh00).
TEST_F(PlayerLoaders, AVectorBrushIsDrawnAgainByItsLoader) {
    const RunResult r = Run(Call("LoadBrush", {"#1", "\"vector.img\""}) + Call("ReadBrushPixel", {"#1", "#0", "#0"}, "p") +
                            Call("ScaleBrush", {"#1", "#40", "#20"}) +
                            Call("ReadBrushPixel", {"#1", "#39", "#19"}, "p") +
                            Call("LoadBrush", {"#2", "\"vector.img\"", "{loader=mediald}"}) +
                            Call("ReadBrushPixel", {"#2", "#7", "#3"}, "q") +
                            Call("LoadBrush", {"#3", "\"vector.img\"", "{scalewidth=#16}"}) +
                            Call("ReadBrushPixel", {"#3", "#15", "#3"}, "l"));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Shown(r.out), (std::vector<std::string>{"p=" + std::to_string(0x080400),
                                                      "p=" + std::to_string(0x281400),
                                                      "q=" + std::to_string(0x080400),
                                                      "l=" + std::to_string(0x100400)}))
        << r.out;
    EXPECT_NE(Log().find("mediald TransformImage 40x20 5 0 0 5"), std::string::npos) << Log();
    EXPECT_NE(Log().find("mediald TransformImage 16x4 2 0 0 1"), std::string::npos) << Log();
}

// The same for a BGPic: scaled, it is drawn again at its new size.
TEST_F(PlayerLoaders, AVectorBGPicIsDrawnAgainByItsLoader) {
    const RunResult r = Run(Call("LoadBGPic", {"#1", "\"vector.img\""}) + Call("ScaleBGPic", {"#1", "#24", "#12"}) +
                            Call("BGPicToBrush", {"#1", "#1"}) + Call("ReadBrushPixel", {"#1", "#23", "#11"}, "p"));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Shown(r.out), std::vector<std::string>{"p=" + std::to_string(0x180C00)}) << r.out;
}

// SaveBrush in a saver plug-in's format reaches its SaveImage with the
// pixels and what the script asked for (a transparent colour makes the
// alpha bytes count), and the file takes its name.
TEST_F(PlayerLoaders, SaveBrushInAPluginFormat) {
    const std::string save = "        GETGLOBAL 0 \"savebrush\"\n"
                             "        LOADK 1 #1\n"
                             "        LOADK 2 \"out.dump\"\n"
                             "        LOADK 3 #0\n"
                             "        GETGLOBAL 4 \"eval\"\n"
                             "        LOADK 5 \"#IMGFMT_DUMP\"\n"
                             "        CALL 4 2 2\n"
                             "        NEWTABLE 5 0 0\n"
                             "        SETTABLE 5 \"quality\" #70\n"
                             "        SETTABLE 5 \"colors\" #16\n"
                             "        SETTABLE 5 \"dither\" #1\n"
                             "        CALL 0 6 1\n";
    const RunResult r = Run(Call("CreateBrush", {"#1", "#3", "#2", "#255"}) + save);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    std::string head;
    std::ifstream f(Path("out.dump"), std::ios::binary);
    std::getline(f, head);
    EXPECT_EQ(head, "format 100 size 3x2 tag1=70 tag2=16 tag3=1 tag4=1");
    uint32_t px[6] = {};
    f.read(reinterpret_cast<char *>(px), sizeof px);
    EXPECT_EQ(f.gcount(), std::streamsize(sizeof px));
    for (uint32_t p : px) EXPECT_EQ(p, 0xFF0000FFu);
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(std::count_if(names.begin(), names.end(), [](const std::string &n) { return n.find("dump") != std::string::npos; }),
              1)
        << "no partial file is left beside it";
}

}  // namespace
