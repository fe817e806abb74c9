/*
 * Turns a cxCopyJournal into its text form and back. FormatCopyJournal writes a fixed header and
 * one labelled line per field, in a fixed order, then a check line holding an FNV-1a hash of every
 * byte before it. ParseCopyJournal walks the same lines with a Reader that only moves forward and
 * fails at the first deviation. It then recomputes the hash over exactly the bytes it consumed and
 * requires the check line and nothing after it, so a text cut short is refused.
 */
#include "platform/os_copy_journal.h"

#include <inttypes.h>
#include <string.h>

#include <cstdio>

namespace {

// Matched byte for byte, newline included, so a file of another kind fails at the first read.
constexpr char kHeader[] = "calyxtone copy journal 1\n";
constexpr size_t kMaxDataName = 255;

// FNV-1a: the journal's check against a cut or damaged write.
uint64_t Check(const char *text, size_t size) {
    uint64_t h = 14695981039346656037ull;
    // Hashes bytes, not characters: the cast keeps a byte above 0x7F from sign-extending where
    // char is signed.
    for (size_t i = 0; i < size; i++) {
        h ^= static_cast<unsigned char>(text[i]);
        h *= 1099511628211ull;
    }
    return h;
}

// Number and Unsigned give decimal text that Reader::Signed and Reader::Unsigned read back: no
// leading zeros, and a minus only for a negative value. 32 bytes hold the longest, 20 digits with
// a sign.
std::string Number(int64_t n) {
    char digits[32];
    snprintf(digits, sizeof digits, "%" PRId64, n);
    return digits;
}

std::string Unsigned(uint64_t n) {
    char digits[32];
    snprintf(digits, sizeof digits, "%" PRIu64, n);
    return digits;
}

// A data name must be a single entry of the journal's folder, so it cannot hold a slash or be . or
// ..; a newline would end its line early.
bool ValidDataName(const std::string &name) {
    if (name.empty() || name.size() > kMaxDataName || name == "." || name == "..") return false;
    for (char c : name)
        if (c == '/' || c == '\n' || c == 0) return false;
    return true;
}

// Reads the journal's fields in their order; every read fails past the end.
class Reader {
public:
    Reader(const char *text, size_t size) : p_(text), end_(text + size) {}

    bool Literal(const char *word) {
        const size_t n = strlen(word);
        // On failure the position is left where it was.
        if (static_cast<size_t>(end_ - p_) < n || memcmp(p_, word, n) != 0) return false;
        p_ += n;
        return true;
    }
    // Decimal digits, with a minus sign where negative is allowed; no
    // leading zeros, no overflow.
    bool Unsigned(uint64_t *out) {
        const char *start = p_;
        uint64_t n = 0;
        while (p_ < end_ && *p_ >= '0' && *p_ <= '9') {
            const unsigned digit = static_cast<unsigned>(*p_ - '0');
            // Refuses before multiplying: with n = 1844674407370955161 and digit 6, (UINT64_MAX -
            // 6) / 10 is 1844674407370955160, so n is too large and 18446744073709551616 is never
            // formed; digit 5 passes and gives UINT64_MAX.
            if (n > (UINT64_MAX - digit) / 10) return false;
            n = n * 10 + digit;
            p_++;
        }
        // No digits fails, and so do several digits starting with 0 (as in 07); a lone 0 passes,
        // so each number has one spelling.
        if (p_ == start || (p_ - start > 1 && *start == '0')) return false;
        *out = n;
        return true;
    }
    bool Signed(int64_t *out, int64_t lowest) {
        const bool negative = p_ < end_ && *p_ == '-';
        if (negative) p_++;
        uint64_t n = 0;
        // The magnitude must fit INT64_MAX before it is negated, so -9223372036854775808 is
        // refused; the loosest lowest passed, INT64_MIN + 1, matches this.
        if (!Unsigned(&n) || n > static_cast<uint64_t>(INT64_MAX)) return false;
        const int64_t value = negative ? -static_cast<int64_t>(n) : static_cast<int64_t>(n);
        // -0 is refused so that zero has one spelling. lowest sets the floor: 0 for lengths and
        // nanoseconds, and -1 for the old length, whose only negative value means no file.
        if ((negative && n == 0) || value < lowest) return false;
        *out = value;
        return true;
    }
    bool Bytes(size_t n, std::string *out) {
        // Takes exactly n bytes, spaces and newlines included, which lets the counted target name
        // hold any byte.
        if (static_cast<size_t>(end_ - p_) < n) return false;
        out->assign(p_, n);
        p_ += n;
        return true;
    }
    bool Line(std::string *out) {
        // Stops before the newline and leaves it unread, so the caller's Literal consumes it; a
        // text with no newline left fails.
        const char *nl = static_cast<const char *>(memchr(p_, '\n', static_cast<size_t>(end_ - p_)));
        if (!nl) return false;
        out->assign(p_, static_cast<size_t>(nl - p_));
        p_ = nl;
        return true;
    }
    const char *at() const { return p_; }
    bool AtEnd() const { return p_ == end_; }

private:
    const char *p_;
    const char *end_;
};

}  // namespace

std::string FormatCopyJournal(const cxCopyJournal &j) {
    // Field order and spelling here must match ParseCopyJournal line for line, or no journal
    // written would read back.
    std::string text = kHeader;
    // The target goes with its byte count, so a name holding a space or newline reads back whole.
    // data is not counted and must hold no newline.
    text += "target " + Unsigned(j.target.size()) + " " + j.target + "\n";
    text += "data " + j.data + "\n";
    text += "size " + Number(j.size) + "\n";
    text += "old " + Number(j.oldSize) + "\n";
    text += "device " + Unsigned(j.device) + "\n";
    text += "inode " + Unsigned(j.inode) + "\n";
    text += "birth " + Number(j.birthSeconds) + " " + Number(j.birthNanoseconds) + "\n";
    text += "time " + Number(j.seconds) + " " + Number(j.nanoseconds) + "\n";
    char check[40];
    // The check hashes every byte written so far. %016 gives 16 lowercase hex digits, the exact
    // form ParseCopyJournal rebuilds and compares.
    snprintf(check, sizeof check, "check %016" PRIx64 "\n", Check(text.data(), text.size()));
    return text + check;
}

bool ParseCopyJournal(const char *text, size_t size, cxCopyJournal *out) {
    if (!text || size > kCopyJournalMax) return false;
    Reader r(text, size);
    cxCopyJournal j;
    uint64_t targetLength = 0;
    // targetLength > size refuses a count the text cannot hold before it is narrowed to size_t,
    // which on a 32-bit build would drop high bits. The name must then be absolute and hold no
    // NUL.
    if (!r.Literal(kHeader) || !r.Literal("target ") || !r.Unsigned(&targetLength) || !r.Literal(" ") ||
        targetLength == 0 || targetLength > size || !r.Bytes(static_cast<size_t>(targetLength), &j.target) ||
        j.target[0] != '/' || j.target.find('\0') != std::string::npos || !r.Literal("\n"))
        return false;
    if (!r.Literal("data ") || !r.Line(&j.data) || !ValidDataName(j.data) || !r.Literal("\n")) return false;
    if (!r.Literal("size ") || !r.Signed(&j.size, 0) || !r.Literal("\n")) return false;
    if (!r.Literal("old ") || !r.Signed(&j.oldSize, -1) || !r.Literal("\n")) return false;
    if (!r.Literal("device ") || !r.Unsigned(&j.device) || !r.Literal("\n")) return false;
    if (!r.Literal("inode ") || !r.Unsigned(&j.inode) || !r.Literal("\n")) return false;
    if (!r.Literal("birth ") || !r.Signed(&j.birthSeconds, INT64_MIN + 1) || !r.Literal(" ") ||
        !r.Signed(&j.birthNanoseconds, 0) || !r.Literal("\n"))
        return false;
    // Seconds may be negative (before 1970); nanoseconds need only be non-negative.
    if (!r.Literal("time ") || !r.Signed(&j.seconds, INT64_MIN + 1) || !r.Literal(" ") ||
        !r.Signed(&j.nanoseconds, 0) || !r.Literal("\n"))
        return false;
    // A file the copy makes has no inode yet; one it writes has one.
    if ((j.oldSize < 0) != (j.inode == 0)) return false;
    // Counts the bytes consumed through the time line's newline, the span FormatCopyJournal
    // hashed. The check line must follow and end the text, so trailing bytes fail too.
    const size_t checked = static_cast<size_t>(r.at() - text);
    char check[40];
    snprintf(check, sizeof check, "check %016" PRIx64 "\n", Check(text, checked));
    if (!r.Literal(check) || !r.AtEnd()) return false;
    *out = std::move(j);
    return true;
}
