// SPDX-License-Identifier: MIT
#pragma once

#include "gdiplus/GdiplusTypes.h"
#include "gdiplus/LastStatus.h"

#include <QRect>
#include <cstdint>

namespace Gdiplus {

class TGPImage;
class TGPRegion;
class TGPSolidBrush;

// A drawing surface on a device context: the painter of a canvas that is painting.
// Drawing leaves the painter's own state (hints, pen, brush, composition) as it was.
class TGPGraphics : public LastStatus
{
public:
    // A null context, or a layer not started, gives a surface whose operations fail
    // (InvalidParameter or GdiplusNotInitialized).
    explicit TGPGraphics(HDC hdc);
    TGPGraphics(const TGPGraphics&) = delete;
    TGPGraphics& operator=(const TGPGraphics&) = delete;

    // Scales the whole image into the rectangle with a smooth filter (an area average
    // where it shrinks, bilinear where it grows). Width or height 0 draws nothing and is
    // Ok; negative sizes (mirroring) are NotImplemented; an invalid image InvalidParameter.
    Status DrawImage(TGPImage* image, INT x, INT y, INT width, INT height);
    // Paints every pixel of the region with the brush's colour, blended over what is
    // there (source over). An empty region paints nothing and is Ok.
    Status FillRegion(const TGPSolidBrush* brush, const TGPRegion* region);
    // Paints the rectangle as FillRegion paints a region of that one rectangle. Width or
    // height <= 0 paints nothing and is Ok; an edge past the region's coordinate limit is
    // InvalidParameter.
    Status FillRectangle(const TGPSolidBrush* brush, INT x, INT y, INT width, INT height);
    // All three return OutOfMemory when memory runs out on the way, with the painter as it was.

private:
    Status drawImage(TGPImage* image, INT x, INT y, INT width, INT height);
    Status fillRegion(const TGPSolidBrush* brush, const TGPRegion* region);
    // The painter's own image, where a drawing call may write into it directly.
    struct DirectTarget;
    // Writes `colour` into every device pixel the painter would fill for the region's
    // rectangles, within the part being painted.
    static void fillDirect(const DirectTarget& target, ARGB colour, const TGPRegion& region);
    static std::int64_t fillDirectRows(const DirectTarget& target, ARGB colour,
        const TGPRegion& region, const QRect& area, uchar* bits, qsizetype stride);
    static bool findDirectTarget(QPainter* painter, DirectTarget* target);
    // The device pixels where a picture drawn at (x, y, width, height) may be written
    // straight into the painter's image (wholly inside it, and inside the part being
    // painted), with `*target` found; an empty rectangle where it may not.
    static QRect directLanding(
        QPainter* painter, INT x, INT y, INT width, INT height, DirectTarget* target);

    QPainter* m_painter = nullptr;
};

} // namespace Gdiplus
