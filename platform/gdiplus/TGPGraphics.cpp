// SPDX-License-Identifier: MIT
#include "gdiplus/TGPGraphics.h"

#include "gdiplus/GdiplusStartup.h"
#include "gdiplus/TGPImage.h"
#include "gdiplus/TGPRegion.h"
#include "gdiplus/TGPSolidBrush.h"
#include "imaging/Shrink.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTransform>
#include <QtMath>
#include <algorithm>
#include <cmath>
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

// The pixels of the painter's device, when an opaque fill may be written into them
// directly with the same result as the painter's: a raster painter on a 32-bit image, at
// a whole-pixel offset with no scaling (so no device pixel ratio either), fully opaque,
// painting source over, with no clip of its own. `*clip` gets the engine's system clip in
// device pixels (the part of a widget being painted), empty for the whole image.
QImage* directTarget(QPainter* painter, QPoint* offset, QRegion* clip)
{
    QPaintEngine* engine = painter->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice()
        || engine->paintDevice()->devType() != QInternal::Image)
        return nullptr;
    auto* image = static_cast<QImage*>(engine->paintDevice());
    const QImage::Format format = image->format();
    if ((format != QImage::Format_RGB32 && format != QImage::Format_ARGB32
            && format != QImage::Format_ARGB32_Premultiplied)
        || image->devicePixelRatio() != 1.0)
        return nullptr;
    const QTransform transform = painter->deviceTransform();
    if (transform.type() > QTransform::TxTranslate || transform.dx() != std::floor(transform.dx())
        || transform.dy() != std::floor(transform.dy()))
        return nullptr;
    if (painter->hasClipping() || painter->opacity() != 1.0
        || painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return nullptr;
    *offset = QPoint(int(transform.dx()), int(transform.dy()));
    *clip = engine->systemClip();
    return image;
}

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
    // On a scaled screen the rectangle covers more device pixels than its size says; the
    // picture is prepared for those, so it is not drawn small and then blown up.
    const qreal ratio = m_painter->device() ? m_painter->device()->devicePixelRatioF() : 1.0;
    const QSize deviceSize(qCeil(width * ratio), qCeil(height * ratio));
    Status status = Ok;
    const QImage source = image->imageForDrawing(deviceSize, &status);
    if (source.isNull())
        return setStatus(status == Ok ? OutOfMemory : status);

    const SavedPainter saved(m_painter);
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Bilinear sampling alone skips source pixels once the image shrinks to less than half
    // its size; an area-averaged copy at the target size keeps a shrunken picture smooth.
    // The decoders' formats go through our own shrink, straight from the decoded pixels;
    // any other format through Qt's.
    if (deviceSize.width() <= source.width() && deviceSize.height() <= source.height()) {
        const QSize target(width, height);
        // An opaque picture is shrunk straight into the painter's image where it lands
        // wholly inside it and inside the part being painted. (That image has no device
        // pixel ratio, so the target is in its pixels.)
        QPoint offset;
        QRegion clip;
        QImage* direct = source.format() == QImage::Format_RGB32
            ? directTarget(m_painter, &offset, &clip)
            : nullptr;
        const QRect landing = QRect(QPoint(x, y), target).translated(offset);
        if (direct && direct->rect().contains(landing)
            && (clip.isEmpty()
                || (clip.rectCount() == 1 && clip.boundingRect().contains(landing)))) {
            const qsizetype stride = direct->bytesPerLine();
            // Where the painter itself writes, as in fillRegion: no detach.
            auto* bits = const_cast<uchar*>(direct->constBits()) + landing.y() * stride
                + qsizetype(landing.x()) * 4;
            return Imaging::shrinkOpaqueInto(source, target, bits, stride) ? Ok
                                                                           : setStatus(OutOfMemory);
        }
        const QImage scaled = Imaging::canShrink(source, deviceSize)
            ? Imaging::shrinkImage(source, deviceSize)
            : source.scaled(deviceSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (scaled.isNull())
            return setStatus(OutOfMemory);
        m_painter->drawImage(QRect(x, y, width, height), scaled);
    } else {
        m_painter->drawImage(QRect(x, y, width, height), source);
    }
    return Ok;
}

void TGPGraphics::fillDirect(
    QImage* image, QPoint offset, const QRegion& clip, ARGB colour, const TGPRegion& region)
{
    const QRect whole = image->rect();
    const std::vector<QRect> areas = clip.isEmpty() ? std::vector<QRect> { whole }
                                                    : std::vector<QRect>(clip.begin(), clip.end());
    const qsizetype stride = image->bytesPerLine();
    // Where the painter itself writes: a copy made while painting shares these pixels,
    // and the painter goes on drawing into them, so no detach.
    auto* bits = const_cast<uchar*>(image->constBits());
    for (const QRect& area : areas) {
        const QRect device = area.intersected(whole);
        if (device.isEmpty())
            continue;
        region.forEachScan(device.translated(-offset), [&](const TGPRect& r) {
            uchar* row = bits + qsizetype(r.Y + offset.y()) * stride;
            for (INT y = 0; y < r.Height; ++y, row += stride)
                std::fill_n(reinterpret_cast<QRgb*>(row) + r.X + offset.x(), r.Width, QRgb(colour));
        });
    }
}

Status TGPGraphics::fillRegion(const TGPSolidBrush* brush, const TGPRegion* region)
{
    ARGB argb = 0;
    if (!m_painter || !region || !brush || brush->GetColor(&argb) != Ok)
        return setStatus(InvalidParameter);

    // An opaque silhouette of many thousand rectangles costs the painter about 150 ns a
    // rectangle; written straight into the image's rows it costs what its pixels cost.
    QPoint offset;
    QRegion clip;
    QImage* direct = qAlpha(argb) == 255 ? directTarget(m_painter, &offset, &clip) : nullptr;
    if (direct && clip.rectCount() <= 4) {
        fillDirect(direct, offset, clip, argb, *region);
        return Ok;
    }

    // Only the part of the region that can reach the device is handed to the painter: a
    // silhouette larger than the panel may have many thousands of rectangles outside it.
    QRect visible = TGPRegion::kWholePlane;
    bool invertible = false;
    const QTransform toLogical = m_painter->worldTransform().inverted(&invertible);
    if (const QPaintDevice* device = m_painter->device(); device && invertible)
        visible
            = visible.intersected(toLogical.mapRect(QRectF(0, 0, device->width(), device->height()))
                                      .toAlignedRect()
                                      .adjusted(-1, -1, 1, 1));

    // The rectangles go to the painter in batches, as few calls as possible.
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
