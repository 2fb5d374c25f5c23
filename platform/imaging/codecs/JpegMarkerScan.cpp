// SPDX-License-Identifier: MIT
#include "imaging/codecs/JpegMarkerScan.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Imaging {

qsizetype nextJpegMarker(const uchar* data, qsizetype from, qsizetype size)
{
    qsizetype p = from;
#if defined(__SSE2__)
    // Thirty-two candidates at a time, each with the byte after it: a lane for every 0xFF
    // not followed by 0x00. A photo's data has a stuffed 0xFF every hundred bytes or so,
    // at random: the step tests the stuffed ones away without a branch, so the one branch
    // left is taken only at a marker.
    const __m128i allOnes = _mm_set1_epi8(char(0xFF));
    const __m128i zeros = _mm_setzero_si128();
    auto markersAt = [&](qsizetype q) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + q));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + q + 1));
        return _mm_andnot_si128(_mm_cmpeq_epi8(next, zeros), _mm_cmpeq_epi8(here, allOnes));
    };
    for (; p + 33 <= size; p += 32) {
        const __m128i low = markersAt(p);
        const __m128i high = markersAt(p + 16);
        if (_mm_movemask_epi8(_mm_or_si128(low, high)) == 0)
            continue;
        const unsigned both
            = unsigned(_mm_movemask_epi8(low)) | unsigned(_mm_movemask_epi8(high)) << 16;
        return p + __builtin_ctz(both);
    }
#endif
    for (; p + 1 < size; ++p)
        if (data[p] == 0xFF && data[p + 1] != 0x00)
            return p;
    return -1;
}

} // namespace Imaging
