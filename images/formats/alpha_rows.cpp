/*
 * Clears the top byte of 32-bit pixel words, either in place or while copying a row. On x86-64
 * each entry point picks AVX2 code when g_avx2 is set, SSE2 for streamed copies without AVX2, and
 * the portable 16-byte vector code otherwise. Every version works through whole vectors and then
 * finishes the leftover words one by one, so any n, including 0, is handled.
 */
#include "images/formats/alpha_rows.h"

#include <string.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr uint32_t kRgb = 0x00FFFFFFu;
// Four words per vector. Data moves through memcpy, so rows need no 16-byte alignment.
typedef uint32_t Words __attribute__((vector_size(16)));

void ClearGeneric(uint32_t *p, size_t n) {
    const Words mask = Words{} + kRgb;
    size_t x = 0;
    for (; x + 4 <= n; x += 4) {
        Words v;
        memcpy(&v, p + x, sizeof v);
        v &= mask;
        memcpy(p + x, &v, sizeof v);
    }
    for (; x < n; x++) p[x] &= kRgb;
}

void CopyGeneric(const uint32_t *s, uint32_t *d, size_t n) {
    const Words mask = Words{} + kRgb;
    size_t x = 0;
    for (; x + 4 <= n; x += 4) {
        Words v;
        memcpy(&v, s + x, sizeof v);
        v &= mask;
        memcpy(d + x, &v, sizeof v);
    }
    for (; x < n; x++) d[x] = s[x] & kRgb;
}

#if defined(__x86_64__)
// Probed once, during static initialisation.
const bool g_avx2 = __builtin_cpu_supports("avx2");

__attribute__((target("avx2"))) void ClearAvx2(uint32_t *p, size_t n) {
    const __m256i mask = _mm256_set1_epi32(static_cast<int>(kRgb));
    size_t x = 0;
    for (; x + 8 <= n; x += 8) {
        auto *q = reinterpret_cast<__m256i *>(p + x);
        _mm256_storeu_si256(q, _mm256_and_si256(_mm256_loadu_si256(q), mask));
    }
    for (; x < n; x++) p[x] &= kRgb;
}

__attribute__((target("avx2"))) void StreamAvx2(const uint32_t *s, uint32_t *d, size_t n) {
    const __m256i mask = _mm256_set1_epi32(static_cast<int>(kRgb));
    size_t x = 0;
    // Word by word up to the vector boundary, then whole vectors.
    for (; x < n && (reinterpret_cast<uintptr_t>(d + x) & 31); x++) d[x] = s[x] & kRgb;
    // The stream store needs a 32-byte aligned destination, which the loop above reaches: with d
    // ending in 0x08, six words go singly, since 0x08 + 24 = 0x20.
    for (; x + 8 <= n; x += 8)
        _mm256_stream_si256(reinterpret_cast<__m256i *>(d + x),
                            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + x)), mask));
    for (; x < n; x++) d[x] = s[x] & kRgb;
}

__attribute__((target("avx2"))) void CopyAvx2(const uint32_t *s, uint32_t *d, size_t n) {
    const __m256i mask = _mm256_set1_epi32(static_cast<int>(kRgb));
    size_t x = 0;
    for (; x + 8 <= n; x += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + x),
                            _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(s + x)), mask));
    for (; x < n; x++) d[x] = s[x] & kRgb;
}

// SSE2 is part of every x86-64 processor, so no target attribute is needed; the head loop aligns d
// to 16 bytes for the stream store.
void StreamSse2(const uint32_t *s, uint32_t *d, size_t n) {
    const __m128i mask = _mm_set1_epi32(static_cast<int>(kRgb));
    size_t x = 0;
    for (; x < n && (reinterpret_cast<uintptr_t>(d + x) & 15); x++) d[x] = s[x] & kRgb;
    for (; x + 4 <= n; x += 4)
        _mm_stream_si128(reinterpret_cast<__m128i *>(d + x),
                         _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + x)), mask));
    for (; x < n; x++) d[x] = s[x] & kRgb;
}
#endif

}  // namespace

void ClearAlphaRow(uint32_t *row, size_t n) {
#if defined(__x86_64__)
    if (g_avx2) return ClearAvx2(row, n);
#endif
    ClearGeneric(row, n);
}

void CopyAlphaClearedRow(const uint32_t *src, uint32_t *dst, size_t n, int stream) {
#if defined(__x86_64__)
    if (stream) return g_avx2 ? StreamAvx2(src, dst, n) : StreamSse2(src, dst, n);
    if (g_avx2) return CopyAvx2(src, dst, n);
#else
    (void)stream;
#endif
    CopyGeneric(src, dst, n);
}

void FinishStreamedRows(void) {
#if defined(__x86_64__)
    // Non-temporal stores are weakly ordered, and the fence puts them before later stores. Other
    // targets never stream, so nothing is needed there.
    _mm_sfence();
#endif
}
