// SPDX-License-Identifier: MIT
#include "gdiplus/TGPRegion.h"

#include <QtGlobal>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

// Representation
// --------------
// The region is a list of bands, sorted from top to bottom and never overlapping. A band
// covers the rows y1 <= y < y2 and owns `count` spans, stored contiguously in m_spans in
// band order; the spans of a band are sorted left to right, each x1 < x2, and two spans of
// one band never overlap or touch (touching spans are merged into one). Two bands that
// touch vertically (upper.y2 == lower.y1) never have identical spans: they are merged into
// one taller band. The one exception is the last band, which may still equal the band
// above it while rectangles are being appended to it; coalesceLastBand() settles it, and
// every reader calls it first.
//
// The empty region has no bands. The infinite region, which a new region holds, is the
// single band and span -kInfiniteExtent .. kInfiniteExtent, the drawing API's own
// infinite rectangle. kWholePlane is larger: every point any region can reach.
//
// Translate only records an offset (m_dx, m_dy). Readers and fills add floor(d + 1/2) to
// every coordinate, the same whole amount for every rectangle. A later Union bakes a whole
// offset into the coordinates; a fractional one cannot be combined with integer
// rectangles without changing the shape, so that union is refused.

namespace Gdiplus {

namespace {

bool withinLimit(std::int64_t value)
{
    return value >= -TGPRegion::kCoordinateLimit && value <= TGPRegion::kCoordinateLimit;
}

INT roundHalfUp(REAL value)
{
    return static_cast<INT>(std::floor(static_cast<double>(value) + 0.5));
}

} // namespace

TGPRegion::TGPRegion()
{
    appendBand(-kInfiniteExtent, kInfiniteExtent, -kInfiniteExtent, kInfiniteExtent);
}

INT TGPRegion::shiftX() const
{
    return roundHalfUp(m_dx);
}

INT TGPRegion::shiftY() const
{
    return roundHalfUp(m_dy);
}

bool TGPRegion::bandsMatch(const Band& a, const Band& b) const
{
    return a.count == b.count
        && std::equal(m_spans.begin() + a.first, m_spans.begin() + a.first + a.count,
            m_spans.begin() + b.first);
}

void TGPRegion::coalesceLastBand() const
{
    if (m_bands.size() < 2)
        return;
    Band& upper = m_bands[m_bands.size() - 2];
    const Band& last = m_bands.back();
    if (upper.y2 != last.y1 || !bandsMatch(upper, last))
        return;
    upper.y2 = last.y2;
    m_spans.resize(last.first);
    m_bands.pop_back();
}

void TGPRegion::appendBand(INT y1, INT y2, INT x1, INT x2)
{
    // The span first: should the band not fit, the region is left as it was.
    m_spans.push_back(Span { x1, x2 });
    try {
        m_bands.push_back(Band { y1, y2, std::uint32_t(m_spans.size() - 1), 1 });
    } catch (...) {
        m_spans.pop_back();
        throw;
    }
}

Status TGPRegion::MakeEmpty()
{
    m_bands.clear();
    m_spans.clear();
    m_dx = 0;
    m_dy = 0;
    return Ok;
}

Status TGPRegion::unite(const TGPRect& rect)
{
    if (rect.Width <= 0 || rect.Height <= 0)
        return Ok;
    const std::int64_t right = std::int64_t(rect.X) + rect.Width;
    const std::int64_t bottom = std::int64_t(rect.Y) + rect.Height;
    if (!withinLimit(rect.X) || !withinLimit(rect.Y) || !withinLimit(right) || !withinLimit(bottom))
        return setStatus(InvalidParameter);

    if (m_dx != 0 || m_dy != 0) {
        if (m_dx != std::floor(m_dx) || m_dy != std::floor(m_dy))
            return setStatus(NotImplemented);
        const INT sx = shiftX();
        const INT sy = shiftY();
        for (Band& band : m_bands) {
            band.y1 += sy;
            band.y2 += sy;
        }
        for (Span& span : m_spans) {
            span.x1 += sx;
            span.x2 += sx;
        }
        m_dx = 0;
        m_dy = 0;
    }

    // A general union may add a span for every band; the indices stay 32 bits.
    if (m_spans.size() + m_bands.size() + 1 >= std::numeric_limits<std::uint32_t>::max())
        return setStatus(OutOfMemory);

    const INT x1 = rect.X;
    const INT y1 = rect.Y;
    const INT x2 = static_cast<INT>(right);
    const INT y2 = static_cast<INT>(bottom);

    // The scan-order fast paths: one more span at the right end of the last band, or a
    // new band below everything. Neither touches what is already there.
    if (m_bands.empty()) {
        appendBand(y1, y2, x1, x2);
        return Ok;
    }
    Band& last = m_bands.back();
    if (y1 == last.y1 && y2 == last.y2) {
        Span& tail = m_spans.back();
        if (x1 > tail.x2) {
            m_spans.push_back(Span { x1, x2 });
            ++last.count;
            return Ok;
        }
        if (x1 >= tail.x1) {
            tail.x2 = std::max(tail.x2, x2);
            return Ok;
        }
    } else if (y1 >= last.y2) {
        coalesceLastBand();
        appendBand(y1, y2, x1, x2);
        return Ok;
    }
    uniteGeneral(x1, y1, x2, y2);
    return Ok;
}

Status TGPRegion::Union(const TGPRect& rect)
{
    // The scan's own case first, kept small because it comes once a run: a span to the
    // right of the last band's spans, on the band's rows, where the array has room, so
    // that nothing can fail. Everything else, growth included, is unite's.
    if (!m_bands.empty() && m_dx == 0 && m_dy == 0 && m_spans.size() < m_spans.capacity()
        && rect.Width > 0) {
        Band& last = m_bands.back();
        const Span& tail = m_spans.back();
        if (rect.Y == last.y1 && std::int64_t(rect.Y) + rect.Height == last.y2 && rect.X > tail.x2
            && std::int64_t(rect.X) + rect.Width <= kCoordinateLimit) {
            m_spans.push_back(Span { rect.X, rect.X + rect.Width });
            ++last.count;
            return Ok;
        }
    }
    // Every growth of the two arrays leaves the region as it was when it cannot be had, so
    // a union that runs out of memory fails alone and the next one may still succeed.
    Status status = Ok;
    try {
        status = unite(rect);
    } catch (const std::bad_alloc&) {
        status = setStatus(OutOfMemory);
    }
    // An append touches only the last two bands (a general union checks all of them).
    Q_ASSERT(bandsValidFrom(m_bands.size() < 2 ? 0 : m_bands.size() - 2));
    return status;
}

// Rebuilds the bands, cutting the plane at every band edge and at the rectangle's edges;
// each slice gets the merged spans of the band and the rectangle that cover it.
void TGPRegion::uniteGeneral(INT rx1, INT ry1, INT rx2, INT ry2)
{
    coalesceLastBand();
    std::vector<INT> edges;
    edges.reserve(2 * m_bands.size() + 2);
    for (const Band& band : m_bands) {
        edges.push_back(band.y1);
        edges.push_back(band.y2);
    }
    edges.push_back(ry1);
    edges.push_back(ry2);
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());

    std::vector<Band> bands;
    std::vector<Span> spans;
    spans.reserve(m_spans.size() + 1);
    auto pushMerged = [&spans](std::size_t bandStart, INT x1, INT x2) {
        if (spans.size() > bandStart && x1 <= spans.back().x2)
            spans.back().x2 = std::max(spans.back().x2, x2);
        else
            spans.push_back(Span { x1, x2 });
    };

    std::size_t next = 0;
    for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
        const INT ya = edges[k];
        const INT yb = edges[k + 1];
        while (next < m_bands.size() && m_bands[next].y2 <= ya)
            ++next;
        const Band* band
            = next < m_bands.size() && m_bands[next].y1 <= ya ? &m_bands[next] : nullptr;
        bool rectPending = ry1 <= ya && ya < ry2;
        if (!band && !rectPending)
            continue;

        const std::size_t start = spans.size();
        if (band) {
            for (std::size_t i = band->first; i < band->first + band->count; ++i) {
                if (rectPending && rx1 < m_spans[i].x1) {
                    pushMerged(start, rx1, rx2);
                    rectPending = false;
                }
                pushMerged(start, m_spans[i].x1, m_spans[i].x2);
            }
        }
        if (rectPending)
            pushMerged(start, rx1, rx2);

        const std::size_t count = spans.size() - start;
        if (!bands.empty() && bands.back().y2 == ya && bands.back().count == count
            && std::equal(spans.begin() + bands.back().first,
                spans.begin() + bands.back().first + count, spans.begin() + start)) {
            bands.back().y2 = yb;
            spans.resize(start);
        } else {
            bands.push_back(Band { ya, yb, std::uint32_t(start), std::uint32_t(count) });
        }
    }
    m_bands.swap(bands);
    m_spans.swap(spans);
    Q_ASSERT(bandsValidFrom(0));
}

Status TGPRegion::Translate(REAL dx, REAL dy)
{
    if (!std::isfinite(dx) || !std::isfinite(dy))
        return setStatus(InvalidParameter);
    const REAL newDx = m_dx + dx;
    const REAL newDy = m_dy + dy;
    const double sx = std::floor(static_cast<double>(newDx) + 0.5);
    const double sy = std::floor(static_cast<double>(newDy) + 0.5);
    if (std::abs(sx) > kCoordinateLimit || std::abs(sy) > kCoordinateLimit)
        return setStatus(InvalidParameter);

    coalesceLastBand();
    if (!m_bands.empty()) {
        std::int64_t left = m_spans[m_bands.front().first].x1;
        std::int64_t right = left;
        for (const Band& band : m_bands) {
            left = std::min<std::int64_t>(left, m_spans[band.first].x1);
            right = std::max<std::int64_t>(right, m_spans[band.first + band.count - 1].x2);
        }
        const auto s = [](double v) { return static_cast<std::int64_t>(v); };
        if (!withinLimit(left + s(sx)) || !withinLimit(right + s(sx))
            || !withinLimit(m_bands.front().y1 + s(sy)) || !withinLimit(m_bands.back().y2 + s(sy)))
            return setStatus(InvalidParameter);
    }
    m_dx = newDx;
    m_dy = newDy;
    Q_ASSERT(bandsValidFrom(0));
    return Ok;
}

bool TGPRegion::IsVisible(INT x, INT y) const
{
    coalesceLastBand();
    const std::int64_t rx = std::int64_t(x) - shiftX();
    const std::int64_t ry = std::int64_t(y) - shiftY();
    const auto band = std::upper_bound(
        m_bands.begin(), m_bands.end(), ry, [](std::int64_t v, const Band& b) { return v < b.y2; });
    if (band == m_bands.end() || ry < band->y1)
        return false;
    const auto first = m_spans.begin() + band->first;
    const auto span = std::upper_bound(
        first, first + band->count, rx, [](std::int64_t v, const Span& s) { return v < s.x2; });
    return span != first + band->count && rx >= span->x1;
}

Status TGPRegion::GetBounds(TGPRect* rect) const
{
    if (!rect)
        return setStatus(InvalidParameter);
    coalesceLastBand();
    if (m_bands.empty()) {
        *rect = TGPRect {};
        return Ok;
    }
    INT left = m_spans[m_bands.front().first].x1;
    INT right = m_spans[m_bands.front().first].x2;
    for (const Band& band : m_bands) {
        left = std::min(left, m_spans[band.first].x1);
        right = std::max(right, m_spans[band.first + band.count - 1].x2);
    }
    const INT top = m_bands.front().y1;
    const INT bottom = m_bands.back().y2;
    *rect = TGPRect { left + shiftX(), top + shiftY(), right - left, bottom - top };
    return Ok;
}

UINT TGPRegion::GetRegionScansCount() const
{
    coalesceLastBand();
    return static_cast<UINT>(m_spans.size());
}

Status TGPRegion::GetRegionScans(TGPRect* rects, INT* count) const
{
    if (!count)
        return setStatus(InvalidParameter);
    if (!rects) {
        *count = static_cast<INT>(GetRegionScansCount());
        return Ok;
    }
    if (std::size_t(std::max(*count, 0)) < GetRegionScansCount())
        return setStatus(InvalidParameter);
    INT written = 0;
    forEachScan(kWholePlane, [&](const TGPRect& rect) { rects[written++] = rect; });
    *count = written;
    return Ok;
}

bool TGPRegion::validate() const
{
    coalesceLastBand();
    return bandsValidFrom(0);
}

// The invariants of the bands from `first` on, and of their spans. The last band may still
// equal the one above it: it is settled by the next band or the next reader.
bool TGPRegion::bandsValidFrom(std::size_t first) const
{
    std::size_t expectedFirst = first < m_bands.size() ? m_bands[first].first : m_spans.size();
    for (std::size_t b = first; b < m_bands.size(); ++b) {
        const Band& band = m_bands[b];
        if (band.y1 >= band.y2 || band.count == 0 || band.first != expectedFirst)
            return false;
        if (b > 0) {
            const Band& upper = m_bands[b - 1];
            const bool pending = b + 1 == m_bands.size();
            if (upper.y2 > band.y1 || (!pending && upper.y2 == band.y1 && bandsMatch(upper, band)))
                return false;
        }
        for (std::size_t i = band.first; i < band.first + band.count; ++i) {
            if (m_spans[i].x1 >= m_spans[i].x2)
                return false;
            if (i > band.first && m_spans[i - 1].x2 >= m_spans[i].x1)
                return false;
        }
        expectedFirst += band.count;
    }
    return expectedFirst == m_spans.size();
}

} // namespace Gdiplus
