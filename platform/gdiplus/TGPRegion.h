// SPDX-License-Identifier: MIT
#pragma once

#include "gdiplus/GdiplusTypes.h"
#include "gdiplus/LastStatus.h"
#include "gdiplus/TGPRect.h"

#include <QRect>

#include <algorithm>
#include <vector>

namespace Gdiplus {

class TGPGraphics;

// A set of pixels of the drawing plane, kept as y-x bands of integer rectangles.
class TGPRegion : public LastStatus
{
public:
    // Every edge stays within this distance of the origin, so that the width of any
    // span, and any edge moved by a filled offset, still fits in 32 bits.
    static constexpr INT kCoordinateLimit = (1 << 30) - 1;
    // Every point a region can hold, moved or not: what readers walk to see all of it.
    static constexpr QRect kWholePlane { QPoint(-kCoordinateLimit, -kCoordinateLimit),
        QPoint(kCoordinateLimit, kCoordinateLimit) };
    // A new region is the drawing API's "infinite" one: the square from -kInfiniteExtent
    // to kInfiniteExtent on both axes, well inside the whole plane.
    static constexpr INT kInfiniteExtent = 1 << 22;

    // Holds the infinite region, as the drawing API's region does; callers that build a
    // shape empty it first.
    TGPRegion();

    // Whether pixel (x, y) is filled when the region is drawn. False for an empty region.
    bool IsVisible(INT x, INT y) const;
    // Smallest rectangle around the filled pixels; (0, 0, 0, 0) for an empty region.
    Status GetBounds(TGPRect* rect) const;
    // Number of rectangles GetRegionScans reports: 0 for an empty region.
    UINT GetRegionScansCount() const;
    // The filled pixels as disjoint rectangles, top to bottom, then left to right; rows
    // with identical spans are merged into one rectangle. *count is the capacity of
    // rects on entry (InvalidParameter when too small) and the number written on return;
    // with rects null only the number is written.
    Status GetRegionScans(TGPRect* rects, INT* count) const;

    // Afterwards the region holds no pixel. Always Ok.
    Status MakeEmpty();
    // Adds the rectangle. Width or height <= 0 adds nothing and is Ok; an edge outside
    // +-kCoordinateLimit is InvalidParameter. A rectangle that lies below
    // the region, or to the right of everything in the region's last row of bands, is
    // appended without touching the rest. NotImplemented after a fractional Translate.
    // OutOfMemory when the rectangle cannot be held; the region is then unchanged.
    Status Union(const TGPRect& rect);
    // Moves the region by (dx, dy). Fractional offsets accumulate exactly as given; when
    // the region is read or filled, every rectangle moves by floor(d + 1/2) on each axis,
    // so the shape keeps its size. Non-finite offsets, or ones that would move an edge
    // outside +-kCoordinateLimit, are InvalidParameter and leave the region unchanged.
    Status Translate(REAL dx, REAL dy);

    // Visits the filled rectangles that meet `within` (kWholePlane for all of them), each
    // cut to it, as GetRegionScans reports them but without a copy. Nothing for an empty
    // region.
    template <typename Visit> void forEachScan(const QRect& within, Visit&& visit) const;

    // Checks the band invariants described in the source, after settling the last band.
    // Debug builds also check them at the end of every Union and Translate.
    bool validate() const;

private:
    friend class TGPGraphics;

    struct Span
    {
        INT x1;
        INT x2; // exclusive
        friend bool operator==(const Span&, const Span&) = default;
    };
    struct Band
    {
        INT y1;
        INT y2; // exclusive
        // 32 bits each keep a band at 16 bytes: a tall shape has a band per run. Far fewer
        // spans than 2^32 fit in memory.
        std::uint32_t first; // index of the band's first span in m_spans
        std::uint32_t count;
    };

    Status unite(const TGPRect& rect);
    void coalesceLastBand() const;
    bool bandsValidFrom(std::size_t first) const;
    bool bandsMatch(const Band& a, const Band& b) const;
    void appendBand(INT y1, INT y2, INT x1, INT x2);
    void uniteGeneral(INT x1, INT y1, INT x2, INT y2);
    INT shiftX() const;
    INT shiftY() const;

    // Mutable so that the const readers can finish the merge of the last band first.
    mutable std::vector<Band> m_bands;
    mutable std::vector<Span> m_spans;
    REAL m_dx = 0;
    REAL m_dy = 0;
};

// Visits the filled rectangles that meet `within`, each cut to it, in scan order. Translate
// keeps every moved edge inside the limit, so kWholePlane visits every rectangle whole.
template <typename Visit> void TGPRegion::forEachScan(const QRect& within, Visit&& visit) const
{
    coalesceLastBand();
    const INT sx = shiftX();
    const INT sy = shiftY();
    // `within` in the region's own coordinates, right and bottom exclusive.
    const INT left = within.left() - sx;
    const INT right = within.right() + 1 - sx;
    const INT top = within.top() - sy;
    const INT bottom = within.bottom() + 1 - sy;
    auto band = std::upper_bound(
        m_bands.begin(), m_bands.end(), top, [](INT v, const Band& b) { return v < b.y2; });
    for (; band != m_bands.end() && band->y1 < bottom; ++band) {
        const INT y1 = std::max(band->y1, top);
        const INT y2 = std::min(band->y2, bottom);
        const auto first = m_spans.begin() + band->first;
        const auto last = first + band->count;
        auto span
            = std::upper_bound(first, last, left, [](INT v, const Span& s) { return v < s.x2; });
        for (; span != last && span->x1 < right; ++span) {
            const INT x1 = std::max(span->x1, left);
            const INT x2 = std::min(span->x2, right);
            visit(TGPRect { x1 + sx, y1 + sy, x2 - x1, y2 - y1 });
        }
    }
}

} // namespace Gdiplus
