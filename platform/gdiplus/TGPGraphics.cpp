// SPDX-License-Identifier: MIT
#include "gdiplus/TGPGraphics.h"

#include "gdiplus/DrawCounters.h"
#include "gdiplus/GdiplusStartup.h"
#include "gdiplus/OpaqueRows.h"
#include "gdiplus/TGPImage.h"
#include "gdiplus/TGPRegion.h"
#include "gdiplus/TGPSolidBrush.h"
#include "imaging/PoolBands.h"
#include "imaging/Shrink.h"
#include "imaging/ShrinkStream.h"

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

// A direct fill is cut into bands of about this many device pixels on the pool; a smaller
// one runs on the calling thread alone.
constexpr qsizetype kFillPixelsPerBand = 256 * 1024;
constexpr int kMaxFillBands = 8;

// The largest whole number not above `value`, which lies well inside the range of int:
// what std::floor gives, without a call in the fill's loop.
int floorToInt(double value)
{
    const int truncated = int(value);
    return truncated - (value < truncated);
}

// On a scaled screen a rectangle covers more device pixels than its size says; a picture
// is prepared for those, so it is not drawn small and then blown up. The painter's own
// scale says how many (a widget rendered into an image of another ratio has it too); a
// rotated painter has only the device's ratio to go by.
QSize deviceSizeOf(const QPainter* painter, INT width, INT height)
{
    const QTransform toDevice = painter->deviceTransform();
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const bool scaledOnly = toDevice.type() <= QTransform::TxScale;
    return QSize(qCeil(width * (scaledOnly ? std::abs(toDevice.m11()) : ratio)),
        qCeil(height * (scaledOnly ? std::abs(toDevice.m22()) : ratio)));
}

// The formats a direct write handles: 32-bit pixels, written opaque.
bool isDirectFormat(QImage::Format format)
{
    return format == QImage::Format_RGB32 || format == QImage::Format_ARGB32
        || format == QImage::Format_ARGB32_Premultiplied;
}

} // namespace

// The pixels of the painter's device, and how the painter's coordinates land on them.
// Raster painters on a 32-bit image fill an unsmoothed rectangle by mapping its edges
// and rounding each to the nearest device pixel edge, halves up; a direct write that
// rounds in the same way fills the same pixels. That holds for a whole-pixel offset, and
// for any scaling without rotation (a scaled screen's device pixel ratio, say 1.5 or 2).
struct TGPGraphics::DirectTarget
{
    // The device pixel edge where the painter puts the edge at x (or y) of its own
    // coordinates: rounded to the nearest, halves up.
    int mapX(double x) const { return floorToInt(scaleX * x + dx + 0.5); }
    int mapY(double y) const { return floorToInt(scaleY * y + dy + 0.5); }
    // The device pixels of the rectangle (x, y, width, height) in the painter's
    // coordinates, right and bottom edges exclusive as ever.
    QRect map(INT x, INT y, INT width, INT height) const
    {
        return QRect(QPoint(mapX(x), mapY(y)),
            QPoint(mapX(double(x) + width) - 1, mapY(double(y) + height) - 1));
    }
    // The painter's coordinates whose rectangles can reach `device`, a pixel to spare on
    // every side for the rounding.
    QRect unmap(const QRect& device) const
    {
        const double left = std::floor((device.left() - dx) / scaleX) - 1;
        const double top = std::floor((device.top() - dy) / scaleY) - 1;
        const double right = std::ceil((device.right() + 1 - dx) / scaleX) + 1;
        const double bottom = std::ceil((device.bottom() + 1 - dy) / scaleY) + 1;
        const auto limit = [](double v) {
            return int(
                std::clamp<double>(v, -TGPRegion::kCoordinateLimit, TGPRegion::kCoordinateLimit));
        };
        return QRect(QPoint(limit(left), limit(top)), QPoint(limit(right), limit(bottom)));
    }

    QImage* image = nullptr;
    double scaleX = 1;
    double scaleY = 1;
    double dx = 0;
    double dy = 0;
    QRegion clip; // the engine's system clip in device pixels; empty for the whole image
};

// Where an opaque fill may be written into the painter's image directly with the same
// result as the painter's: a raster painter on a 32-bit image, at a whole-pixel offset or
// scaled without mirroring or rotation, fully opaque, painting source over, with no clip
// of its own. False, and `*target` untouched, anywhere else.
bool TGPGraphics::findDirectTarget(QPainter* painter, DirectTarget* target)
{
    QPaintEngine* engine = painter->paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice()
        || engine->paintDevice()->devType() != QInternal::Image)
        return false;
    auto* image = static_cast<QImage*>(engine->paintDevice());
    if (!isDirectFormat(image->format()))
        return false;
    const QTransform transform = painter->deviceTransform();
    if (transform.type() > QTransform::TxScale)
        return false;
    // A painter only moved truncates a fractional offset where a scaled one rounds it: a
    // fractional move alone goes through the painter.
    if (transform.type() <= QTransform::TxTranslate
        && (transform.dx() != std::floor(transform.dx())
            || transform.dy() != std::floor(transform.dy())))
        return false;
    if (!(transform.m11() > 0) || !(transform.m22() > 0))
        return false;
    if (painter->hasClipping() || painter->opacity() != 1.0
        || painter->compositionMode() != QPainter::CompositionMode_SourceOver)
        return false;
    target->image = image;
    target->scaleX = transform.m11();
    target->scaleY = transform.m22();
    target->dx = transform.dx();
    target->dy = transform.dy();
    target->clip = engine->systemClip();
    return true;
}

TGPGraphics::DirectRows TGPGraphics::directRows(const DirectTarget& target, const QRect& area)
{
    const QImage* image = target.image;
    Q_ASSERT(image && !area.isEmpty());
    Q_ASSERT(image->rect().contains(area));
    // QRegion::contains(QRect) only says the two meet; the area must lie wholly inside.
    Q_ASSERT(target.clip.isEmpty() || (QRegion(area) - target.clip).isEmpty());
    Q_ASSERT(isDirectFormat(image->format()));
    const qsizetype stride = image->bytesPerLine();
    Q_ASSERT(stride % 4 == 0 && stride >= qsizetype(image->width()) * 4);
    // These are the pixels the painter itself writes: a copy of the image made while it
    // paints shares them, and the painter goes on drawing into them, so they are written
    // in place. bits() would detach the image from them and leave the painter behind.
    auto* bits = const_cast<uchar*>(image->constBits());
    return { bits + area.y() * stride + qsizetype(area.x()) * 4, stride };
}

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

Status TGPGraphics::FillRectangle(const TGPSolidBrush* brush, INT x, INT y, INT width, INT height)
{
    try {
        TGPRegion area;
        area.MakeEmpty();
        if (const Status status = area.Union({ x, y, width, height }); status != Ok)
            return setStatus(status);
        return fillRegion(brush, &area);
    } catch (const std::bad_alloc&) {
        return setStatus(OutOfMemory);
    }
}

QRect TGPGraphics::directLanding(
    QPainter* painter, INT x, INT y, INT width, INT height, DirectTarget* target)
{
    if (!findDirectTarget(painter, target))
        return {};
    const QRect landing = target->map(x, y, width, height);
    const QRegion& clip = target->clip;
    const bool inside = target->image->rect().contains(landing)
        && (clip.isEmpty() || (clip.rectCount() == 1 && clip.boundingRect().contains(landing)));
    return inside ? landing : QRect();
}

Status TGPGraphics::drawImage(TGPImage* image, INT x, INT y, INT width, INT height)
{
    if (!m_painter || !image || !image->isValid())
        return setStatus(InvalidParameter);
    if (width < 0 || height < 0)
        return setStatus(NotImplemented);
    if (width == 0 || height == 0)
        return Ok;
    const QSize deviceSize = deviceSizeOf(m_painter, width, height);
    // An opaque picture is shrunk straight into the painter's image where it lands wholly
    // inside it and inside the part being painted: to the device pixels its rectangle
    // covers, its edges rounded as a fill's are, so on a scaled screen too the picture
    // meets the silhouette and the margins on whole device pixels. The stream hears of a
    // decode the picture still needs, and shrinks behind it.
    DirectTarget direct;
    const QRect landing = directLanding(m_painter, x, y, width, height, &direct);
    const DirectRows rows = landing.isEmpty() ? DirectRows() : directRows(direct, landing);
    Imaging::ShrinkStream stream(landing.size(), rows.bits, rows.stride);
    Status status = Ok;
    const QImage source
        = image->imageForDrawing(deviceSize, &status, rows.bits ? &stream : nullptr);
    if (source.isNull()) {
        stream.abandon(); // what it wrote is put back: a failed decode draws nothing
        return setStatus(status == Ok ? OutOfMemory : status);
    }

    DrawRoute route = chooseDrawRoute(source, deviceSize, landing, stream.isActive());
    // Rows told of that turn out not to be the source's leave it to be shrunk as a picture
    // already decoded.
    if (route == DrawRoute::ShrunkWhileDecoded && !drawShrunkWhileDecoded(stream, source))
        route = chooseDrawRoute(source, deviceSize, landing, false);
    drawCounters().lastRoute = route;
    // Any other route starts from the landing as it was before the stream wrote it.
    if (route != DrawRoute::ShrunkWhileDecoded)
        stream.abandon();
    const QRect rect(x, y, width, height);
    switch (route) {
    case DrawRoute::ShrunkWhileDecoded:
        return Ok; // the stream has written the landing
    case DrawRoute::ShrunkInto:
        return drawShrunkInto(source, landing.size(), rows);
    case DrawRoute::ShrunkForPainter:
        return drawShrunkForPainter(source, deviceSize, rect);
    case DrawRoute::ScaledByQt:
        return drawScaledByQt(source, deviceSize, rect);
    case DrawRoute::ScaledByPainter:
        return drawScaledByPainter(source, rect);
    }
    Q_ASSERT_X(false, "drawImage", "a route that is not one");
    return setStatus(GenericError);
}

// Bilinear sampling alone skips source pixels once the image shrinks to less than half its
// size; an area-averaged copy at the target size keeps a shrunken picture smooth. The
// decoders' formats go through our own shrink, straight from the decoded pixels where
// they may be; any other format through Qt's.
DrawRoute TGPGraphics::chooseDrawRoute(
    const QImage& source, QSize deviceSize, const QRect& landing, bool streamed)
{
    const bool shrinks
        = deviceSize.width() <= source.width() && deviceSize.height() <= source.height();
    if (!shrinks)
        return DrawRoute::ScaledByPainter;
    // A stream takes only an RGB32 source it can shrink to the landing.
    if (streamed)
        return DrawRoute::ShrunkWhileDecoded;
    if (!landing.isEmpty() && source.format() == QImage::Format_RGB32
        && Imaging::canShrink(source, landing.size()))
        return DrawRoute::ShrunkInto;
    return Imaging::canShrink(source, deviceSize) ? DrawRoute::ShrunkForPainter
                                                  : DrawRoute::ScaledByQt;
}

bool TGPGraphics::drawShrunkWhileDecoded(Imaging::ShrinkStream& stream, const QImage& source)
{
    if (!stream.finish(source))
        return false;
    ++drawCounters().imagesWritten;
    return true;
}

Status TGPGraphics::drawShrunkInto(const QImage& source, QSize landing, const DirectRows& rows)
{
    if (!Imaging::shrinkOpaqueInto(source, landing, rows.bits, rows.stride))
        return setStatus(OutOfMemory);
    ++drawCounters().imagesWritten;
    return Ok;
}

Status TGPGraphics::drawShrunkForPainter(const QImage& source, QSize deviceSize, const QRect& rect)
{
    return paintPicture(Imaging::shrinkImage(source, deviceSize), rect);
}

Status TGPGraphics::drawScaledByQt(const QImage& source, QSize deviceSize, const QRect& rect)
{
    return paintPicture(
        source.scaled(deviceSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), rect);
}

Status TGPGraphics::drawScaledByPainter(const QImage& source, const QRect& rect)
{
    return paintPicture(source, rect);
}

Status TGPGraphics::paintPicture(const QImage& picture, const QRect& rect)
{
    if (picture.isNull())
        return setStatus(OutOfMemory);
    const SavedPainter saved(m_painter);
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_painter->drawImage(rect, picture);
    ++drawCounters().imagesToPainter;
    return Ok;
}

void TGPGraphics::fillDirect(const DirectTarget& target, ARGB colour, const TGPRegion& region)
{
    // findDirectTarget lets through no mirroring and no collapse: every edge maps in order.
    Q_ASSERT(target.image && target.scaleX > 0 && target.scaleY > 0);
    QImage* image = target.image;
    const QRect whole = image->rect();
    const std::vector<QRect> areas = target.clip.isEmpty()
        ? std::vector<QRect> { whole }
        : std::vector<QRect>(target.clip.begin(), target.clip.end());
    // Settled here, the region is only read by the bands below.
    region.coalesceLastBand();
    std::int64_t written = 0;
    for (const QRect& area : areas) {
        const QRect device = area.intersected(whole);
        if (device.isEmpty())
            continue;
        // A fill the size of a panel is cut into bands of device rows on the pool: the
        // writes, not the region's walk, are its cost, and one core cannot keep memory
        // busy. A rectangle across a band edge is written in two parts.
        const int bandCount = Imaging::poolBandCount(qsizetype(device.width()) * device.height(),
            kFillPixelsPerBand, kMaxFillBands, device.height());
        std::vector<std::int64_t> bandWritten(std::size_t(bandCount), 0);
        Imaging::runPoolBands(bandCount, [&](int band) {
            QRect rows = device;
            rows.setTop(Imaging::poolBandTop(device.top(), device.bottom() + 1, band, bandCount));
            rows.setBottom(
                Imaging::poolBandTop(device.top(), device.bottom() + 1, band + 1, bandCount) - 1);
            bandWritten[std::size_t(band)]
                = fillDirectRows(target, colour, region, rows, directRows(target, rows));
        });
        for (const std::int64_t n : bandWritten)
            written += n;
    }
    drawCounters().rectanglesWritten += written;
}

std::int64_t TGPGraphics::fillDirectRows(const DirectTarget& target, ARGB colour,
    const TGPRegion& region, const QRect& area, const DirectRows& rows)
{
    const int areaLeft = area.left();
    const int areaRight = area.right() + 1;
    const int areaTop = area.top();
    const int areaBottom = area.bottom() + 1;
    std::int64_t written = 0;
    // Millions of one-pixel runs pass here: the edges are clamped inline, not through
    // QRect, and each rectangle costs little more than its pixels.
    region.forEachScan(target.unmap(area), [&](const TGPRect& r) {
        const int x1 = std::max(target.mapX(r.X), areaLeft);
        const int x2 = std::min(target.mapX(double(r.X) + r.Width), areaRight);
        const int y1 = std::max(target.mapY(r.Y), areaTop);
        const int y2 = std::min(target.mapY(double(r.Y) + r.Height), areaBottom);
        if (x1 >= x2 || y1 >= y2)
            return;
        ++written;
        fillOpaqueRows(rows.bits, rows.stride, x1 - areaLeft, x2 - areaLeft, y1 - areaTop,
            y2 - areaTop, QRgb(colour));
    });
    return written;
}

Status TGPGraphics::fillRegion(const TGPSolidBrush* brush, const TGPRegion* region)
{
    ARGB argb = 0;
    if (!m_painter || !region || !brush || brush->GetColor(&argb) != Ok)
        return setStatus(InvalidParameter);

    // An opaque silhouette of many thousand rectangles costs the painter about 150 ns a
    // rectangle; written straight into the image's rows it costs what its pixels cost.
    DirectTarget direct;
    if (qAlpha(argb) == 255 && findDirectTarget(m_painter, &direct)
        && direct.clip.rectCount() <= 4) {
        fillDirect(direct, argb, *region);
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
        drawCounters().rectanglesToPainter += std::int64_t(batch.size());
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
