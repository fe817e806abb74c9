// Whole numbers read from text alike on every host. strtol reads into a
// long, which is 32 bits on the player's platform and saturates there,
// while a 64-bit host reads the same digits as another number: these read
// with 64-bit arithmetic and refuse what lies outside the range asked for,
// however many digits it has.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* text[0..length): an optional "+" or "-" and digits of base (2..36, either
   case), nothing else (no blanks, no "0x"). 1 with *out when the number
   lies within [low, high]; 0, *out untouched, for no digits, any other
   character, or a number outside the range. */
int ReadIntegerSpan(const char *text, size_t length, int base, int64_t low, int64_t high, int64_t *out);
/* The same for a NUL-terminated text (null: 0). */
int ReadInteger(const char *text, int base, int64_t low, int64_t high, int64_t *out);
/* A decimal within [low, high] into 32 bits. */
int ReadInt32(const char *text, int32_t low, int32_t high, int32_t *out);
/* Digits of base without a sign, up to high (all of 64 bits). */
int ReadUnsigned(const char *text, int base, uint64_t high, uint64_t *out);

#ifdef __cplusplus
}
#endif
