// The applet the player tests run first to make an icon file with the icon
// library itself: icon 1 built from PNG files, saved to a path.
#pragma once

#include <string>
#include <vector>

namespace icontest {

struct IconImage {
    std::string file;       // a PNG file
    bool standard = false;  // the icon's standard size
};

// cxasm source: CreateIcon(1, images), SaveIcon(1, path), end.
inline std::string SaveIconApplet(const std::vector<IconImage> &images, const std::string &path) {
    std::string s = "        NEWTABLE 1 0 0\n";
    for (size_t i = 0; i < images.size(); ++i) {
        s += "        NEWTABLE 2 0 0\n"
             "        SETTABLE 2 \"type\" #44\n"
             "        SETTABLE 2 \"image\" \"" + images[i].file + "\"\n";
        if (images[i].standard) s += "        SETTABLE 2 \"standard\" #1\n";
        s += "        SETTABLE 1 #" + std::to_string(i) + " 2\n";
    }
    return s + R"(        GETGLOBAL 0 "createicon"
        LOADK 2 #1
        MOVE 3 1
        MOVE 1 2
        MOVE 2 3
        CALL 0 3 1
        GETGLOBAL 0 "saveicon"
        LOADK 1 #1
        LOADK 2 ")" + path + R"("
        CALL 0 3 1
        RETURN 0 1
)";
}

}  // namespace icontest
