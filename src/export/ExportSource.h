// SPDX-License-Identifier: MIT
#pragma once

#include "export/ExportProgress.h"
#include "gdiplus/TGPRegion.h"

#include <QRect>
#include <QSize>

#include <vector>

// What every export writer reads: the silhouette's region in the bitmap's coordinates,
// the bitmap's size, the key colour, and where to report the rows written.
struct ExportSource
{
    const Gdiplus::TGPRegion* region = nullptr;
    QSize size;
    Gdiplus::ARGB key = 0;
    ExportProgress* progress = nullptr; // may be null
};

// A run of a band: pixels x1 .. x2 - 1.
struct ExportSpan
{
    int x1;
    int x2;
};

// Rows top .. bottom - 1 of the bitmap.
struct ExportRows
{
    int top;
    int bottom;
};

// Calls visit(y1, y2, spans) for each band of the region within `rows`, top to bottom,
// with the band's spans left to right: rows y1 .. y2 - 1 all hold exactly those runs.
// Only what lies inside the bitmap is visited. The spans are kept in `buffer`, the
// caller's, so that no allocation is made for each band.
template <typename Visit>
void forEachBand(
    const ExportSource& source, ExportRows rows, std::vector<ExportSpan>* buffer, Visit&& visit)
{
    buffer->clear();
    int y1 = 0;
    int y2 = 0;
    const QRect within(0, rows.top, source.size.width(), rows.bottom - rows.top);
    source.region->forEachScan(within, [&](const Gdiplus::TGPRect& r) {
        if (r.Y != y1 && !buffer->empty()) {
            visit(y1, y2, *buffer);
            buffer->clear();
            if (source.progress)
                source.progress->rowsDone(y2);
        }
        y1 = r.Y;
        y2 = r.Y + r.Height;
        buffer->push_back({ r.X, r.X + r.Width });
    });
    if (!buffer->empty())
        visit(y1, y2, *buffer);
    if (source.progress)
        source.progress->rowsDone(rows.bottom);
}

template <typename Visit>
void forEachBand(const ExportSource& source, std::vector<ExportSpan>* buffer, Visit&& visit)
{
    forEachBand(source, { 0, source.size.height() }, buffer, visit);
}

// The same, with every row of `rows` covered: the rows between bands, and above and
// below them, are visited as groups with no spans. What a writer of rows of pixels needs.
template <typename Visit>
void forEachRowGroup(
    const ExportSource& source, ExportRows rows, std::vector<ExportSpan>* buffer, Visit&& visit)
{
    static const std::vector<ExportSpan> kNone;
    int next = rows.top;
    forEachBand(source, rows, buffer, [&](int y1, int y2, const std::vector<ExportSpan>& spans) {
        if (y1 > next)
            visit(next, y1, kNone);
        visit(y1, y2, spans);
        next = y2;
    });
    if (rows.bottom > next)
        visit(next, rows.bottom, kNone);
}

template <typename Visit>
void forEachRowGroup(const ExportSource& source, std::vector<ExportSpan>* buffer, Visit&& visit)
{
    forEachRowGroup(source, { 0, source.size.height() }, buffer, visit);
}

// Sets the bits of a row of 1-bit pixels for `spans`, in (width + 7) / 8 bytes; the first
// pixel is the most significant bit of its byte (netpbm) or the least (X bitmaps). The
// bits past the width stay 0.
void packRowBits(const std::vector<ExportSpan>& spans, int width, bool leastSignificantFirst,
    std::vector<unsigned char>* row);
