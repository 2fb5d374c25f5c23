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

// Which tests make a pixel background, fixed at compile time so that each form of the
// scan carries only its own comparisons: the exact key is the program's three byte
// comparisons and nothing more.
enum class Test
{
    Exact, // red, green and blue equal to the key's
    Tolerant, // each within the tolerance of the key's
    Alpha, // alpha below the threshold
    ExactOrAlpha,
    TolerantOrAlpha,
};

constexpr bool byColor(Test test)
{
    return test != Test::Alpha;
}
constexpr bool tolerant(Test test)
{
    return test == Test::Tolerant || test == Test::TolerantOrAlpha;
}
constexpr bool byAlpha(Test test)
{
    return test == Test::Alpha || test == Test::ExactOrAlpha || test == Test::TolerantOrAlpha;
}

// The key as the comparisons use it, each value laid out as a pixel lies in memory
// (blue, green, red, alpha).
struct KeyBytes
{
    std::uint32_t color = 0; // the key's blue, green, red; alpha byte 0
    std::uint32_t colorMask = 0; // 0xFF in the three colour bytes
    // The lowest and highest value each byte of a background pixel may have under the
    // tolerance; the alpha byte's range is the whole of 0 to 255, so that it never counts.
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::uint32_t alphaBelow = 0;
};

KeyBytes keyBytes(ARGB key, int tolerance, int alphaBelow)
{
    const BYTE color[4]
        = { BYTE(key & 0xFF), BYTE((key >> 8) & 0xFF), BYTE((key >> 16) & 0xFF), 0 };
    const BYTE mask[4] = { 0xFF, 0xFF, 0xFF, 0 };
    BYTE low[4] = { 0, 0, 0, 0 };
    BYTE high[4] = { 0xFF, 0xFF, 0xFF, 0xFF };
    for (int i = 0; i < 3; ++i) {
        low[i] = BYTE(std::max(0, color[i] - tolerance));
        high[i] = BYTE(std::min(0xFF, color[i] + tolerance));
    }
    KeyBytes bytes;
    std::memcpy(&bytes.color, color, 4);
    std::memcpy(&bytes.colorMask, mask, 4);
    std::memcpy(&bytes.low, low, 4);
    std::memcpy(&bytes.high, high, 4);
    bytes.alphaBelow = std::uint32_t(alphaBelow);
    return bytes;
}

template <Test test> bool isKeyPixel(std::uint32_t pixel, const KeyBytes& key)
{
    bool isKey = false;
    if constexpr (byColor(test) && !tolerant(test)) {
        isKey = (pixel & key.colorMask) == key.color;
    } else if constexpr (tolerant(test)) {
        isKey = true;
        for (int shift = 0; shift < 24; shift += 8) {
            const std::uint32_t byte = (pixel >> shift) & 0xFF;
            isKey = isKey && byte >= ((key.low >> shift) & 0xFF)
                && byte <= ((key.high >> shift) & 0xFF);
        }
    }
    if constexpr (byAlpha(test))
        isKey = isKey || (pixel >> 24) < key.alphaBelow;
    return isKey;
}

// Bit i of the result is set when pixel i of the `count` (at most 64) pixels at `pixels`
// is a shape pixel, that is, not background under `test`. Higher bits are clear. Sixteen
// pixels are compared at a time where SSE2 is there.
template <Test test> std::uint64_t shapeBits(const BYTE* pixels, int count, const KeyBytes& key)
{
    std::uint64_t bits = 0;
    int i = 0;
#if defined(__SSE2__)
    const __m128i keys = _mm_set1_epi32(int(key.color));
    const __m128i mask = _mm_set1_epi32(int(key.colorMask));
    const __m128i lowest = _mm_set1_epi32(int(key.low));
    const __m128i highest = _mm_set1_epi32(int(key.high));
    const __m128i alphaBelow = _mm_set1_epi32(int(key.alphaBelow));
    // All ones in each 32-bit lane that holds a background pixel.
    auto isKey = [&](int at) {
        const __m128i four
            = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + std::size_t(at) * 4));
        __m128i key = _mm_setzero_si128();
        if constexpr (byColor(test) && !tolerant(test)) {
            key = _mm_cmpeq_epi32(_mm_and_si128(four, mask), keys);
        } else if constexpr (tolerant(test)) {
            // A byte inside its range is unchanged by clamping it to the range; a lane is
            // key when all four of its bytes are.
            key = _mm_cmpeq_epi32(_mm_min_epu8(_mm_max_epu8(four, lowest), highest), four);
        }
        if constexpr (byAlpha(test)) {
            // Alpha shifted down is 0 to 255, so the signed comparison is exact.
            key = _mm_or_si128(key, _mm_cmplt_epi32(_mm_srli_epi32(four, 24), alphaBelow));
        }
        return key;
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
        if (!isKeyPixel<test>(pixel, key))
            bits |= std::uint64_t(1) << i;
    }
    return bits;
}

template <Test test>
std::size_t addRuns(const BitmapData& pixels, const KeyBytes& key, bool invert, TGPRegion* region)
{
    const INT width = static_cast<INT>(pixels.Width);
    const INT height = static_cast<INT>(pixels.Height);
    std::size_t runs = 0;
    TGPRect run { 0, 0, 0, 0 };
    const BYTE* rowStart = static_cast<const BYTE*>(pixels.Scan0);
    for (INT y = 0; y < height; ++y) {
        bool inRun = false;
        for (INT base = 0; base < width; base += 64) {
            const int count = std::min(64, width - base);
            std::uint64_t shape = shapeBits<test>(rowStart + std::size_t(base) * 4, count, key);
            // Inverted, only the row's own pixels flip: the bits past its end stay clear.
            if (invert)
                shape ^= count == 64 ? ~std::uint64_t(0) : (std::uint64_t(1) << count) - 1;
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
                    ++runs;
                }
            }
        }
        if (inRun) {
            run.Width = width - run.X;
            region->Union(run);
            ++runs;
        }
        rowStart += pixels.Stride;
    }
    return runs;
}

} // namespace

std::size_t addShapeRuns(const BitmapData& pixels, ARGB key, TGPRegion* region)
{
    return addRuns<Test::Exact>(pixels, keyBytes(key, 0, 0), false, region);
}

std::size_t addShapeRuns(const BitmapData& pixels, ARGB key, const KeyRule& rule, TGPRegion* region)
{
    const KeyBytes bytes = keyBytes(key, rule.tolerance, rule.alphaBelow);
    const bool tolerant = rule.byColor && rule.tolerance > 0;
    const bool alpha = rule.alphaBelow > 0;
    if (!rule.byColor && alpha)
        return addRuns<Test::Alpha>(pixels, bytes, rule.invert, region);
    if (tolerant)
        return alpha ? addRuns<Test::TolerantOrAlpha>(pixels, bytes, rule.invert, region)
                     : addRuns<Test::Tolerant>(pixels, bytes, rule.invert, region);
    return alpha ? addRuns<Test::ExactOrAlpha>(pixels, bytes, rule.invert, region)
                 : addRuns<Test::Exact>(pixels, bytes, rule.invert, region);
}
