// Rows of frame words (0x00RRGGBB) whose alpha bytes a decoder set: cleared
// in place, or copied with them cleared. Vector code, with AVX2 chosen at
// run time where the processor has it.
#pragma once

#include <stddef.h>
#include <stdint.h>

/* Clears the top byte of n words in place. */
void ClearAlphaRow(uint32_t *row, size_t n);

/* Copies n words with their top byte cleared (the rows must not overlap).
   With stream set, the words go past the cache where the processor can
   (non-temporal stores): call FinishStreamedRows before another thread may
   read them. */
void CopyAlphaClearedRow(const uint32_t *src, uint32_t *dst, size_t n, int stream);

/* Orders the streamed stores before the stores that follow. */
void FinishStreamedRows(void);
