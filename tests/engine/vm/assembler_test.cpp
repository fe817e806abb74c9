// The test assembler writes one chunk for one source on every host: the
// same bytes from the native and the 32-bit ARM build (both run this).
#include <stdexcept>
#include <string>

#include "tests/engine/vm/vm_test_util.h"

using namespace vmtest;

namespace {

// Instructions that each add two constants (numbered in the order they are
// written), and hexadecimal numbers wider than 32 bits.
const char kOrder[] = R"(
.source "=order.cxs"
        ADD 0 #2 #3
        SUB 1 #5 #4
        EQ 1 #6 "seven"
        JMP skip
        LOADK 2 #0x100000001
skip:   LOADK 2 #0x1FFFFFFFF
        RETURN 0 2
)";

const std::vector<uint8_t> kOrderChunk = {
    0x1B, 'C', 'X', 'B', 0x50, 0x01, 4, 4, 4, 6, 8, 9, 9, 8,                   // header
    0xb6, 0x09, 0x93, 0x68, 0xe7, 0xf5, 0x7d, 0x41,                            // test number
    11, 0, 0, 0, '=', 'o', 'r', 'd', 'e', 'r', '.', 'c', 'x', 's', 0,          // source
    0, 0, 0, 0, 0, 0, 0, 3,                                                    // line, nups, params, vararg, frame
    7, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,                // line info
    1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,                                        //
    0, 0, 0, 0, 0, 0, 0, 0,                                                    // locals, upvalue names
    8, 0, 0, 0,                                                                // constants
    3, 0, 0, 0, 0, 0, 0, 0x00, 0x40,                                           //   2
    3, 0, 0, 0, 0, 0, 0, 0x08, 0x40,                                           //   3
    3, 0, 0, 0, 0, 0, 0, 0x14, 0x40,                                           //   5
    3, 0, 0, 0, 0, 0, 0, 0x10, 0x40,                                           //   4
    3, 0, 0, 0, 0, 0, 0, 0x18, 0x40,                                           //   6
    4, 6, 0, 0, 0, 's', 'e', 'v', 'e', 'n', 0,                                 //   "seven"
    3, 0, 0, 0x10, 0, 0, 0, 0xF0, 0x41,                                        //   4294967297
    3, 0, 0, 0xF0, 0xFF, 0xFF, 0xFF, 0xFF, 0x41,                               //   8589934591
    0, 0, 0, 0,                                                                // nested functions
    7, 0, 0, 0,                                                                // code
    0xcb, 0x3e, 0x7d, 0x00, 0x4c, 0x3f, 0x7e, 0x01, 0xdc, 0x3f, 0x7f, 0x01,   //   ADD, SUB, EQ
    0x1b, 0x00, 0x00, 0x20, 0x81, 0x01, 0x00, 0x02, 0xc1, 0x01, 0x00, 0x02,   //   JMP, LOADK, LOADK
    0x22, 0x00, 0x01, 0x00,                                                    //   RETURN
};

TEST(Assembler, OneSourceGivesOneChunk) {
    EXPECT_EQ(cxasm::assembleText(kOrder), kOrderChunk);
    lua_State *L = lua_open();
    ASSERT_EQ(load(L, kOrderChunk), 0);
    ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
    EXPECT_EQ(lua_tonumber(L, -1), 5);
    lua_close(L);
}

// Values that do not fit what they are written into are refused rather
// than converted as the host happens to.
TEST(Assembler, NumbersOutOfRangeAreRefusedAndWordsWrapAlike) {
    auto lastWord = [](const std::string &line) {
        const std::vector<uint8_t> c = cxasm::assembleText(".nolines\n" + line + "\n");
        return uint32_t(c[c.size() - 4]) | uint32_t(c[c.size() - 3]) << 8 | uint32_t(c[c.size() - 2]) << 16 |
               uint32_t(c[c.size() - 1]) << 24;
    };
    EXPECT_EQ(lastWord("WORD -1"), 0xFFFFFFFFu);
    EXPECT_EQ(lastWord("WORD 4294967295"), 0xFFFFFFFFu);
    EXPECT_EQ(lastWord("WORD 0x80000000"), 0x80000000u);
    for (const char *bad : {"WORD 4294967296", "WORD -2147483649", "LOADK 4294967296 #1", "LOADK r1e10 #1",
                            "RETURN 0 1e300", "CALL 0 -3000000000 1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(cxasm::assembleText(bad), std::runtime_error);
    }
}

}  // namespace
