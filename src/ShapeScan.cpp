// SPDX-License-Identifier: MIT
#include "ShapeScan.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace Gdiplus;

namespace {

// Bit i of the result is set when pixel i of the `count` (at most 64) pixels at `pixels`
// is a shape pixel: its bytes under `colorMask` differ from `keyColor`. Higher bits are
// clear. Sixteen pixels are compared at a time where SSE2 is there.
std::uint64_t shapeBits(
    const BYTE* pixels, int count, std::uint32_t keyColor, std::uint32_t colorMask)
{
    std::uint64_t bits = 0;
    int i = 0;
#if defined(__SSE2__)
    const __m128i keys = _mm_set1_epi32(int(keyColor));
    const __m128i mask = _mm_set1_epi32(int(colorMask));
    auto isKey = [&](int at) {
        const __m128i four
            = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + std::size_t(at) * 4));
        return _mm_cmpeq_epi32(_mm_and_si128(four, mask), keys);
    };
    auto sixteen = [&](int at) {
        const __m128i low = _mm_packs_epi32(isKey(at), isKey(at + 4));
        const __m128i high = _mm_packs_epi32(isKey(at + 8), isKey(at + 12));
        const auto keyFlags = std::uint32_t(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
        return std::uint64_t(~keyFlags & 0xFFFF) << at;
    };
    // A whole word, the common case, in straight-line code.
    if (count == 64)
        return sixteen(0) | sixteen(16) | sixteen(32) | sixteen(48);
    for (; i + 16 <= count; i += 16)
        bits |= sixteen(i);
#endif
    for (; i < count; ++i) {
        std::uint32_t pixel;
        std::memcpy(&pixel, pixels + std::size_t(i) * 4, 4);
        if ((pixel & colorMask) != keyColor)
            bits |= std::uint64_t(1) << i;
    }
    return bits;
}

} // namespace

void addShapeRuns(const BitmapData& pixels, ARGB key, TGPRegion* region)
{
    const INT width = static_cast<INT>(pixels.Width);
    const INT height = static_cast<INT>(pixels.Height);
    // The key and the colour mask as they lie in memory: blue, green, red, then the
    // alpha byte, which never takes part.
    const BYTE keyBytes[4]
        = { BYTE(key & 0xFF), BYTE((key >> 8) & 0xFF), BYTE((key >> 16) & 0xFF), 0 };
    const BYTE maskBytes[4] = { 0xFF, 0xFF, 0xFF, 0 };
    std::uint32_t keyColor;
    std::uint32_t colorMask;
    std::memcpy(&keyColor, keyBytes, 4);
    std::memcpy(&colorMask, maskBytes, 4);

    TGPRect run { 0, 0, 0, 0 };
    const BYTE* rowStart = static_cast<const BYTE*>(pixels.Scan0);
    for (INT y = 0; y < height; ++y) {
        bool inRun = false;
        for (INT base = 0; base < width; base += 64) {
            const std::uint64_t shape = shapeBits(
                rowStart + std::size_t(base) * 4, std::min(64, width - base), keyColor, colorMask);
            // Invariant: when inRun is set, every pixel from run.X up to base + at is a
            // shape pixel. Bits past the row's end are clear, so a run that reaches the
            // right edge ends there, at width.
            int at = 0;
            for (;;) {
                const std::uint64_t rest = (inRun ? ~shape : shape) >> at;
                if (!rest)
                    break; // no edge in the rest of this word
                at += std::countr_zero(rest);
                if (!inRun) {
                    inRun = true;
                    run.X = base + at;
                    run.Y = y;
                    run.Height = 1;
                } else {
                    inRun = false;
                    run.Width = base + at - run.X;
                    region->Union(run);
                }
            }
        }
        if (inRun) {
            run.Width = width - run.X;
            region->Union(run);
        }
        rowStart += pixels.Stride;
    }
}
