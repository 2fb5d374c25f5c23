// SPDX-License-Identifier: MIT
#include "TGPGraphics.h"

#include "GdiplusStartup.h"
#include "Resample.h"
#include "TGPImage.h"
#include "TGPRegion.h"
#include "TGPSolidBrush.h"

#include <QPaintDevice>
#include <QPainter>
#include <QTransform>
#include <new>
#include <vector>

namespace Gdiplus {

TGPGraphics::TGPGraphics(HDC hdc)
{
    if (!GdiplusIsStarted())
        setStatus(GdiplusNotInitialized);
    else if (!hdc || !hdc->isActive())
        setStatus(InvalidParameter);
    else
        m_painter = hdc;
}

namespace {

// The painter's state around one drawing call, restored also when the call is left early.
class SavedPainter
{
public:
    explicit SavedPainter(QPainter* painter)
        : m_painter(painter)
    {
        m_painter->save();
    }
    ~SavedPainter() { m_painter->restore(); }
    SavedPainter(const SavedPainter&) = delete;
    SavedPainter& operator=(const SavedPainter&) = delete;

private:
    QPainter* m_painter;
};

} // namespace

// Memory can run out anywhere in a drawing call, inside Qt too; the call then fails with
// OutOfMemory and the paint goes on.
Status TGPGraphics::DrawImage(TGPImage* image, INT x, INT y, INT width, INT height)
{
    try {
        return drawImage(image, x, y, width, height);
    } catch (const std::bad_alloc&) {
        return setStatus(OutOfMemory);
    }
}

Status TGPGraphics::FillRegion(const TGPSolidBrush* brush, const TGPRegion* region)
{
    try {
        return fillRegion(brush, region);
    } catch (const std::bad_alloc&) {
        return setStatus(OutOfMemory);
    }
}

Status TGPGraphics::drawImage(TGPImage* image, INT x, INT y, INT width, INT height)
{
    if (!m_painter || !image || !image->isValid())
        return setStatus(InvalidParameter);
    if (width < 0 || height < 0)
        return setStatus(NotImplemented);
    if (width == 0 || height == 0)
        return Ok;
    Status status = Ok;
    const QImage source = image->imageForDrawing(QSize(width, height), &status);
    if (source.isNull())
        return setStatus(status == Ok ? OutOfMemory : status);

    const SavedPainter saved(m_painter);
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Bilinear sampling alone skips source pixels once the image shrinks to less than half
    // its size; an area-averaged copy at the target size keeps a shrunken picture smooth.
    // The decoders' formats go through our own shrink, straight from the decoded pixels;
    // any other format through Qt's.
    if (width <= source.width() && height <= source.height()) {
        const QSize target(width, height);
        const QImage scaled = canShrink(source, target)
            ? shrinkImage(source, target)
            : source.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (scaled.isNull())
            return setStatus(OutOfMemory);
        m_painter->drawImage(QPoint(x, y), scaled);
    } else {
        m_painter->drawImage(QRect(x, y, width, height), source);
    }
    return Ok;
}

Status TGPGraphics::fillRegion(const TGPSolidBrush* brush, const TGPRegion* region)
{
    ARGB argb = 0;
    if (!m_painter || !region || !brush || brush->GetColor(&argb) != Ok)
        return setStatus(InvalidParameter);

    // Only the part of the region that can reach the device is handed to the painter, as
    // few calls as possible: a silhouette larger than the panel may have many thousands of
    // rectangles outside it.
    QRect visible = TGPRegion::kWholePlane;
    bool invertible = false;
    const QTransform toLogical = m_painter->worldTransform().inverted(&invertible);
    if (const QPaintDevice* device = m_painter->device(); device && invertible)
        visible
            = visible.intersected(toLogical.mapRect(QRectF(0, 0, device->width(), device->height()))
                                      .toAlignedRect()
                                      .adjusted(-1, -1, 1, 1));

    std::vector<QRect> batch;
    batch.reserve(1024);
    const SavedPainter saved(m_painter);
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_painter->setPen(Qt::NoPen);
    m_painter->setBrush(QColor::fromRgba(argb));
    auto flush = [&] {
        m_painter->drawRects(batch.data(), int(batch.size()));
        batch.clear();
    };
    region->forEachScan(visible, [&](const TGPRect& r) {
        batch.emplace_back(r.X, r.Y, r.Width, r.Height);
        if (batch.size() == batch.capacity())
            flush();
    });
    if (!batch.empty())
        flush();
    return Ok;
}

} // namespace Gdiplus
