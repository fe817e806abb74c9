// Whole numbers from text: the same answer on a 32-bit and a 64-bit host,
// whatever the number of digits (this test runs in the armhf pass too).
#include "engine/runtime/integer_text.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// 64-bit bounds, so the table can ask for exactly the int32 range with one ReadInteger signature.
constexpr int64_t kMin32 = INT32_MIN, kMax32 = INT32_MAX;

// 4294967297 is 2^32 + 1 and reads as 1 if cut to 32 bits. 9999999999 does not fit a 32-bit long.
// Both must fail for any host width.
TEST(IntegerText, SignedTable) {
    const struct {
        const char *text;
        int base;
        int64_t low, high;
        bool ok;
        int64_t value;
    } rows[] = {
        {"0", 10, kMin32, kMax32, true, 0},
        {"+17", 10, kMin32, kMax32, true, 17},
        {"-17", 10, kMin32, kMax32, true, -17},
        {"2147483647", 10, kMin32, kMax32, true, kMax32},
        {"-2147483648", 10, kMin32, kMax32, true, kMin32},
        // One past the range, a long's saturation, past 32 and past 64 bits.
        {"2147483648", 10, kMin32, kMax32, false, 0},
        {"-2147483649", 10, kMin32, kMax32, false, 0},
        {"9999999999", 10, kMin32, kMax32, false, 0},
        {"4294967297", 10, kMin32, kMax32, false, 0},
        {"99999999999999999999999", 10, INT64_MIN, INT64_MAX, false, 0},
        {"9223372036854775807", 10, INT64_MIN, INT64_MAX, true, INT64_MAX},
        {"-9223372036854775808", 10, INT64_MIN, INT64_MAX, true, INT64_MIN},
        {"9223372036854775808", 10, INT64_MIN, INT64_MAX, false, 0},
        {"-9223372036854775809", 10, INT64_MIN, INT64_MAX, false, 0},
        {"00000000000000000000000042", 10, 0, 100, true, 42},
        // Only the number.
        {"", 10, kMin32, kMax32, false, 0},
        {"-", 10, kMin32, kMax32, false, 0},
        {"+", 10, kMin32, kMax32, false, 0},
        {" 5", 10, kMin32, kMax32, false, 0},
        {"5 ", 10, kMin32, kMax32, false, 0},
        {"12abc", 10, kMin32, kMax32, false, 0},
        {"1.5", 10, kMin32, kMax32, false, 0},
        {"--1", 10, kMin32, kMax32, false, 0},
        // The range asked for.
        {"0", 10, 1, 64, false, 0},
        {"65", 10, 1, 64, false, 0},
        {"64", 10, 1, 64, true, 64},
        // Other bases, without prefixes.
        {"ff", 16, 0, 0xFFFFFF, true, 255},
        {"FfFfFf", 16, 0, 0xFFFFFF, true, 0xFFFFFF},
        {"1000000", 16, 0, 0xFFFFFF, false, 0},
        {"0x10", 16, 0, 0xFFFFFF, false, 0},
        {"g", 16, 0, 0xFFFFFF, false, 0},
        {"101", 2, 0, 100, true, 5},
        {"2", 2, 0, 100, false, 0},
        {"1", 1, 0, 100, false, 0},
        {"1", 37, 0, 100, false, 0},
    };
    // v starts at a sentinel so each failing row also proves the output is left untouched.
    for (const auto &r : rows) {
        int64_t v = -12345;
        EXPECT_EQ(ReadInteger(r.text, r.base, r.low, r.high, &v), r.ok ? 1 : 0) << '"' << r.text << '"';
        EXPECT_EQ(v, r.ok ? r.value : -12345) << '"' << r.text << '"';
    }
    int64_t v = 0;
    // A null text is refused like any other invalid input.
    EXPECT_EQ(ReadInteger(nullptr, 10, 0, 1, &v), 0);
}

// Only the first digits bytes are read, so the comma needs no terminator. The ten digits of
// 4294967297 exceed the int32 range and fail.
TEST(IntegerText, SpanStopsAtItsLength) {
    const char *name = "4294967297,folder";
    const size_t digits = strcspn(name, ",");
    int64_t v = 0;
    EXPECT_EQ(ReadIntegerSpan(name, digits, 10, kMin32, kMax32, &v), 0);
    EXPECT_EQ(ReadIntegerSpan("12,folder", 2, 10, kMin32, kMax32, &v), 1);
    EXPECT_EQ(v, 12);
    // A zero length reads no digits and fails like empty text.
    EXPECT_EQ(ReadIntegerSpan("12,folder", 0, 10, kMin32, kMax32, &v), 0);
}

TEST(IntegerText, Int32) {
    int32_t i = 7;
    // On a failed read the old value 7 stays in place.
    EXPECT_EQ(ReadInt32("9999999999", 1, INT32_MAX, &i), 0);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(ReadInt32("-40", -100, 100, &i), 1);
    EXPECT_EQ(i, -40);
}

// Neither "-" nor "+" is accepted, unlike the signed reader.
TEST(IntegerText, UnsignedTable) {
    const struct {
        const char *text;
        int base;
        uint64_t high;
        bool ok;
        uint64_t value;
    } rows[] = {
        {"18446744073709551615", 10, UINT64_MAX, true, UINT64_MAX},
        {"18446744073709551616", 10, UINT64_MAX, false, 0},
        {"FFFFFFFF", 16, UINT32_MAX, true, UINT32_MAX},
        {"100000000", 16, UINT32_MAX, false, 0},
        {"-1", 10, UINT64_MAX, false, 0},
        {"+1", 10, UINT64_MAX, false, 0},
        {"", 10, UINT64_MAX, false, 0},
        // Bounds below the base: a single digit above the bound is out of
        // range, not a wrapped subtraction that lets it through.
        {"5", 10, 3, false, 0},
        {"3", 10, 3, true, 3},
        {"0", 10, 0, true, 0},
        {"1", 10, 0, false, 0},
        {"0003", 10, 3, true, 3},
        {"9", 16, 9, true, 9},
        {"a", 16, 9, false, 0},
        {"f", 16, 14, false, 0},
        {"z", 36, 35, true, 35},
        {"z", 36, 34, false, 0},
        {"10", 10, 9, false, 0},
        {"1", 2, 0, false, 0},
    };
    for (const auto &r : rows) {
        // The sentinel 12345 must survive every rejected row.
        uint64_t v = 12345;
        EXPECT_EQ(ReadUnsigned(r.text, r.base, r.high, &v), r.ok ? 1 : 0)
            << '"' << r.text << "\" base " << r.base << " up to " << r.high;
        EXPECT_EQ(v, r.ok ? r.value : 12345u) << '"' << r.text << '"';
    }
    uint64_t v = 0;
    EXPECT_EQ(ReadUnsigned(nullptr, 10, 1, &v), 0);
}

}  // namespace
