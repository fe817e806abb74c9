// The journal of a copy over a file where it is: any bytes are a journal
// or refused, and a journal writes back to exactly the bytes it was read
// from (one text per journal, so a changed one never passes for another).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/os_copy_journal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    cxCopyJournal j;
    if (!ParseCopyJournal(text, size, &j)) return 0;
    if (FormatCopyJournal(j) != std::string(text, size)) abort();
    if (j.target.empty() || j.target[0] != '/' || j.data.find('/') != std::string::npos) abort();
    return 0;
}
