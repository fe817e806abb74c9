// Rows with their alpha bytes cleared, in place and copied (through the
// cache and streamed past it): every length around the vector widths, at
// every word alignment, touching nothing beyond the row.
#include <gtest/gtest.h>

#include <vector>

#include "images/formats/alpha_rows.h"

namespace {

constexpr uint32_t kGuard = 0xA5A5A5A5u;

uint32_t Word(size_t i) { return 0x80000000u | uint32_t(i * 2654435761u >> 1); }

TEST(AlphaRows, EveryLengthAndAlignment) {
    for (int stream = -1; stream <= 1; stream++) {  // -1: in place
        for (size_t offset = 0; offset < 8; offset++) {
            for (size_t n : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 100}) {
                SCOPED_TRACE(testing::Message() << "stream " << stream << " offset " << offset << " n " << n);
                std::vector<uint32_t> src(n + 24), block(n + 24, kGuard);
                for (size_t i = 0; i < src.size(); i++) src[i] = Word(i);
                uint32_t *base = block.data();
                while (reinterpret_cast<uintptr_t>(base) % 32) base++;
                uint32_t *row = base + offset;
                if (stream < 0) {
                    for (size_t i = 0; i < n; i++) row[i] = src[i];
                    ClearAlphaRow(row, n);
                } else {
                    CopyAlphaClearedRow(src.data() + 1, row, n, stream);
                    FinishStreamedRows();
                }
                const size_t from = stream < 0 ? 0 : 1;
                for (size_t i = 0; i < n; i++) ASSERT_EQ(row[i], src[from + i] & 0x00FFFFFFu) << i;
                for (uint32_t *p = block.data(); p < row; p++) ASSERT_EQ(*p, kGuard);
                for (uint32_t *p = row + n; p < block.data() + block.size(); p++) ASSERT_EQ(*p, kGuard);
            }
        }
    }
}

}  // namespace
