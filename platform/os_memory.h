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

#ifdef __cplusplus
}
#endif
