// SPDX-License-Identifier: MIT
#include "imaging/ShrinkRows.h"

#include "imaging/ShrinkNarrow.h"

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
// For each target row, the down pass sums the source rows it covers, each by its weight,
// into one "wide" row: the source's width, four int16 channels a pixel, holding the
// channel times 128 (at most 255 * 128 = 32640, so SSE2's signed multiply-add takes them).
// The across pass then sums the wide row's pixels into the target row's. Going down first
// runs the costlier across pass, which picks its source pixels one target pixel at a time,
// once a target row instead of once a source row; the down pass is a straight run over
// whole rows. The vector and plain loops do the same integer arithmetic and give the same
// pixels.
//
// This is the wide form, which takes every shrink: its sums are 32 bits, so a target
// pixel may cover any number of source pixels. The plan gives the shrinks of a few source
// pixels a target pixel, nearly all of a repaint's, to the narrow form (ShrinkNarrow.cpp).

namespace Imaging {

namespace {

constexpr int kWeightBits = 14;
constexpr int kWideBits = 7; // fraction bits a channel keeps between the passes

} // namespace

// In units of 1/d source pixel, target index i covers [i * s, (i + 1) * s), whole numbers;
// the weights are rounded from the running total of covered area, so they add up exactly.
// The source indices are stepped along by s / d and s % d, with no division inside the
// loop (64-bit divisions per tap once cost more than the passes at a small shrink), and
// each running total is one multiplication by 2^bits / s.
AxisTable axisTable(int source, int target, int weightBits)
{
    AxisTable table;
    const std::int64_t s = source;
    const std::int64_t d = target;
    table.stride = int((s + d - 1) / d) + 1;
    table.stride += table.stride % 2;
    table.first.resize(std::size_t(target));
    table.count.resize(std::size_t(target));
    table.weights.assign(std::size_t(target) * std::size_t(table.stride), 0);
    const double scale = double(std::int64_t(1) << weightBits) / double(s);
    const std::int64_t whole = s / d;
    const std::int64_t part = s % d;
    std::int64_t j0 = 0; // begin / d
    std::int64_t rest = 0; // begin % d
    for (std::int64_t i = 0; i < d; ++i) {
        const std::int64_t begin = i * s;
        const std::int64_t end = begin + s;
        // end / d and end % d, from begin's: rest + part < 2 * d.
        std::int64_t next = j0 + whole;
        std::int64_t nextRest = rest + part;
        if (nextRest >= d) {
            nextRest -= d;
            ++next;
        }
        Q_ASSERT(next == end / d && nextRest == end % d);
        // The last source index touched, (end - 1) / d.
        const std::int64_t j1 = nextRest == 0 ? next - 1 : next;
        table.first[std::size_t(i)] = int(j0);
        table.count[std::size_t(i)] = int(j1 - j0 + 1);
        std::uint16_t* w = &table.weights[std::size_t(i) * std::size_t(table.stride)];
        std::int64_t done = 0; // weight handed out so far, of 1 << weightBits
        for (std::int64_t j = j0; j <= j1; ++j) {
            const std::int64_t covered = std::min(end, (j + 1) * d) - begin;
            const std::int64_t total = j == j1 ? std::int64_t(1) << weightBits
                                               : std::int64_t(double(covered) * scale + 0.5);
            w[j - j0] = std::uint16_t(std::min<std::int64_t>(total - done, 0xFFFF));
            done = total;
        }
        j0 = next;
        rest = nextRest;
    }
    return table;
}

namespace {

// The across pass's table: each odd count made even with a zero weight at the end, or at the
// front where the end is the source's last pixel, so that pixels always load in pairs
// inside the row (a one-pixel-wide source keeps its single tap).
AxisTable rowTable(int source, int target)
{
    AxisTable table = axisTable(source, target, kWeightBits);
    const std::size_t stride = std::size_t(table.stride);
    for (std::size_t i = 0; i < table.first.size(); ++i) {
        int& first = table.first[i];
        int& count = table.count[i];
        if (count % 2 == 0 || count >= source)
            continue;
        std::uint16_t* w = &table.weights[i * stride];
        if (first + count == source) {
            std::copy_backward(w, w + count, w + count + 1);
            w[0] = 0;
            --first;
        }
        ++count;
    }
    // The lanes: per target index, stride / 2 pairs of weights, each pair as four int32
    // copies of (first | second << 16), what SSE2's multiply-add takes.
    table.lanes.resize(table.first.size() * stride / 2 * 4);
    for (std::size_t i = 0; i < table.first.size(); ++i) {
        for (std::size_t k = 0; k < stride; k += 2) {
            const std::uint16_t* w = &table.weights[i * stride + k];
            const std::uint32_t pair = std::uint32_t(w[0]) | std::uint32_t(w[1]) << 16;
            std::fill_n(&table.lanes[(i * stride + k) * 2], 4, pair);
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

// The down pass of one target row over source pixels [from, to): rows[k] is the k-th
// source row it covers, w[k] its weight.
void downPixelsPlain(const uchar* const* rows, const std::uint16_t* w, int count, int from, int to,
    bool premultiply, std::int16_t* wide)
{
    constexpr int kShift = kWeightBits - kWideBits;
    for (int i = from * 4; i < to * 4; ++i) {
        std::int32_t sum = 0;
        for (int k = 0; k < count; ++k) {
            const uchar* p = rows[k] + (i & ~3);
            const unsigned c = p[i & 3];
            const unsigned value = premultiply && (i & 3) < 3 ? premultiplied(c, p[3]) : c;
            sum += std::int32_t(value) * w[k];
        }
        wide[i] = std::int16_t((sum + (1 << (kShift - 1))) >> kShift);
    }
}

void downPassPlain(const uchar* const* rows, const std::uint16_t* w, int count, int width,
    bool premultiply, std::int16_t* wide)
{
    downPixelsPlain(rows, w, count, 0, width, premultiply, wide);
}

// The across pass: each target pixel the sum of the wide pixels its table entry names.
void acrossPassPlain(const std::int16_t* wide, const AxisTable& across, int width, uchar* target)
{
    constexpr int kShift = kWeightBits + kWideBits;
    for (int x = 0; x < width; ++x) {
        const std::int16_t* p = wide + std::size_t(across.first[std::size_t(x)]) * 4;
        const std::uint16_t* w = &across.weights[std::size_t(x) * std::size_t(across.stride)];
        for (int c = 0; c < 4; ++c) {
            std::int32_t sum = 0;
            for (int k = 0; k < across.count[std::size_t(x)]; ++k)
                sum += std::int32_t(p[k * 4 + c]) * std::int32_t(w[k]);
            target[x * 4 + c] = uchar(std::clamp((sum + (1 << (kShift - 1))) >> kShift, 0, 255));
        }
    }
}

#if defined(__SSE2__)

// Both passes lean on _mm_madd_epi16: two values of a channel side by side, times their
// two weights, summed into one int32 lane.

inline __m128i weightPair(const std::uint16_t* w)
{
    return _mm_set1_epi32(int(std::uint32_t(w[0]) | std::uint32_t(w[1]) << 16));
}

// Pixels as int16 [b g r a b g r a], premultiplied when asked, as Qt premultiplies.
template <bool Premultiply> inline __m128i premultipliedLanes(__m128i v)
{
    if constexpr (Premultiply) {
        const __m128i alphaLanes = _mm_set_epi16(-1, 0, 0, 0, -1, 0, 0, 0);
        const __m128i alpha = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xFF), 0xFF);
        const __m128i factor = _mm_or_si128(
            _mm_andnot_si128(alphaLanes, alpha), _mm_and_si128(alphaLanes, _mm_set1_epi16(255)));
        const __m128i t = _mm_add_epi16(_mm_mullo_epi16(v, factor), _mm_set1_epi16(128));
        v = _mm_srli_epi16(_mm_add_epi16(t, _mm_srli_epi16(t, 8)), 8);
    }
    return v;
}

// Adds rows a and b, times the weight pair, to the sums of four pixels (16 channels).
template <bool Premultiply>
inline void addRowPair(const uchar* a, const uchar* b, __m128i weights, __m128i* sums)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a));
    const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b));
    const __m128i a01 = premultipliedLanes<Premultiply>(_mm_unpacklo_epi8(va, zero));
    const __m128i a23 = premultipliedLanes<Premultiply>(_mm_unpackhi_epi8(va, zero));
    const __m128i b01 = premultipliedLanes<Premultiply>(_mm_unpacklo_epi8(vb, zero));
    const __m128i b23 = premultipliedLanes<Premultiply>(_mm_unpackhi_epi8(vb, zero));
    sums[0] = _mm_add_epi32(sums[0], _mm_madd_epi16(_mm_unpacklo_epi16(a01, b01), weights));
    sums[1] = _mm_add_epi32(sums[1], _mm_madd_epi16(_mm_unpackhi_epi16(a01, b01), weights));
    sums[2] = _mm_add_epi32(sums[2], _mm_madd_epi16(_mm_unpacklo_epi16(a23, b23), weights));
    sums[3] = _mm_add_epi32(sums[3], _mm_madd_epi16(_mm_unpackhi_epi16(a23, b23), weights));
}

// Four pixels at a time; an odd count pairs its last row with itself at weight 0. The
// pixels past the last four go through the plain loop, which does the same arithmetic.
template <bool Premultiply>
void downPassVectorOf(
    const uchar* const* rows, const std::uint16_t* w, int count, int width, std::int16_t* wide)
{
    constexpr int kShift = kWeightBits - kWideBits;
    const __m128i round = _mm_set1_epi32(1 << (kShift - 1));
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        __m128i sums[4] = { round, round, round, round };
        int k = 0;
        for (; k + 1 < count; k += 2)
            addRowPair<Premultiply>(rows[k] + x * 4, rows[k + 1] + x * 4, weightPair(w + k), sums);
        if (k < count) {
            const std::uint16_t last[2] = { w[k], 0 };
            addRowPair<Premultiply>(rows[k] + x * 4, rows[k] + x * 4, weightPair(last), sums);
        }
        auto* out = reinterpret_cast<__m128i*>(wide + x * 4);
        _mm_storeu_si128(
            out, _mm_packs_epi32(_mm_srai_epi32(sums[0], kShift), _mm_srai_epi32(sums[1], kShift)));
        _mm_storeu_si128(out + 1,
            _mm_packs_epi32(_mm_srai_epi32(sums[2], kShift), _mm_srai_epi32(sums[3], kShift)));
    }
    downPixelsPlain(rows, w, count, x, width, Premultiply, wide);
}

void downPassVector(const uchar* const* rows, const std::uint16_t* w, int count, int width,
    bool premultiply, std::int16_t* wide)
{
    if (premultiply)
        downPassVectorOf<true>(rows, w, count, width, wide);
    else
        downPassVectorOf<false>(rows, w, count, width, wide);
}

// Two wide pixels, [b0 g0 r0 a0 b1 g1 r1 a1], as [b0 b1 g0 g1 r0 r1 a0 a1].
inline __m128i widePair(const std::int16_t* p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return _mm_unpacklo_epi16(v, _mm_unpackhi_epi64(v, v));
}

// One target pixel's sum, in four int32 lanes. The row table makes every count even but a
// one-pixel source's: one pair or two are nearly every pixel of a shrink by less than 3,
// and they get straight-line code.
inline __m128i acrossPixel(const std::int16_t* wide, const AxisTable& across, int x)
{
    const std::int16_t* p = wide + std::size_t(across.first[std::size_t(x)]) * 4;
    const auto* pairs = reinterpret_cast<const __m128i*>(
        &across.lanes[std::size_t(x) * std::size_t(across.stride) * 2]);
    const int count = across.count[std::size_t(x)];
    if (count == 2)
        return _mm_madd_epi16(widePair(p), _mm_loadu_si128(pairs));
    if (count == 4)
        return _mm_add_epi32(_mm_madd_epi16(widePair(p), _mm_loadu_si128(pairs)),
            _mm_madd_epi16(widePair(p + 8), _mm_loadu_si128(pairs + 1)));
    __m128i sum = _mm_setzero_si128();
    int k = 0;
    for (; k + 1 < count; k += 2, ++pairs)
        sum = _mm_add_epi32(sum, _mm_madd_epi16(widePair(p + k * 4), _mm_loadu_si128(pairs)));
    if (k < count) { // only a source one pixel wide
        const std::uint16_t* w = &across.weights[std::size_t(x) * std::size_t(across.stride)];
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + k * 4));
        sum = _mm_add_epi32(sum,
            _mm_madd_epi16(_mm_unpacklo_epi16(v, _mm_setzero_si128()), _mm_set1_epi32(int(w[k]))));
    }
    return sum;
}

void acrossPassVector(const std::int16_t* wide, const AxisTable& across, int width, uchar* target)
{
    constexpr int kShift = kWeightBits + kWideBits;
    const __m128i round = _mm_set1_epi32(1 << (kShift - 1));
    int x = 0;
    for (; x + 1 < width; x += 2) {
        const __m128i a
            = _mm_srai_epi32(_mm_add_epi32(acrossPixel(wide, across, x), round), kShift);
        const __m128i b
            = _mm_srai_epi32(_mm_add_epi32(acrossPixel(wide, across, x + 1), round), kShift);
        const __m128i words = _mm_packs_epi32(a, b);
        _mm_storel_epi64(
            reinterpret_cast<__m128i*>(target + x * 4), _mm_packus_epi16(words, words));
    }
    if (x < width) {
        const __m128i a
            = _mm_srai_epi32(_mm_add_epi32(acrossPixel(wide, across, x), round), kShift);
        const __m128i words = _mm_packs_epi32(a, a);
        const int bits = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
        std::memcpy(target + x * 4, &bits, 4);
    }
}

#endif

} // namespace

ShrinkPlan::ShrinkPlan(QSize source, QSize target, bool premultiply, ResamplePath path)
    : premultiply(premultiply)
    , sourceWidth(source.width())
    , width(target.width())
{
    if (fitsNarrow(source, target, premultiply)) {
        makeNarrow(source, target, path, this);
        return;
    }
    across = rowTable(source.width(), target.width());
    down = axisTable(source.height(), target.height(), kWeightBits);
    downPass = downPassPlain;
    acrossPass = acrossPassPlain;
#if defined(__SSE2__)
    if (path == ResamplePath::Best) {
        downPass = downPassVector;
        acrossPass = acrossPassVector;
    }
#else
    (void)path;
#endif
}

ShrinkScratch::ShrinkScratch(const ShrinkPlan& plan)
    : wide((std::size_t(plan.sourceWidth) + std::size_t(plan.across.stride)) * 4)
    , rows(std::size_t(plan.down.stride))
{
}

void shrinkTargetRows(const ShrinkPlan& plan, const uchar* source, qsizetype sourceStride, int top,
    int bottom, ShrinkScratch* scratch, uchar* bits, qsizetype stride)
{
    const AxisTable& down = plan.down;
    for (int y = top; y < bottom; ++y) {
        const int first = down.first[std::size_t(y)];
        const int count = down.count[std::size_t(y)];
        for (int k = 0; k < count; ++k)
            scratch->rows[std::size_t(k)] = source + qsizetype(first + k) * sourceStride;
        plan.downPass(scratch->rows.data(),
            &down.weights[std::size_t(y) * std::size_t(down.stride)], count, plan.sourceWidth,
            plan.premultiply, scratch->wide.data());
        plan.acrossPass(
            scratch->wide.data(), plan.across, plan.width, bits + qsizetype(y) * stride);
    }
}

} // namespace Imaging
