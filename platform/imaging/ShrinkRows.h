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
// any split of the target into bands gives the same pixels.

namespace Imaging {

struct AxisTable
{
    std::vector<int> first; // per target index
    std::vector<int> count; // source indices it touches
    std::vector<std::int16_t> weights; // `stride` per target index, zero beyond count
    int stride = 0;
    // Per target index, stride / 2 pairs of weights, each pair as four int32 copies of
    // (first | second << 16): what SSE2's multiply-add takes, ready to load.
    std::vector<std::uint32_t> pairs;
};

using WideRow = void (*)(const uchar*, const AxisTable&, int, bool, std::int16_t*);
using TargetRow = void (*)(const std::int16_t* const*, const std::int16_t*, int, int, uchar*);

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
    WideRow wideRow = nullptr;
    TargetRow targetRow = nullptr;
    bool premultiply = false;
    int width = 0; // of the target
};

// A band's own working memory: the wide rows of the last few source rows it filtered, one
// slot for each source row a target row can read, so that consecutive target rows filter
// their shared source row once.
struct ShrinkRing
{
    // Throws std::bad_alloc.
    explicit ShrinkRing(const ShrinkPlan& plan);
    // Forgets the rows held, for a band that starts somewhere else.
    void clear();

    std::vector<std::int16_t> values; // slot r % size: the wide form of source row r
    std::vector<int> heldRow; // which source row each slot holds, -1 for none
    std::vector<const std::int16_t*> rows; // one target row's source rows, in order
};

// Target rows [top, bottom) of `plan`'s shrink, written at bits + y * stride, from the
// source rows at `source`, `sourceStride` bytes apart; the ring may hold rows of the band
// before this one. Allocates nothing and throws nothing.
void shrinkTargetRows(const ShrinkPlan& plan, const uchar* source, qsizetype sourceStride, int top,
    int bottom, ShrinkRing* ring, uchar* bits, qsizetype stride);

} // namespace Imaging
