// Memory blocks of the platform layer.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A block of size bytes, zero-filled when clear is non-zero. Null for size 0
   or when memory runs out. Release it with free(). */
void *OsAllocMem(size_t size, int clear);

/* The most bytes one block sized from script or file values may span: below
   2^31, so that the byte count never wraps in a 32-bit size_t and every
   offset into the block is exact on the 32-bit target. */
#define CX_OS_MAX_BLOCK_BYTES 0x7FFFFFFFu

/* The bytes of count items of size bytes each, in *bytes, when the product
   stays within CX_OS_MAX_BLOCK_BYTES: 1. Otherwise 0 and *bytes 0, and the
   caller answers "out of memory" (ERR_MEM) without allocating. Counts that
   are themselves products are checked a factor at a time:
   OsBlockBytes(width, height, &n) && OsBlockBytes(n, 4, &n). */
int OsBlockBytes(uint64_t count, uint64_t size, size_t *bytes);

/* Advice that a large block will be filled whole soon (a growing array):
   the system may back it with large pages, so that filling it takes far
   fewer page faults. Does nothing where there is no such advice. */
void OsAdviseDenseBlock(void *block, size_t size);

/* The C library's heap thresholds the player runs with, set by
   OsKeepFreedMemory: blocks below CX_OS_HEAP_MMAP_BYTES come from the heap,
   and the free memory at the heap's top goes back to the system only beyond
   CX_OS_HEAP_TRIM_BYTES, which is thus the most a process keeps there. */
#define CX_OS_HEAP_MMAP_BYTES (32u << 20)
#define CX_OS_HEAP_TRIM_BYTES (32u << 20)

/* Lets memory freed in bulk stay with the process for reuse. A collection
   frees many tables and strings at once; with the C library's own adaptive
   thresholds (trimming beyond twice the largest block ever freed) the heap
   then gave that memory back to the system after every collection, and the
   next cycle took it back a page fault at a time. Sets the thresholds above
   on the first call (the virtual machine's lua_open makes it, so the player,
   tests and benchmarks run alike); later calls only answer. 1 when the C
   library took them, 0 where it has no such settings (or under a sanitizer's
   allocator). */
int OsKeepFreedMemory(void);

#ifdef __cplusplus
}
#endif
