#include "TGPGraphics.h"

#include "GdiplusStartup.h"
#include "TGPImage.h"
#include "TGPRegion.h"
#include "TGPSolidBrush.h"

#include <QPainter>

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

Status TGPGraphics::setStatus(Status status)
{
    if (status != Ok)
        m_lastStatus = status;
    return status;
}

Status TGPGraphics::GetLastStatus()
{
    const Status status = m_lastStatus;
    m_lastStatus = Ok;
    return status;
}

Status TGPGraphics::DrawImage(TGPImage* image, INT x, INT y, INT width, INT height)
{
    if (!m_painter || !image || !image->isValid())
        return setStatus(InvalidParameter);
    if (width < 0 || height < 0)
        return setStatus(NotImplemented);
    if (width == 0 || height == 0)
        return Ok;
    const QImage source = image->toQImage();
    if (source.isNull())
        return setStatus(OutOfMemory);

    m_painter->save();
    m_painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Bilinear sampling alone skips source pixels once the image shrinks to less than half
    // its size; an area-averaged copy at the target size keeps a shrunken picture smooth.
    if (width <= source.width() && height <= source.height()) {
        const QImage scaled
            = source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (scaled.isNull()) {
            m_painter->restore();
            return setStatus(OutOfMemory);
        }
        m_painter->drawImage(QPoint(x, y), scaled);
    } else {
        m_painter->drawImage(QRect(x, y, width, height), source);
    }
    m_painter->restore();
    return Ok;
}

Status TGPGraphics::FillRegion(const TGPSolidBrush* brush, const TGPRegion* region)
{
    ARGB argb = 0;
    if (!m_painter || !region || !brush || brush->GetColor(&argb) != Ok)
        return setStatus(InvalidParameter);

    const QColor color = QColor::fromRgba(argb);
    m_painter->save();
    m_painter->setRenderHint(QPainter::Antialiasing, false);
    m_painter->setCompositionMode(QPainter::CompositionMode_SourceOver);
    region->forEachScan(
        [&](const TGPRect& r) { m_painter->fillRect(QRect(r.X, r.Y, r.Width, r.Height), color); });
    m_painter->restore();
    return Ok;
}

} // namespace Gdiplus
