// The shell's list of script libraries: every name is one the engine opens,
// and the preprocessor commands keep the order the vocabulary export lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/libraries.h"
#include "shell/preload.h"
#include "shell/script_libraries.h"

namespace {

TEST(ScriptLibraries, InstallKnownNamesAndPreloadKindsInTheirOrder) {
    ClearPreloadKinds();
    EXPECT_EQ(InstallScriptLibraries(), 0);
    std::vector<std::string> commands;
    for (size_t i = 0; const char *name = GetPreloadCommandName(i); i++) commands.push_back(name);
    EXPECT_EQ(commands, (std::vector<std::string>{"APPICON", "ICON", "BRUSH", "BGPIC", "SPRITE", "ANIM", "SAMPLE",
                                                  "MUSIC", "VIDEO"}));
    ClearPreloadKinds();
    // Back to the engine's own four, for the other tests of this program.
    for (int i = 4; i < CX_LIBRARY_COUNT; i++) SetScriptLibraryOpener(GetScriptLibraryName(i), nullptr);
}

}  // namespace
