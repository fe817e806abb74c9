// The string library through its script commands.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/runtime/vm_fixture.h"

namespace {

// A value to push: a number, a string (may hold NULs) or Nil.
struct V {
    // The kind alone decides which Lua push Run issues. n is read only for Num and s only for Str.
    enum Kind { Num, Str, Nil } kind;
    double n = 0;
    std::string s;
    V(double v) : kind(Num), n(v) {}
    // An exact int overload is needed because a literal 0 would otherwise convert equally well to
    // double and to const char *, making {"ab", 0} ambiguous.
    V(int v) : kind(Num), n(v) {}
    // A C string stops at its first NUL. Values that must carry NUL bytes are built as std::string
    // with an explicit length and use the next constructor.
    V(const char *v) : kind(Str), s(v) {}
    V(std::string v) : kind(Str), s(std::move(v)) {}
    // No constructor yields Nil, so nil builds a number and relabels it.
    static V nil() {
        V v(0);
        v.kind = Nil;
        return v;
    }
};

class StringLib : public cxtest::VmTest {
protected:
    void SetUp() override {
        VmTest::SetUp();
        // Registering the libraries is what makes every command below callable by name through
        // Call.
        ASSERT_EQ(OpenScriptLibraries(L), 0);
    }
    // The arguments are pushed in list order inside Call's callback, and Call's status is
    // returned: 0 on success, otherwise an ERR_ code. lua_pushlstring with the explicit size lets
    // NULs and invalid UTF-8 bytes reach the command unchanged.
    int Run(const char *cmd, std::vector<V> args) {
        return Call(cmd, [&] {
            for (const V &a : args) {
                if (a.kind == V::Num)
                    lua_pushnumber(L, a.n);
                else if (a.kind == V::Str)
                    lua_pushlstring(L, a.s.data(), a.s.size());
                else
                    lua_pushnil(L);
            }
        });
    }
    // A failed command yields a marker string instead of reading a first result that may not be on
    // the stack. The string comparison then fails as well, naming the command.
    std::string S(const char *cmd, std::vector<V> args) {
        int code = Run(cmd, std::move(args));
        EXPECT_EQ(code, 0) << cmd;
        return code ? "<error>" : Str(1);
    }
    // The same as S for numeric results, with -12345 as the value returned on failure.
    double N(const char *cmd, std::vector<V> args) {
        int code = Run(cmd, std::move(args));
        EXPECT_EQ(code, 0) << cmd;
        return code ? -12345 : Num(1);
    }
};

// Strings built from these pieces make character counts differ from byte counts: "a" + kE + "b" is
// 3 characters but 4 bytes.
const std::string kE = "\xC3\xA9";     // U+00E9, two bytes
const std::string kEuro = "\xE2\x82\xAC"; // three bytes

// The command table ends at the first entry with a null name. Adding, removing or reordering a
// command changes the count of 65 and the first and last names checked here.
TEST_F(StringLib, RegistersItsCommandsInOrder) {
    const cxCommandLibrary *lib = GetCommandLibraries();
    ASSERT_NE(lib, nullptr);
    EXPECT_STREQ(lib->name, "string");
    int n = 0;
    for (const luaL_reg *r = lib->commands; r->name; r++) n++;
    EXPECT_EQ(n, 65);
    EXPECT_STREQ(lib->commands[0].name, "LowerStr");
    EXPECT_STREQ(lib->commands[64].name, "ByteStrStr");
}

// Character indices are zero-based and must name an existing character. "a" + kE + "b" has indices
// 0 to 2, so 3 is refused. A lone lead byte such as "a\xC3" fails UTF-8 reading unless byte mode
// is asked for.
TEST_F(StringLib, ErrorCasesOfTheSpecifiedCommands) {
    struct Case {
        const char *cmd;
        std::vector<V> args;
        int expected;
    };
    const Case cases[] = {
        {"ByteChr", {256}, ERR_WRONGUSAGE},
        {"ByteChr", {-1}, ERR_WRONGUSAGE},
        {"RepeatStr", {"ab", -1}, ERR_WRONGUSAGE},
        {"ByteOffset", {"a" + kE + "b", 3}, ERR_WRONGUSAGE},
        {"ByteOffset", {"abc", -1}, ERR_WRONGUSAGE},
        {"StrLen", {"a\xC3"}, ERR_INVALIDUTF8ARG},
        {"StrLen", {"abc", 2}, ERR_BADENCODING},
        {"ConvertStr", {"abc", 0, 2}, ERR_TEXTCONVERT},
        {"ByteStrStr", {1, 3}, ERR_WRONGUSAGE},
        {"ByteStrStr", {1, 99}, ERR_WRONGUSAGE},
        {"ByteStrStr", {1, 1, 5}, ERR_WRONGUSAGE},
        {"ByteVal", {"ab", 1}, ERR_STRTOOSHORT},
        {"Chr", {0x110000}, ERR_WRONGUSAGE},
        {"Chr", {256, 0}, ERR_WRONGUSAGE},
        {"InsertStr", {"abc", "x", 4}, ERR_WRONGUSAGE},
        {"LeftStr", {"abc", -1}, ERR_WRONGUSAGE},
        {"SplitStr", {"abc", ""}, ERR_WRONGUSAGE},
        {"Base64Str", {"ab$c", 1}, ERR_BADBASE64},
        {"Base64Str", {"abc", 1}, ERR_BADBASE64},
        {"ToNumber", {"12x"}, ERR_NUMEXPECTED},
        {"ToNumber", {"12", 37}, ERR_WRONGUSAGE},
        {"FormatStr", {"%d %d", 1}, ERR_MISSINGPARAMTR},
        {"FormatStr", {"%y", 1}, ERR_WRONGUSAGE},
        {"FormatStr", {"%999d", 1}, ERR_WRONGUSAGE},
        {"FormatStr", {"%d", "x"}, ERR_NUMEXPECTED},
        {"Eval", {"1/0"}, ERR_ZERODIVISION},
        {"Eval", {"(1+2"}, ERR_BRACKETCLOSE},
        {"Eval", {"2 3"}, ERR_SYNTAXERROR},
        {"Eval", {"x+1"}, ERR_FINDCST},
        {"TrimStr", {"abc", "ab"}, ERR_WRONGUSAGE},
        {"StrLen", {}, ERR_MISSINGPARAMTR},
        {"StrLen", {"a", 1, 2}, ERR_TOOMANYARGS},
    };
    // The command name is streamed so that a failing row can be told apart from the others with
    // the same expected code.
    for (const Case &c : cases) EXPECT_EQ(Run(c.cmd, c.args), c.expected) << c.cmd;
}

// The result's size decides the work: an empty result is immediate however
// large the count, one past the string limit is refused at once.
TEST_F(StringLib, RepeatStrWorkFollowsTheResultSize) {
    // 1e15 repeats of the empty string still give an empty result, so the count alone never causes
    // work or an error.
    EXPECT_EQ(S("RepeatStr", {"", 1e15}), "");
    EXPECT_EQ(Run("RepeatStr", {"ab", 1e15}), ERR_MEM);
    // Both counts make the result too large, and the command answers ERR_MEM without returning a
    // string.
    EXPECT_EQ(Run("RepeatStr", {"ab", 1073741825}), ERR_MEM);
    std::string expect;
    // The expected text is built in the test, 99999 × 3 = 299997 bytes, to check a long result
    // byte for byte.
    for (int i = 0; i < 99999; i++) expect += "xyz";
    EXPECT_EQ(S("RepeatStr", {"xyz", 99999}), expect);
}

// %d converts through a checked path: exact for every value that fits in
// 64 bits, saturated beyond, NaN as 0 (never undefined behaviour).
TEST_F(StringLib, FormatStrIntegersAreExactAndNeverUndefined) {
    const std::pair<double, const char *> cases[] = {
        {9.21e18, "9210000000000000000"},
        {-9.21e18, "-9210000000000000000"},
        {9223372036854774784.0, "9223372036854774784"},  // the largest double below 2^63
        {-9223372036854775808.0, "-9223372036854775808"},
        {9223372036854775808.0, "9223372036854775807"},
        {1e300, "9223372036854775807"},
        {-1e300, "-9223372036854775808"},
        {-2.9, "-2"},
        {std::nan(""), "0"},
        {HUGE_VAL, "9223372036854775807"},
    };
    // Rows cover truncation toward zero (-2.9 gives -2) and 2^63 clamping to INT64_MAX. They also
    // cover ±1e300 and HUGE_VAL saturating and NaN giving 0.
    for (const auto &c : cases) EXPECT_EQ(S("FormatStr", {"%d", c.first}), c.second) << c.first;
}

TEST_F(StringLib, SpecifiedResults) {
    ASSERT_EQ(Run("ByteChr", {0}), 0);
    // The expectation is built with an explicit length 1; a plain "\0" literal would compare as
    // the empty string.
    EXPECT_EQ(Str(1), std::string("\0", 1));
    EXPECT_EQ(S("RepeatStr", {"ab", 0}), "");
    EXPECT_EQ(S("RepeatStr", {"ab", 3}), "ababab");
    EXPECT_EQ(N("EmptyStr", {""}), 1);
    // EmptyStr answers 1 for text that is empty or only spaces, and 0 once any other character
    // appears.
    EXPECT_EQ(N("EmptyStr", {"   "}), 1);
    EXPECT_EQ(N("EmptyStr", {" x "}), 0);
    EXPECT_EQ(S("StripStr", {" \t x y \n"}), "x y");
    EXPECT_EQ(S("StripStr", {"   "}), "");
    EXPECT_EQ(S("ReverseStr", {"a" + kE + "b"}), "b" + kE + "a");
    // A trailing 0 switches the command to bytes. Reversing the two bytes of kE gives bytes that
    // no longer form a valid UTF-8 character.
    EXPECT_EQ(S("ReverseStr", {"a" + kE + "b", 0}), "b\xA9\xC3" "a");
    // 1 + 2 + 3 = 6 bytes but 3 characters. In byte mode "a" + kE counts 3, and the lone lead byte
    // in "a\xC3" counts as one byte instead of failing.
    EXPECT_EQ(N("StrLen", {"a" + kE + kEuro}), 3);
    EXPECT_EQ(N("StrLen", {"a" + kE, 0}), 3);
    EXPECT_EQ(N("StrLen", {"a\xC3", 0}), 2);
    EXPECT_EQ(N("ByteLen", {"a" + kE}), 3);
    // The character at index 2 of "a" + kE + "b" is "b", which starts at byte 3. In byte mode the
    // index is returned as it is.
    EXPECT_EQ(N("ByteOffset", {"a" + kE + "b", 2}), 3);
    EXPECT_EQ(N("ByteOffset", {"a" + kE + "b", 2, 0}), 2);
    // From mode 1 to mode 0 the two-byte kE becomes the single byte \xE9. From 0 to 1 it is
    // widened back, and equal modes leave the text untouched.
    EXPECT_EQ(S("ConvertStr", {"caf" + kE, 1, 0}), "caf\xE9");
    EXPECT_EQ(S("ConvertStr", {"caf\xE9", 0, 1}), "caf" + kE);
    EXPECT_EQ(S("ConvertStr", {"abc", 1, 1}), "abc");
    // ValidateStr leaves two numbers. Valid "a" + kE gives 1 and 2. The sequence after "ab" is
    // refused with 0 and 2. In byte mode "\xFF" passes with 1 and -1.
    ASSERT_EQ(Run("ValidateStr", {"a" + kE}), 0);
    EXPECT_EQ(Num(1), 1);
    EXPECT_EQ(Num(2), 2);
    ASSERT_EQ(Run("ValidateStr", {"ab\xED\xA0\x80"}), 0);
    EXPECT_EQ(Num(1), 0);
    EXPECT_EQ(Num(2), 2);
    ASSERT_EQ(Run("ValidateStr", {"\xFF", 0}), 0);
    EXPECT_EQ(Num(1), 1);
    EXPECT_EQ(Num(2), -1);
    // With no type the value comes out as four bytes, most significant first. With 6 and 2 the
    // bytes of 0x1122 come out reversed, and 7 keeps one byte of -1.
    EXPECT_EQ(S("ByteStrStr", {0x11223344}), "\x11\x22\x33\x44");
    EXPECT_EQ(S("ByteStrStr", {0x1122, 6, 2}), "\x22\x11");
    EXPECT_EQ(S("ByteStrStr", {-1, 7}), "\xFF");
    EXPECT_EQ(S("ByteStrStr", {1.5, 12, 0}), std::string("\x3F\xF8\0\0\0\0\0\0", 8));
    // ByteVal reads back what ByteStrStr writes when given the same type and order arguments: the
    // four bytes, the reversed pair, and the eight bytes of 1.5.
    EXPECT_EQ(N("ByteVal", {"\x11\x22\x33\x44"}), 0x11223344);
    EXPECT_EQ(N("ByteVal", {"\x22\x11", 6, 2}), 0x1122);
    EXPECT_EQ(N("ByteVal", {std::string("\x3F\xF8\0\0\0\0\0\0", 8), 12}), 1.5);
}

TEST_F(StringLib, CuttingCountsCharactersInUtf8) {
    // The string is 1 + 2 + 1 + 3 + 1 = 8 bytes, so any cut counted in bytes would differ from the
    // character counts below.
    const std::string s = "a" + kE + "b" + kEuro + "c"; // 5 characters
    // Two characters are "a" and the whole of kE, three bytes. Counts past the length clamp to the
    // whole string, and UnrightStr with 9 gives "".
    EXPECT_EQ(S("LeftStr", {s, 2}), "a" + kE);
    EXPECT_EQ(S("LeftStr", {s, 99}), s);
    EXPECT_EQ(S("RightStr", {s, 2}), kEuro + "c");
    EXPECT_EQ(S("UnleftStr", {s, 2}), "b" + kEuro + "c");
    EXPECT_EQ(S("UnrightStr", {s, 2}), "a" + kE + "b");
    EXPECT_EQ(S("UnrightStr", {s, 9}), "");
    // MidStr takes a zero-based start and a character count. With no count it runs to the end, and
    // a start past the end gives "".
    EXPECT_EQ(S("MidStr", {s, 1, 3}), kE + "b" + kEuro);
    EXPECT_EQ(S("MidStr", {s, 3}), kEuro + "c");
    EXPECT_EQ(S("MidStr", {s, 9, 2}), "");
    EXPECT_EQ(S("UnmidStr", {s, 1, 3}), "ac");
    EXPECT_EQ(S("InsertStr", {s, "XY", 1}), "aXY" + kE + "b" + kEuro + "c");
    // Inserting at index 5, equal to the length, appends. For "abc", index 4 is refused (see the
    // error table).
    EXPECT_EQ(S("InsertStr", {s, "!", 5}), s + "!");
    // In byte mode the cut falls inside kE and keeps only its lead byte.
    EXPECT_EQ(S("LeftStr", {s, 2, 0}), "a\xC3");
    EXPECT_EQ(N("Asc", {kEuro}), 0x20AC);
    EXPECT_EQ(N("Asc", {kEuro, 0}), 0xE2);
    EXPECT_EQ(S("Chr", {0x20AC}), kEuro);
    EXPECT_EQ(S("Chr", {0xE9, 0}), "\xE9");
    // 0x20AC needs three UTF-8 bytes, the length of kEuro.
    EXPECT_EQ(N("CharWidth", {0x20AC}), 3);
    // Byte offset 3 of s is where "b" starts, which is character index 2. This is the reverse of
    // ByteOffset.
    EXPECT_EQ(N("CharOffset", {s, 3}), 2);
    // StrToArray leaves the table and a count of 2. Key 1 holds kE, so the characters are stored
    // from key 0.
    ASSERT_EQ(Run("StrToArray", {"a" + kE}), 0);
    EXPECT_EQ(Num(2), 2);
    lua_rawgeti(L, 1, 1);
    EXPECT_EQ(Str(-1), kE);
}

TEST_F(StringLib, SearchingAndReplacing) {
    // The default search is case-sensitive and skips "Hello" at 0. A third argument of 0 makes it
    // case-blind and finds index 0.
    EXPECT_EQ(N("FindStr", {"Hello hello", "hello"}), 6);
    EXPECT_EQ(N("FindStr", {"Hello hello", "HELLO", 0}), 0);
    // Starting at 7, past the match at 6, finds nothing; -1 means no match.
    EXPECT_EQ(N("FindStr", {"Hello hello", "hello", 1, 7}), -1);
    EXPECT_EQ(N("FindStr", {"", "a"}), -1);
    EXPECT_EQ(N("FindStr", {"ab", "abc"}), -1);
    // The answer is a character index. kE, "x", kE puts the match at character 2 although it
    // starts at byte 3.
    EXPECT_EQ(N("FindStr", {kE + "x" + kE + "y", kE + "y"}), 2);
    EXPECT_EQ(N("FindStr", {"x\xC3\x89y", kE, 0}), 1); // case-blind U+00C9 / U+00E9
    // Matches do not overlap: "aaaa" holds "aa" twice, not three times.
    EXPECT_EQ(N("CountStr", {"aaaa", "aa"}), 2);
    EXPECT_EQ(N("CountStr", {"aAaA", "a", 0}), 4);
    // ReplaceStr leaves the new string and the number of replacements.
    ASSERT_EQ(Run("ReplaceStr", {"one two one", "one", "1"}), 0);
    EXPECT_EQ(Str(1), "1 two 1");
    EXPECT_EQ(Num(2), 2);
    // With these two extra arguments the uppercase "ONE" is matched and only that first match is
    // replaced, so the count is 1.
    ASSERT_EQ(Run("ReplaceStr", {"ONE two one", "one", "1", 0, 1}), 0);
    EXPECT_EQ(Str(1), "1 two one");
    EXPECT_EQ(Num(2), 1);
    EXPECT_EQ(N("StartsWith", {"Hello", "He"}), 1);
    EXPECT_EQ(N("StartsWith", {"Hello", "he"}), 0);
    EXPECT_EQ(N("StartsWith", {"Hello", "he", 0}), 1);
    EXPECT_EQ(N("EndsWith", {"Hello", "LLO", 0}), 1);
    EXPECT_EQ(N("EndsWith", {"Hello", "lo"}), 1);
    // A needle longer than the text cannot match and answers 0.
    EXPECT_EQ(N("EndsWith", {"lo", "Hello"}), 0);
    EXPECT_EQ(N("CompareStr", {"apple", "APPLE", 0}), 0);
    EXPECT_EQ(N("CompareStr", {"a", "A"}), -1);
    EXPECT_EQ(N("CompareStr", {"abc", "abcd"}), -1);
    // The empty field between the two commas counts, giving 3 parts. "b" is at key 2, so parts are
    // stored from key 0.
    ASSERT_EQ(Run("SplitStr", {"a,,b", ","}), 0);
    EXPECT_EQ(Num(2), 3);
    lua_rawgeti(L, 1, 2);
    EXPECT_EQ(Str(-1), "b");
}

TEST_F(StringLib, Conversions) {
    // Case mapping covers multibyte letters, not only ASCII. In byte mode single bytes are mapped
    // and \xFF is left as it is.
    EXPECT_EQ(S("LowerStr", {"\xC3\x80" "B"}), "\xC3\xA0" "b");
    EXPECT_EQ(S("UpperStr", {"abc" + kE}), "ABC\xC3\x89");
    EXPECT_EQ(S("UpperStr", {"\xE9\xFF", 0}), "\xC9\xFF");
    // Leading spaces are skipped and "$" reads hex. The second result 5 counts the characters
    // consumed: two spaces plus "$1F".
    ASSERT_EQ(Run("Val", {"  $1F rest"}), 0);
    EXPECT_EQ(Num(1), 31);
    EXPECT_EQ(Num(2), 5);
    EXPECT_EQ(N("Val", {"abc"}), 0);
    EXPECT_EQ(N("Val", {"%101"}), 5);
    EXPECT_EQ(S("StrStr", {2.5}), "2.5");
    EXPECT_EQ(S("StrStr", {2.0 / 3, 2}), "0.67");
    EXPECT_EQ(S("HexStr", {255}), "$FF");
    // -1 is shown as 32 bits, eight F digits.
    EXPECT_EQ(S("HexStr", {-1}), "$FFFFFFFF");
    EXPECT_EQ(S("BinStr", {5, 4}), "%0101");
    EXPECT_EQ(S("PadNum", {7, 3}), "007");
    // The width is a minimum; a wider number is never cut.
    EXPECT_EQ(S("PadNum", {1234, 2}), "1234");
    EXPECT_EQ(N("ToNumber", {" 2.5 "}), 2.5);
    EXPECT_EQ(N("ToNumber", {"ff", 16}), 255);
    // Any base from the accepted range reads a sign; "-101" in base 2 is -5. Base 37 is refused
    // (see the error table).
    EXPECT_EQ(N("ToNumber", {"-101", 2}), -5);
    EXPECT_EQ(S("ToString", {V::nil()}), "nil");
    EXPECT_EQ(S("ToString", {12}), "12");
    ASSERT_EQ(Call("ToString", [&] { lua_newtable(L); }), 0);
    // Only the prefix is checked because the rest of the text depends on the table's address.
    EXPECT_EQ(Str(1).rfind("Table: ", 0), 0u);
    EXPECT_EQ(S("TrimStr", {"xxabxx", "x"}), "abxx");
    // By default only the start is trimmed; 1 trims the end instead. A set of more than one
    // character such as "ab" is refused.
    EXPECT_EQ(S("TrimStr", {"xxabxx", "x", 1}), "xxab");
    EXPECT_EQ(S("AddStr", {"ab", "cd"}), "abcd");
    // These are the standard check values of MD5 and CRC-32. The 1000-byte input spans several
    // blocks.
    EXPECT_EQ(S("MD5Str", {""}), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(S("MD5Str", {"The quick brown fox jumps over the lazy dog"}), "9e107d9d372bb6826bd81d3542a419d6");
    EXPECT_EQ(S("MD5Str", {std::string(1000, 'a')}), "cabe45dcc9ae5b66ba86600cca6b8ba8");
    EXPECT_EQ(N("CRC32Str", {"123456789"}), 0xCBF43926u);
    EXPECT_EQ(N("CRC32Str", {""}), 0);
    EXPECT_EQ(S("Base64Str", {"Man is"}), "TWFuIGlz");
    EXPECT_EQ(S("Base64Str", {"ab"}), "YWI=");
    // Mode 1 decodes, skipping the newline. "ab$c" (a character outside the alphabet) and "abc"
    // (an incomplete group) are refused.
    EXPECT_EQ(S("Base64Str", {"YW\nI=", 1}), "ab");
    EXPECT_EQ(S("Base64Str", {"YQ==", 1}), "a");
    // Each class test looks only at the first character, hence "7x" passes. Empty text answers 0.
    // In UTF-8 mode kE is a lowercase letter, while the byte \xAA in byte mode is not alphabetic.
    EXPECT_EQ(N("IsAlpha", {kE}), 1);
    EXPECT_EQ(N("IsAlpha", {"\xAA", 0}), 0);
    EXPECT_EQ(N("IsDigit", {"7x"}), 1);
    EXPECT_EQ(N("IsUpper", {""}), 0);
    EXPECT_EQ(N("IsSpace", {"\t"}), 1);
    EXPECT_EQ(N("IsXDigit", {"g"}), 0);
    EXPECT_EQ(N("IsPrint", {" "}), 1);
    EXPECT_EQ(N("IsPunct", {"!"}), 1);
    EXPECT_EQ(N("IsCntrl", {"\x01"}), 1);
    EXPECT_EQ(N("IsLower", {kE}), 1);
    EXPECT_EQ(N("IsGraph", {" "}), 0);
    EXPECT_EQ(N("IsAlNum", {"_"}), 0);
    EXPECT_EQ(N("ByteAsc", {"\xFF"}), 255);
    // Entries are joined from key 0 upward, and the number 3 is added as its text.
    ASSERT_EQ(Call("ArrayToStr", [&] {
                  lua_newtable(L);
                  lua_pushstring(L, "ab");
                  lua_rawseti(L, -2, 0);
                  lua_pushnumber(L, 3);
                  lua_rawseti(L, -2, 1);
              }),
              0);
    EXPECT_EQ(Str(1), "ab3");
    int marker = 0;
    char text[64];
    // The text is built from a real address so ToUserData must give back exactly that pointer.
    snprintf(text, sizeof text, "UserData: %p", static_cast<void *>(&marker));
    ASSERT_EQ(Run("ToUserData", {text}), 0);
    EXPECT_EQ(lua_touserdata(L, 1), &marker);
    // An address wider than a pointer names none (cut, it would name
    // another), on a 32-bit host from 33 bits on.
    const bool narrow = sizeof(void *) == 4;
    // Each row gives the text and the status expected on this host. A value needing more bits than
    // a pointer holds is refused instead of cut, and a "$" with no digits, a sign or a second
    // prefix is refused too.
    const struct {
        const char *text;
        int error;
    } rows[] = {
        {"$FFFFFFFF", 0},
        {"$100000000", narrow ? ERR_WRONGUSAGE : 0},
        {"0xFFFFFFFFFFFFFFFF", narrow ? ERR_WRONGUSAGE : 0},
        {"$10000000000000000", ERR_WRONGUSAGE},
        {"$0x10", ERR_WRONGUSAGE},
        {"$-1", ERR_WRONGUSAGE},
        {"$", ERR_WRONGUSAGE},
    };
    for (const auto &row : rows) EXPECT_EQ(Run("ToUserData", {row.text}), row.error) << row.text;
}

// Every recursive path of Eval counts its depth: a million signs or powers
// are refused with the complexity error instead of overflowing the stack.
TEST_F(StringLib, EvalDepthIsBoundedOnEveryRecursivePath) {
    // Each input nests about 300000 to a million levels through a different rule: unary minus,
    // unary plus, power and parentheses.
    for (const std::string &deep :
         {std::string(1000000, '-') + "1", std::string(1000000, '+') + "1",
          [] {
              std::string s;
              for (int i = 0; i < 300000; i++) s += "2^";
              return s + "1";
          }(),
          std::string(300000, '(') + "1"}) {
        EXPECT_EQ(Run("Eval", {deep}), ERR_COMPLEXPATTERN) << deep.substr(0, 8);
    }
    // At a depth of 100 the expression is still evaluated; an even number of minus signs gives 1.
    EXPECT_EQ(N("Eval", {std::string(100, '-') + "1"}), 1);
    // Power groups to the right and takes a negative exponent: 2^(2^-1) is the square root of 2.
    EXPECT_EQ(N("Eval", {"2^2^-1"}), std::pow(2.0, std::pow(2.0, -1.0)));
}

TEST_F(StringLib, FormatAndEval) {
    EXPECT_EQ(S("FormatStr", {"%5.2f|%-4d|%+d|%x|%s|%%", 3.14159, 7, 5, 255, "hi"}), " 3.14|7   |+5|ff|hi|%");
    EXPECT_EQ(S("FormatStr", {"%05d|%#o|% d|%.3s|%4s", 42, 8, 3, "abcdef", "ab"}), "00042|010| 3|abc|  ab");
    EXPECT_EQ(S("FormatStr", {"%c%c", 65, 0x20AC}), "A" + kEuro);
    // Precision counts bytes, but a character is never split. Two bytes hold exactly one kE,
    // whereas a count in characters would keep both.
    EXPECT_EQ(S("FormatStr", {"%.2s", kE + kE}), kE); // no half characters
    EXPECT_EQ(N("Eval", {"1 + 2 * 3"}), 7);
    EXPECT_EQ(N("Eval", {"(1 + 2) * 3 - -1"}), 10);
    // Right grouping gives 2^9 = 512, not 8^2 = 64.
    EXPECT_EQ(N("Eval", {"2 ^ 3 ^ 2"}), 512);
    // $10 is 16, %11 is 3 and 7 % 4 is 3, giving 22.
    EXPECT_EQ(N("Eval", {"$10 + %11 + 7 % 4"}), 22);
    // A #name is read as an error constant; 1001 shows ERR_MEM resolving to 1000.
    EXPECT_EQ(N("Eval", {"#ERR_MEM + 1"}), 1001);
    // Variables come as a table of {name, value} records from key 0. "H" still finds "h", so names
    // match case-blind: 6 × 7 = 42.
    ASSERT_EQ(Call("Eval", [&] {
                  lua_pushstring(L, "w * H");
                  lua_newtable(L);
                  const char *names[] = {"w", "h"};
                  for (int i = 0; i < 2; i++) {
                      lua_newtable(L);
                      SetTableString(L, "name", names[i]);
                      SetTableNumber(L, "value", 6 + i);
                      lua_rawseti(L, -2, i);
                  }
              }),
              0);
    EXPECT_EQ(Num(1), 42);
}

TEST_F(StringLib, ReadersInIsoMode) {
    // With the global mode off, the commands default to bytes with no mode argument, as the
    // byte-mode results above show.
    SetUtf8Mode(0);
    EXPECT_EQ(N("StrLen", {"a" + kE}), 3);
    EXPECT_EQ(S("LeftStr", {"a" + kE, 2}), "a\xC3");
    EXPECT_EQ(S("ReverseStr", {"ab\xE9"}), "\xE9" "ba");
    EXPECT_EQ(S("UpperStr", {"\xE9"}), "\xC9");
    ASSERT_EQ(Run("ValidateStr", {"\xFF"}), 0);
    EXPECT_EQ(Num(1), 1);
    EXPECT_EQ(Num(2), -1);
}

} // namespace
