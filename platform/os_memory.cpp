#include "platform/os_memory.h"

#include <cstdlib>

extern "C" void *OsAllocMem(size_t size, int clear) {
    if (size == 0) return nullptr;
    return clear ? calloc(1, size) : malloc(size);
}

extern "C" int OsBlockBytes(uint64_t count, uint64_t size, size_t *bytes) {
    *bytes = 0;
    if (size != 0 && count > CX_OS_MAX_BLOCK_BYTES / size) return 0;
    *bytes = size_t(count * size);
    return 1;
}
