// SPDX-License-Identifier: MIT
#include "imaging/ShrinkNarrow.h"

#include <QtGlobal>
#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The narrow form does the wide form's two passes (ShrinkRows.cpp) with every product
// and sum in 16 bits, where SSE2's multiply-high takes eight channels at once and no sum
// is widened or packed between taps.
//
// Down: a channel c of each source row, as c << 8, times its row's 15-bit weight (the
// weights sum to 1 << 15), keeping the high 16 bits: c * w / 256, truncated. Summed over
// the rows, the wide row holds the channel times 128, as the wide form's does.
// Across: each wide value times its pixel's 16-bit weight (the weights sum to 1 << 16),
// high 16 bits again: the channel times 128 once more, rounded to a whole level at the end.
//
// Each product is truncated, by less than one unit of 1/128 level. A pass of n products
// starts its sums at n / 2 units, which centres the error: at most n / 2 units either way.
// With at most kNarrowMostTaps products a pass, both passes together stay within about 1/16
// of a level, so every target pixel is within 1 of the exact mean, as in the wide form. No sum
// can overflow: a down sum is at most 255 * 128 + n / 2, and an across sum the same.
//
// Only an opaque or premultiplied source comes here: the straight alpha's premultiply is
// the wide form's. The plain and vector loops do the same integer arithmetic and give the
// same pixels.

namespace Imaging {

namespace {

constexpr int kDownBits = 15;
constexpr int kAcrossBits = 16;
constexpr int kWideBits = 7; // fraction bits a channel keeps between the passes

// The across table cut to the most pixels any target pixel touches, made even, so that
// the loop runs no more taps than the shrink needs, two at a time; its weights laid out
// for the vector loop: per target pixel and pair of taps, eight uint16 [w w w w v v v v],
// w the first tap's weight and v the second's.
AxisTable acrossTable(int source, int target)
{
    const AxisTable full = axisTable(source, target, kAcrossBits);
    AxisTable table = full;
    const int widest = *std::max_element(full.count.begin(), full.count.end());
    table.stride = widest + widest % 2;
    const std::size_t taps = std::size_t(table.stride);
    table.weights.assign(std::size_t(target) * taps, 0);
    for (std::size_t x = 0; x < std::size_t(target); ++x)
        std::copy_n(&full.weights[x * std::size_t(full.stride)],
            std::min(taps, std::size_t(full.stride)), &table.weights[x * taps]);
    table.lanes.resize(std::size_t(target) * taps / 2 * 4);
    for (std::size_t i = 0; i < std::size_t(target) * taps; i += 2) {
        const std::uint32_t w = table.weights[i];
        const std::uint32_t v = table.weights[i + 1];
        std::uint32_t* lane = &table.lanes[i * 2];
        lane[0] = lane[1] = w | w << 16;
        lane[2] = lane[3] = v | v << 16;
    }
    return table;
}

// The down pass over source pixels [from, to): rows[k] is the k-th source row the target
// row covers, w[k] its weight.
void downPixelsPlain(const uchar* const* rows, const std::uint16_t* w, int count, int from, int to,
    std::int16_t* wide)
{
    for (int i = from * 4; i < to * 4; ++i) {
        unsigned sum = unsigned(count) / 2;
        for (int k = 0; k < count; ++k)
            sum += (unsigned(rows[k][i]) << 8) * w[k] >> 16;
        wide[i] = std::int16_t(sum);
    }
}

void downPassPlain(const uchar* const* rows, const std::uint16_t* w, int count, int width, bool,
    std::int16_t* wide)
{
    downPixelsPlain(rows, w, count, 0, width, wide);
}

void acrossPassPlain(const std::int16_t* wide, const AxisTable& across, int width, uchar* target)
{
    const int taps = across.stride;
    for (int x = 0; x < width; ++x) {
        const auto* p
            = reinterpret_cast<const std::uint16_t*>(wide) + across.first[std::size_t(x)] * 4;
        const std::uint16_t* w = &across.weights[std::size_t(x) * std::size_t(taps)];
        for (int c = 0; c < 4; ++c) {
            unsigned sum = (1u << (kWideBits - 1)) + unsigned(taps) / 2;
            for (int k = 0; k < taps; ++k)
                sum += unsigned(p[k * 4 + c]) * w[k] >> 16;
            target[x * 4 + c] = uchar(std::min(sum >> kWideBits, 255u));
        }
    }
}

#if defined(__SSE2__)

// Four pixels a step, one source row at a time, with the row pointers and weights held in
// registers: Count is the target row's number of source rows.
template <int Count>
void downPassVectorOf(
    const uchar* const* rows, const std::uint16_t* w, int width, std::int16_t* wide)
{
    const uchar* row[Count];
    __m128i weight[Count];
    for (int k = 0; k < Count; ++k) {
        row[k] = rows[k];
        weight[k] = _mm_set1_epi16(short(w[k]));
    }
    const __m128i zero = _mm_setzero_si128();
    const __m128i start = _mm_set1_epi16(short(Count / 2));
    int x = 0;
    for (; x + 4 <= width; x += 4) {
        __m128i low = start; // pixels x and x + 1, channels times 128
        __m128i high = start; // pixels x + 2 and x + 3
#pragma GCC unroll 8
        for (int k = 0; k < Count; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row[k] + x * 4));
            low = _mm_add_epi16(low, _mm_mulhi_epu16(_mm_unpacklo_epi8(zero, v), weight[k]));
            high = _mm_add_epi16(high, _mm_mulhi_epu16(_mm_unpackhi_epi8(zero, v), weight[k]));
        }
        auto* out = reinterpret_cast<__m128i*>(wide + x * 4);
        _mm_storeu_si128(out, low);
        _mm_storeu_si128(out + 1, high);
    }
    downPixelsPlain(rows, w, Count, x, width, wide);
}

template <std::size_t... Counts> constexpr auto downLoops(std::index_sequence<Counts...>)
{
    using Loop = void (*)(const uchar* const*, const std::uint16_t*, int, std::int16_t*);
    return std::array<Loop, sizeof...(Counts)> { &downPassVectorOf<int(Counts) + 1>... };
}

void downPassVector(const uchar* const* rows, const std::uint16_t* w, int count, int width, bool,
    std::int16_t* wide)
{
    static constexpr auto loops = downLoops(std::make_index_sequence<kNarrowMostTaps>());
    Q_ASSERT(count >= 1 && count <= kNarrowMostTaps);
    loops[std::size_t(count - 1)](rows, w, width, wide);
}

// One target pixel's sums of pairs of taps, each pair one load of two neighbouring wide
// pixels times [w w w w v v v v]: the sum of its even taps in the low half, of its odd
// taps in the high half.
template <int Taps>
inline __m128i acrossHalves(const std::int16_t* wide, const int* first, const __m128i* lanes, int x)
{
    const std::int16_t* p = wide + std::size_t(first[x]) * 4;
    const __m128i* w = lanes + std::size_t(x) * (Taps / 2);
    __m128i sum
        = _mm_mulhi_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_loadu_si128(w));
#pragma GCC unroll 4
    for (int k = 1; k < Taps / 2; ++k)
        sum = _mm_add_epi16(sum,
            _mm_mulhi_epu16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * k)),
                _mm_loadu_si128(w + k)));
    return sum;
}

// Two target pixels a step: their halves, added across, side by side in one register.
template <int Taps>
void acrossPassVectorOf(const std::int16_t* wide, const AxisTable& across, int width, uchar* target)
{
    const __m128i start = _mm_set1_epi16(short((1 << (kWideBits - 1)) + Taps / 2));
    const auto* lanes = reinterpret_cast<const __m128i*>(across.lanes.data());
    const int* first = across.first.data();
    int x = 0;
    for (; x + 1 < width; x += 2) {
        const __m128i a = acrossHalves<Taps>(wide, first, lanes, x);
        const __m128i b = acrossHalves<Taps>(wide, first, lanes, x + 1);
        const __m128i sum = _mm_add_epi16(
            _mm_add_epi16(_mm_unpacklo_epi64(a, b), _mm_unpackhi_epi64(a, b)), start);
        const __m128i levels = _mm_srli_epi16(sum, kWideBits);
        _mm_storel_epi64(
            reinterpret_cast<__m128i*>(target + x * 4), _mm_packus_epi16(levels, levels));
    }
    if (x < width) {
        const __m128i a = acrossHalves<Taps>(wide, first, lanes, x);
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(a, _mm_unpackhi_epi64(a, a)), start);
        const __m128i levels = _mm_srli_epi16(sum, kWideBits);
        const int bits = _mm_cvtsi128_si32(_mm_packus_epi16(levels, levels));
        std::memcpy(target + x * 4, &bits, 4);
    }
}

template <std::size_t... Pairs> constexpr auto acrossLoops(std::index_sequence<Pairs...>)
{
    return std::array<AcrossPass, sizeof...(Pairs)> { &acrossPassVectorOf<2 * int(Pairs) + 2>... };
}

#endif

} // namespace

bool fitsNarrow(QSize source, QSize target, bool premultiply)
{
    // A target pixel touches at most ceil(source / target) + 1 source pixels on an axis.
    auto taps = [](int s, int d) { return (qint64(s) + d - 1) / d + 1; };
    return !premultiply && taps(source.width(), target.width()) <= kNarrowMostTaps
        && taps(source.height(), target.height()) <= kNarrowMostTaps;
}

void makeNarrow(QSize source, QSize target, ResamplePath path, ShrinkPlan* plan)
{
    plan->across = acrossTable(source.width(), target.width());
    plan->down = axisTable(source.height(), target.height(), kDownBits);
    // What fitsNarrow promised: no more rows or taps than the loops are made for.
    Q_ASSERT(plan->down.stride <= kNarrowMostTaps && plan->across.stride <= kNarrowMostTaps);
    plan->downPass = downPassPlain;
    plan->acrossPass = acrossPassPlain;
#if defined(__SSE2__)
    if (path == ResamplePath::Best) {
        static constexpr auto loops = acrossLoops(std::make_index_sequence<kNarrowMostTaps / 2>());
        plan->downPass = downPassVector;
        plan->acrossPass = loops[std::size_t(plan->across.stride / 2 - 1)];
    }
#else
    (void)path;
#endif
}

} // namespace Imaging
