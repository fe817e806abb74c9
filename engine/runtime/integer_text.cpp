/*
 * Reads signed and unsigned whole numbers written in any base from 2 to 36. ReadMagnitude builds
 * the value digit by digit and refuses as soon as it would pass a limit, so overflow is refused
 * rather than wrapped. ReadIntegerSpan adds the sign and the range check, and the other readers
 * wrap it or the magnitude reader.
 */
#include "engine/runtime/integer_text.h"

#include <cstring>

namespace {

int DigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // 99 is at least every allowed base, so any character that is not a digit fails the digit >=
    // base test in the caller.
    return 99;
}

// The digits' magnitude, stopping as soon as it passes limit: no digit
// count can wrap it.
bool ReadMagnitude(const char *p, const char *end, int base, uint64_t limit, uint64_t *out) {
    if (p == end || base < 2 || base > 36) return false;
    uint64_t v = 0;
    for (; p < end; ++p) {
        const int digit = DigitValue(*p);
        if (digit >= base) return false;
        // A digit above a limit below the base would wrap the subtraction.
        if (uint64_t(digit) > limit || v > (limit - uint64_t(digit)) / uint64_t(base)) return false;
        v = v * uint64_t(base) + uint64_t(digit);
    }
    *out = v;
    return true;
}

}  // namespace

extern "C" int ReadIntegerSpan(const char *text, size_t length, int base, int64_t low, int64_t high, int64_t *out) {
    // Empty text, or a sign with no digits after it, fails later in ReadMagnitude because p ==
    // end.
    if (!text || low > high) return 0;
    const char *p = text, *end = text + length;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
    // INT64_MIN's magnitude is one past INT64_MAX.
    const uint64_t limit = uint64_t(INT64_MAX) + (negative ? 1u : 0u);
    uint64_t magnitude = 0;
    if (!ReadMagnitude(p, end, base, limit, &magnitude)) return 0;
    // The negation is done on the unsigned value, so the magnitude 2^63 allowed for a minus sign
    // never overflows int64. For example, "-5" gives 0 - 5 = 2^64 - 5, which reads back as -5.
    const int64_t v = negative ? int64_t(0 - magnitude) : int64_t(magnitude);
    if (v < low || v > high) return 0;
    *out = v;
    return 1;
}

extern "C" int ReadInteger(const char *text, int base, int64_t low, int64_t high, int64_t *out) {
    return text ? ReadIntegerSpan(text, strlen(text), base, low, high, out) : 0;
}

extern "C" int ReadInt32(const char *text, int32_t low, int32_t high, int32_t *out) {
    int64_t v = 0;
    if (!ReadInteger(text, 10, low, high, &v)) return 0;
    *out = int32_t(v);
    return 1;
}

extern "C" int ReadUnsigned(const char *text, int base, uint64_t high, uint64_t *out) {
    if (!text) return 0;
    uint64_t v = 0;
    // high is the limit itself, so no range check follows; a sign is refused as a non-digit.
    if (!ReadMagnitude(text, text + strlen(text), base, high, &v)) return 0;
    *out = v;
    return 1;
}
