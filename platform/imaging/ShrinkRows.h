// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/Shrink.h"

#include <QImage>
#include <QSize>
#include <cstdint>
#include <vector>

// The shrink's tables and its two passes over rows, inside the engine: shared by the
// shrink of a whole picture (Shrink.cpp) and the one that follows a decode row by row
// (ShrinkStream.cpp). Target row y depends only on the source rows its table names, so
// any split of the target into bands gives the same pixels. The passes come in two forms
// of the same arithmetic: the wide one here, with 32-bit sums, and the narrow one
// (ShrinkNarrow.cpp), with 16-bit sums, for small shrinks.

namespace Imaging {

struct AxisTable
{
    std::vector<int> first; // per target index
    std::vector<int> count; // source indices it touches
    std::vector<std::uint16_t> weights; // `stride` per target index, zero beyond count
    int stride = 0;
    // The across pass's weights as its vector loop loads them, 16 bytes at a time; each
    // form says how it lays them out.
    std::vector<std::uint32_t> lanes;
};

// Target index i of `target` covers source [i * source / target, (i + 1) * source / target).
// Its weights, one per source index it touches, are that source pixel's share of its area
// in `weightBits` bits (at most 16), and sum to exactly 1 << weightBits; a sole weight of
// 1 << 16 (a same-size axis) is kept as 65535. Throws std::bad_alloc.
AxisTable axisTable(int source, int target, int weightBits);

// The two passes of one target row (ShrinkRows.cpp): down the source rows it covers into
// one wide row, then across that row into the target's pixels.
using DownPass = void (*)(const uchar* const*, const std::uint16_t*, int, int, bool, std::int16_t*);
using AcrossPass = void (*)(const std::int16_t*, const AxisTable&, int, uchar*);

// What every band of one shrink reads: the two tables and the loops that take them.
struct ShrinkPlan
{
    // `source` to `target`, both non-empty, the target no larger on either side;
    // `premultiply` for a straight-alpha source. Throws std::bad_alloc.
    ShrinkPlan(QSize source, QSize target, bool premultiply, ResamplePath path);

    // The last source row that target row y reads.
    int lastSourceRow(int y) const
    {
        return down.first[std::size_t(y)] + down.count[std::size_t(y)] - 1;
    }

    AxisTable across;
    AxisTable down;
    DownPass downPass = nullptr;
    AcrossPass acrossPass = nullptr;
    bool premultiply = false;
    int sourceWidth = 0;
    int width = 0; // of the target
};

// A band's own working memory: the wide row of the target row being made, and the source
// rows it covers.
struct ShrinkScratch
{
    // Throws std::bad_alloc.
    explicit ShrinkScratch(const ShrinkPlan& plan);

    // The source's width, four channels a pixel, and the across table's stride of pixels
    // more, never written: the narrow form's last taps read them at weight 0.
    std::vector<std::int16_t> wide;
    std::vector<const uchar*> rows;
};

// Target rows [top, bottom) of `plan`'s shrink, written at bits + y * stride, from the
// source rows at `source`, `sourceStride` bytes apart. Allocates nothing and throws
// nothing.
void shrinkTargetRows(const ShrinkPlan& plan, const uchar* source, qsizetype sourceStride, int top,
    int bottom, ShrinkScratch* scratch, uchar* bits, qsizetype stride);

} // namespace Imaging
