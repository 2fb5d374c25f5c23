// SPDX-License-Identifier: MIT
#include "imaging/Shrink.h"

#include "imaging/PoolBands.h"
#include "imaging/ShrinkRows.h"

#include <algorithm>
#include <new>
#include <vector>

// The tables and the two passes are in ShrinkRows.cpp; here the target is cut into bands
// of rows for Qt's thread pool.

namespace Imaging {

namespace {

// Bands of target rows run on the global thread pool, as Qt's own smooth scale does: the
// shrink of a picture for a maximised window is otherwise a fifth of the repaint.
constexpr qsizetype kPixelsPerBand = 256 * 1024;
constexpr int kMaxBands = 8;

// A band of target rows and the memory it works in, allocated before any band runs.
struct Band
{
    Band(const ShrinkPlan& plan, int top, int bottom)
        : top(top)
        , bottom(bottom)
        , scratch(plan)
    {
    }
    int top;
    int bottom; // exclusive
    ShrinkScratch scratch;
};

void shrinkRows(const QImage& source, QSize size, uchar* bits, qsizetype stride, ResamplePath path)
{
    const ShrinkPlan plan(source.size(), size, source.format() == QImage::Format_ARGB32, path);
    const uchar* sourceBits = source.constBits();
    const qsizetype sourceStride = source.bytesPerLine();

    const int bandCount = poolBandCount(
        qsizetype(size.width()) * size.height(), kPixelsPerBand, kMaxBands, size.height());
    std::vector<Band> bands;
    bands.reserve(std::size_t(bandCount));
    for (int b = 0; b < bandCount; ++b)
        bands.emplace_back(plan, poolBandTop(0, size.height(), b, bandCount),
            poolBandTop(0, size.height(), b + 1, bandCount));
    runPoolBands(bandCount, [&](int b) {
        Band& band = bands[std::size_t(b)];
        shrinkTargetRows(
            plan, sourceBits, sourceStride, band.top, band.bottom, &band.scratch, bits, stride);
    });
}

QImage shrink(const QImage& source, QSize size, ResamplePath path)
{
    QImage target(size,
        source.format() == QImage::Format_RGB32 ? QImage::Format_RGB32
                                                : QImage::Format_ARGB32_Premultiplied);
    if (target.isNull())
        return {};
    shrinkRows(source, size, target.bits(), target.bytesPerLine(), path);
    return target;
}

} // namespace

bool canShrink(const QImage& source, QSize target)
{
    const QImage::Format format = source.format();
    const bool known = format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
    return known && !source.isNull() && !target.isEmpty() && target.width() <= source.width()
        && target.height() <= source.height();
}

QImage shrinkImage(const QImage& source, QSize target, ResamplePath path)
{
    if (!canShrink(source, target))
        return {};
    try {
        return shrink(source, target, path);
    } catch (const std::bad_alloc&) {
        return {};
    }
}

bool shrinkOpaqueInto(
    const QImage& source, QSize target, uchar* bits, qsizetype stride, ResamplePath path)
{
    if (!canShrink(source, target) || source.format() != QImage::Format_RGB32)
        return false;
    try {
        shrinkRows(source, target, bits, stride, path);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace Imaging
