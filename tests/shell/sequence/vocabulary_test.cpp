// The vocabulary exports replace an earlier list only once the new one is
// written whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/vm/lauxlib.h"
#include "errors/errors.h"
#include "shell/vocabulary.h"
#include "tests/streams/whole_file_check.h"

namespace {

int Nothing(lua_State *) { return 0; }

TEST(Vocabulary, AFailedExportKeepsTheOldList) {
    // 600 commands: a list of about 20 KB.
    std::vector<std::string> names;
    for (int i = 0; i < 600; i++) names.push_back("ACommandWithAFairlyLongName" + std::to_string(i));
    std::vector<luaL_reg> table;
    for (const std::string &n : names) table.push_back({n.c_str(), Nothing});
    table.push_back({nullptr, nullptr});
    ASSERT_EQ(AddCommandLibrary(table.data(), "bulk"), 0);
    cxtest::CheckWholeFileWriters({{"ExportCommandNames", "commands.txt", ERR_WRITEFILE,
                                    [](const std::string &path) { return ExportCommandNames(path.c_str()); }}});
    FreeCommandLibraries();
}

}  // namespace
