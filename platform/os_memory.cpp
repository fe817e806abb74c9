#include "platform/os_memory.h"

#include <cstdint>
#include <cstdlib>
#if defined(__linux__)
#include <sys/mman.h>
#endif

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

extern "C" void OsAdviseDenseBlock(void *block, size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    // Every page the block touches, its partial first and last pages
    // included: a large block is a mapping of its own that starts a few
    // bytes before it, and advice on only part of it would split it in two,
    // after which growing it could no longer move its pages (mremap) but
    // copied them all. The advice changes no contents, so the neighbours a
    // small block shares its pages with are safe; a failure (no
    // transparent huge pages) changes nothing.
    if (size == 0) return;
    const uintptr_t page = 4096;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(block) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(block) + size + page - 1) & ~(page - 1);
    madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)size;
#endif
}
