// SPDX-License-Identifier: MIT
#include "gdiplus/OpaqueRows.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Gdiplus {

namespace {

#if defined(__SSE2__)
// One row around the cache: single pixels up to the first 16-byte boundary, then 16 bytes
// a store, then the pixels left over. Measured on the bench's machine, 3840 x 2160 of
// white took 3.5 ms this way against 6.0 ms with plain stores.
void streamRow(QRgb* row, int count, QRgb colour)
{
    int x = 0;
    for (; x < count && (reinterpret_cast<std::uintptr_t>(row + x) & 15) != 0; ++x)
        row[x] = colour;
    const __m128i four = _mm_set1_epi32(int(colour));
    for (; x + 4 <= count; x += 4)
        _mm_stream_si128(reinterpret_cast<__m128i*>(row + x), four);
    for (; x < count; ++x)
        row[x] = colour;
}
#endif

} // namespace

void fillOpaqueRows(uchar* bits, qsizetype stride, int x1, int x2, int y1, int y2, QRgb colour)
{
    Q_ASSERT(x1 <= x2 && y1 <= y2);
    const int count = x2 - x1;
    uchar* row = bits + qsizetype(y1) * stride;
#if defined(__SSE2__)
    if (count >= kStreamedRowPixels) {
        for (int y = y1; y < y2; ++y, row += stride)
            streamRow(reinterpret_cast<QRgb*>(row) + x1, count, colour);
        // Streaming stores are weakly ordered: fenced, they are seen before anything this
        // thread does next, a pool band's end included.
        _mm_sfence();
        return;
    }
#endif
    for (int y = y1; y < y2; ++y, row += stride)
        std::fill_n(reinterpret_cast<QRgb*>(row) + x1, count, colour);
}

} // namespace Gdiplus
