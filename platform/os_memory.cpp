#include "platform/os_memory.h"

#include <cstdint>
#include <cstdlib>
#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__GLIBC__)
#include <malloc.h>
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

extern "C" int OsKeepFreedMemory(void) {
#if defined(__GLIBC__)
    // Both at once: setting either one ends the C library's adaptation of
    // the other, and a trim threshold alone would leave every block over
    // 128 KB to a mapping of its own, made and unmapped each time. 32 MB is
    // where the library's own adaptive mmap threshold stops on 64 bits.
    static const int taken = mallopt(M_MMAP_THRESHOLD, int(CX_OS_HEAP_MMAP_BYTES)) == 1 &&
                             mallopt(M_TRIM_THRESHOLD, int(CX_OS_HEAP_TRIM_BYTES)) == 1;
    return taken ? 1 : 0;
#else
    return 0;
#endif
}
