// SPDX-License-Identifier: MIT
#pragma once

#include "gdiplus/DrawCounters.h"
#include "gdiplus/GdiplusTypes.h"
#include "gdiplus/LastStatus.h"

#include <QRect>
#include <cstdint>

class QImage;

namespace Imaging {
class ShrinkStream;
}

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
    // Which way the picture goes, straight into the painter's image or through the
    // painter, DrawRoute (in DrawCounters.h) sets out.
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
    // Rows of the painter's image open to a direct write: `bits` is the first pixel of the
    // area they were opened for, the rows `stride` bytes apart.
    struct DirectRows
    {
        uchar* bits = nullptr;
        qsizetype stride = 0;
    };
    // The rows under `area`, device pixels inside the image and inside the part being
    // painted (asserted, with the image's format and stride): the one place where the
    // painter's pixels are opened for writing. `area` is never empty.
    static DirectRows directRows(const DirectTarget& target, const QRect& area);
    static bool findDirectTarget(QPainter* painter, DirectTarget* target);
    // The device pixels where a picture drawn at (x, y, width, height) may be written
    // straight into the painter's image (wholly inside it, and inside the part being
    // painted), with `*target` found; an empty rectangle where it may not.
    static QRect directLanding(
        QPainter* painter, INT x, INT y, INT width, INT height, DirectTarget* target);

    // How the decoded `source` reaches its `deviceSize` device pixels, as DrawRoute says:
    // `landing` is directLanding's, empty where the picture may not be written straight;
    // `streamed` whether a ShrinkStream took the source's rows as they were decoded. A
    // picture the same size as its place on both sides counts as shrinking.
    static DrawRoute chooseDrawRoute(
        const QImage& source, QSize deviceSize, const QRect& landing, bool streamed);
    // The routes. Each counts a picture drawn in drawCounters, and returns Ok or, with the
    // painter's image as it was, OutOfMemory. The streamed one instead says whether it
    // wrote the landing: not where the rows it was told of were not `source`'s.
    static bool drawShrunkWhileDecoded(Imaging::ShrinkStream& stream, const QImage& source);
    Status drawShrunkInto(const QImage& source, QSize landing, const DirectRows& rows);
    Status drawShrunkForPainter(const QImage& source, QSize deviceSize, const QRect& rect);
    Status drawScaledByQt(const QImage& source, QSize deviceSize, const QRect& rect);
    Status drawScaledByPainter(const QImage& source, const QRect& rect);
    // Hands `picture` to the painter, smoothly scaled into `rect` and blended source over;
    // a null picture (a shrink out of memory) is OutOfMemory.
    Status paintPicture(const QImage& picture, const QRect& rect);

    // Writes `colour` into every device pixel the painter would fill for the region's
    // rectangles, within the part being painted.
    static void fillDirect(const DirectTarget& target, ARGB colour, const TGPRegion& region);
    // The rectangles of the region that meet the device pixels `area`, written into
    // `rows`, the rows under `area`; how many were.
    static std::int64_t fillDirectRows(const DirectTarget& target, ARGB colour,
        const TGPRegion& region, const QRect& area, const DirectRows& rows);

    QPainter* m_painter = nullptr;
};

} // namespace Gdiplus
