// SPDX-License-Identifier: MIT
#include "imaging/ShrinkRows.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The shrink runs in two passes over 32-bit pixels. Each axis has a table: for every
// target index, the first source index it covers and one 14-bit weight per source index
// it touches (the share of the target's area that source pixel covers). A table's weights
// sum to exactly 1 << 14 for every target index, which is what keeps an opaque alpha
// at 255 and a flat colour flat.
//
// The row pass turns source rows into "wide" rows: the target's width, four int16 channels
// a pixel, holding the channel times 128 (at most 255 * 128 = 32640, so SSE2's signed
// multiply-add takes them). A wide row is made once per source row (twice on the border of
// two bands, below) and kept in a ring of as many rows as one target row needs, the column
// table's widest entry: consecutive target rows share at most their boundary source row,
// and the ring is never more than a few hundred kilobytes however large the source. The column pass
// then sums the ring's rows into each target row. The vector and plain loops do the same integer
// arithmetic and give the same pixels.

namespace Imaging {

namespace {

constexpr int kWeightBits = 14;
constexpr int kWideBits = 7; // fraction bits a channel keeps between the passes

// Target index i covers source [i * s / d, (i + 1) * s / d). In units of 1/d source pixel
// that is [i * s, (i + 1) * s), whole numbers; the weights are rounded from the running
// total of covered area, so they add up exactly.
AxisTable axisTable(int source, int target)
{
    AxisTable table;
    const std::int64_t s = source;
    const std::int64_t d = target;
    table.stride = int((s + d - 1) / d) + 1;
    table.stride += table.stride % 2;
    table.first.resize(std::size_t(target));
    table.count.resize(std::size_t(target));
    table.weights.assign(std::size_t(target) * std::size_t(table.stride), 0);
    for (std::int64_t i = 0; i < d; ++i) {
        const std::int64_t begin = i * s;
        const std::int64_t end = begin + s;
        const std::int64_t j0 = begin / d;
        const std::int64_t j1 = (end - 1) / d;
        table.first[std::size_t(i)] = int(j0);
        table.count[std::size_t(i)] = int(j1 - j0 + 1);
        std::int16_t* w = &table.weights[std::size_t(i) * std::size_t(table.stride)];
        std::int64_t done = 0; // weight handed out so far, of 1 << kWeightBits
        for (std::int64_t j = j0; j <= j1; ++j) {
            const std::int64_t covered = std::min(end, (j + 1) * d) - begin;
            const std::int64_t total = (covered * (1 << kWeightBits) + s / 2) / s;
            w[j - j0] = std::int16_t(total - done);
            done = total;
        }
    }
    return table;
}

// The row pass's table: each odd count made even with a zero weight at the end, or at the
// front where the end is the source's last pixel, so that pixels always load in pairs
// inside the row (a one-pixel-wide source keeps its single tap).
AxisTable rowTable(int source, int target)
{
    AxisTable table = axisTable(source, target);
    const std::size_t stride = std::size_t(table.stride);
    for (std::size_t i = 0; i < table.first.size(); ++i) {
        int& first = table.first[i];
        int& count = table.count[i];
        if (count % 2 == 0 || count >= source)
            continue;
        std::int16_t* w = &table.weights[i * stride];
        if (first + count == source) {
            std::copy_backward(w, w + count, w + count + 1);
            w[0] = 0;
            --first;
        }
        ++count;
    }
    table.pairs.resize(table.first.size() * stride / 2 * 4);
    for (std::size_t i = 0; i < table.first.size(); ++i) {
        for (std::size_t k = 0; k < stride; k += 2) {
            const std::int16_t* w = &table.weights[i * stride + k];
            const std::uint32_t pair
                = std::uint32_t(std::uint16_t(w[0])) | std::uint32_t(std::uint16_t(w[1])) << 16;
            std::fill_n(&table.pairs[(i * stride + k) * 2], 4, pair);
        }
    }
    return table;
}

// round(c * a / 255) for c, a in 0..255, as Qt premultiplies.
inline unsigned premultiplied(unsigned c, unsigned a)
{
    const unsigned t = c * a + 128;
    return (t + (t >> 8)) >> 8;
}

void wideRowPlain(
    const uchar* source, const AxisTable& across, int width, bool premultiply, std::int16_t* wide)
{
    for (int x = 0; x < width; ++x) {
        const uchar* p = source + std::size_t(across.first[std::size_t(x)]) * 4;
        const std::int16_t* w = &across.weights[std::size_t(x) * std::size_t(across.stride)];
        std::int32_t sum[4] = { 0, 0, 0, 0 };
        for (int k = 0; k < across.count[std::size_t(x)]; ++k, p += 4) {
            const unsigned a = p[3];
            for (int c = 0; c < 4; ++c) {
                const unsigned value = premultiply && c < 3 ? premultiplied(p[c], a) : p[c];
                sum[c] += std::int32_t(value) * w[k];
            }
        }
        for (int c = 0; c < 4; ++c)
            wide[x * 4 + c] = std::int16_t(
                (sum[c] + (1 << (kWeightBits - kWideBits - 1))) >> (kWeightBits - kWideBits));
    }
}

void targetRowPlain(
    const std::int16_t* const* rows, const std::int16_t* w, int count, int width, uchar* target)
{
    constexpr int kShift = kWeightBits + kWideBits;
    for (int i = 0; i < width * 4; ++i) {
        std::int32_t sum = 0;
        for (int k = 0; k < count; ++k)
            sum += std::int32_t(rows[k][i]) * w[k];
        target[i] = uchar(std::clamp((sum + (1 << (kShift - 1))) >> kShift, 0, 255));
    }
}

#if defined(__SSE2__)

// Both loops lean on _mm_madd_epi16: two source values of a channel side by side, times
// their two weights, summed into one int32 lane.

// The 8 bytes of two pixels, premultiplied when asked, as int16 [b0 b1 g0 g1 r0 r1 a0 a1].
inline __m128i pixelPair(const uchar* p, bool premultiply)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    __m128i v = _mm_unpacklo_epi8(_mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 4)), zero);
    if (premultiply) {
        const __m128i alphaLanes = _mm_set_epi16(-1, -1, 0, 0, 0, 0, 0, 0);
        const __m128i alpha = _mm_shuffle_epi32(v, 0xFF); // [a0 a1] in every pair
        const __m128i factor = _mm_or_si128(
            _mm_andnot_si128(alphaLanes, alpha), _mm_and_si128(alphaLanes, _mm_set1_epi16(255)));
        __m128i t = _mm_add_epi16(_mm_mullo_epi16(v, factor), _mm_set1_epi16(128));
        v = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    }
    return v;
}

// One pixel as int16 [b 0 g 0 r 0 a 0], premultiplied when asked.
inline __m128i pixelAlone(const uchar* p, bool premultiply)
{
    std::uint32_t bits;
    std::memcpy(&bits, p, 4);
    const __m128i zero = _mm_setzero_si128();
    __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(bits)), zero); // [b g r a 0 0 0 0]
    if (premultiply) {
        const __m128i factor = _mm_or_si128(
            _mm_and_si128(_mm_shufflelo_epi16(v, 0xFF), _mm_set_epi16(0, 0, 0, 0, 0, -1, -1, -1)),
            _mm_set_epi16(0, 0, 0, 0, 255, 0, 0, 0));
        __m128i t = _mm_add_epi16(_mm_mullo_epi16(v, factor), _mm_set1_epi16(128));
        v = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    }
    return _mm_unpacklo_epi16(v, zero);
}

inline __m128i weightPair(const std::int16_t* w)
{
    return _mm_set1_epi32(int(std::uint32_t(std::uint16_t(w[0])) | std::uint32_t(w[1]) << 16));
}

// One target pixel's row sum, rounded to the wide form, in the low four int32 lanes. The
// row table makes every count even but a one-pixel source's: two pairs or one are nearly
// every pixel of a shrink by less than 3, and they get straight-line code.
template <bool Premultiply>
inline __m128i widePixel(const uchar* source, const AxisTable& across, int x, __m128i round)
{
    const uchar* p = source + std::size_t(across.first[std::size_t(x)]) * 4;
    const auto* pairs = reinterpret_cast<const __m128i*>(
        &across.pairs[std::size_t(x) * std::size_t(across.stride) * 2]);
    const int count = across.count[std::size_t(x)];
    __m128i sum = round;
    if (count == 2) {
        sum = _mm_add_epi32(sum, _mm_madd_epi16(pixelPair(p, Premultiply), _mm_loadu_si128(pairs)));
    } else if (count == 4) {
        const __m128i first = _mm_madd_epi16(pixelPair(p, Premultiply), _mm_loadu_si128(pairs));
        const __m128i second
            = _mm_madd_epi16(pixelPair(p + 8, Premultiply), _mm_loadu_si128(pairs + 1));
        sum = _mm_add_epi32(sum, _mm_add_epi32(first, second));
    } else {
        int k = 0;
        for (; k + 1 < count; k += 2, ++pairs)
            sum = _mm_add_epi32(
                sum, _mm_madd_epi16(pixelPair(p + k * 4, Premultiply), _mm_loadu_si128(pairs)));
        if (k < count) { // only a source one pixel wide
            const std::int16_t* w = &across.weights[std::size_t(x) * std::size_t(across.stride)];
            sum = _mm_add_epi32(
                sum, _mm_madd_epi16(pixelAlone(p + k * 4, Premultiply), _mm_set1_epi32(w[k])));
        }
    }
    return _mm_srai_epi32(sum, kWeightBits - kWideBits);
}

template <bool Premultiply>
void wideRowVectorOf(const uchar* source, const AxisTable& across, int width, std::int16_t* wide)
{
    const __m128i round = _mm_set1_epi32(1 << (kWeightBits - kWideBits - 1));
    int x = 0;
    for (; x + 1 < width; x += 2) {
        const __m128i a = widePixel<Premultiply>(source, across, x, round);
        const __m128i b = widePixel<Premultiply>(source, across, x + 1, round);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + x * 4), _mm_packs_epi32(a, b));
    }
    if (x < width) {
        const __m128i a = widePixel<Premultiply>(source, across, x, round);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(wide + x * 4), _mm_packs_epi32(a, a));
    }
}

void wideRowVector(
    const uchar* source, const AxisTable& across, int width, bool premultiply, std::int16_t* wide)
{
    if (premultiply)
        wideRowVectorOf<true>(source, across, width, wide);
    else
        wideRowVectorOf<false>(source, across, width, wide);
}

void targetRowVector(
    const std::int16_t* const* rows, const std::int16_t* w, int count, int width, uchar* target)
{
    constexpr int kShift = kWeightBits + kWideBits;
    const __m128i round = _mm_set1_epi32(1 << (kShift - 1));
    const __m128i zero = _mm_setzero_si128();
    const int values = width * 4;
    int i = 0;
    for (; i + 8 <= values; i += 8) { // two pixels
        __m128i low = round;
        __m128i high = round;
        int k = 0;
        for (; k + 1 < count; k += 2) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k + 1] + i));
            const __m128i weights = weightPair(w + k);
            low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, b), weights));
            high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, b), weights));
        }
        if (k < count) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[k] + i));
            const __m128i weights = _mm_set1_epi32(w[k]);
            low = _mm_add_epi32(low, _mm_madd_epi16(_mm_unpacklo_epi16(a, zero), weights));
            high = _mm_add_epi32(high, _mm_madd_epi16(_mm_unpackhi_epi16(a, zero), weights));
        }
        const __m128i words
            = _mm_packs_epi32(_mm_srai_epi32(low, kShift), _mm_srai_epi32(high, kShift));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(target + i), _mm_packus_epi16(words, words));
    }
    if (i < values) { // the last pixel of an odd width
        __m128i sum = round;
        for (int k = 0; k < count; ++k) {
            const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(rows[k] + i));
            sum = _mm_add_epi32(
                sum, _mm_madd_epi16(_mm_unpacklo_epi16(a, zero), _mm_set1_epi32(w[k])));
        }
        const __m128i words = _mm_packs_epi32(_mm_srai_epi32(sum, kShift), zero);
        const int bits = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(target + i, &bits, 4);
    }
}

#endif

} // namespace

ShrinkPlan::ShrinkPlan(QSize source, QSize target, bool premultiply, ResamplePath path)
    : across(rowTable(source.width(), target.width()))
    , down(axisTable(source.height(), target.height()))
    , wideRow(wideRowPlain)
    , targetRow(targetRowPlain)
    , premultiply(premultiply)
    , width(target.width())
{
#if defined(__SSE2__)
    if (path == ResamplePath::Best) {
        wideRow = wideRowVector;
        targetRow = targetRowVector;
    }
#else
    (void)path;
#endif
}

ShrinkRing::ShrinkRing(const ShrinkPlan& plan)
    : values(std::size_t(plan.down.stride) * std::size_t(plan.width) * 4)
    , heldRow(std::size_t(plan.down.stride), -1)
    , rows(std::size_t(plan.down.stride))
{
}

void ShrinkRing::clear()
{
    std::fill(heldRow.begin(), heldRow.end(), -1);
}

void shrinkTargetRows(const ShrinkPlan& plan, const uchar* source, qsizetype sourceStride, int top,
    int bottom, ShrinkRing* ring, uchar* bits, qsizetype stride)
{
    const AxisTable& down = plan.down;
    const int ringSize = down.stride;
    for (int y = top; y < bottom; ++y) {
        const int first = down.first[std::size_t(y)];
        const int count = down.count[std::size_t(y)];
        for (int k = 0; k < count; ++k) {
            const int row = first + k;
            const std::size_t slot = std::size_t(row % ringSize);
            std::int16_t* wide = &ring->values[slot * std::size_t(plan.width) * 4];
            if (ring->heldRow[slot] != row) {
                plan.wideRow(source + qsizetype(row) * sourceStride, plan.across, plan.width,
                    plan.premultiply, wide);
                ring->heldRow[slot] = row;
            }
            ring->rows[std::size_t(k)] = wide;
        }
        plan.targetRow(ring->rows.data(), &down.weights[std::size_t(y) * std::size_t(down.stride)],
            count, plan.width, bits + qsizetype(y) * stride);
    }
}

} // namespace Imaging
