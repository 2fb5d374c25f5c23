// SPDX-License-Identifier: MIT
#include "RectanglesView.h"

#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <vector>

using namespace Gdiplus;

namespace {

// The count is passed by pointer, so the call may change it; the vector is then cut to the count
// that came back, a negative one being taken as none.
std::vector<TGPRect> rectanglesOf(const TGPRegion& region)
{
    INT count = INT(region.GetRegionScansCount());
    std::vector<TGPRect> rects(static_cast<std::size_t>(count));
    if (count > 0)
        region.GetRegionScans(rects.data(), &count);
    rects.resize(std::size_t(std::max(count, 0)));
    return rects;
}

// GetRegionScans gives the rectangles band by band, top to bottom, every rectangle of a
// band on the same rows: a band starts wherever the top edge changes.
int bandCount(const std::vector<TGPRect>& rects)
{
    // Relies on that order, since each rectangle is compared only with the one before it: top
    // edges 0, 0, 2, 5, 5 make 3 bands, and an empty list makes 0.
    int bands = 0;
    for (std::size_t i = 0; i < rects.size(); ++i)
        if (i == 0 || rects[i].Y != rects[i - 1].Y)
            ++bands;
    return bands;
}

// The key pixels' checker: a texture two bitmap pixels a side, laid from the bitmap's
// corner so that its pixel (0, 0) is light.
void paintChecker(QPainter* painter, const QRect& area, int zoom)
{
    // The tile is dark where exactly one of x and y is in its first half: at zoom 3, (3, 0) is
    // dark and (3, 3) is light again.
    QImage tile(2 * zoom, 2 * zoom, QImage::Format_RGB32);
    tile.fill(kViewCheckerLight);
    for (int y = 0; y < 2 * zoom; ++y)
        for (int x = 0; x < 2 * zoom; ++x)
            if ((x < zoom) != (y < zoom))
                tile.setPixel(x, y, kViewCheckerDark);
    QBrush brush(tile);
    // Without this shift the texture would be laid from the painter's origin, and its squares
    // would miss the bitmap's pixels.
    brush.setTransform(QTransform::fromTranslate(area.left(), area.top()));
    painter->fillRect(area, brush);
}

// A frame one device pixel wide inside `cell`'s edge.
void paintOutline(QPainter* painter, const QRectF& cell, qreal width)
{
    const QColor color = QColor::fromRgba(kViewOutline);
    // Filled strips stay wholly inside the cell, where a pen's stroke would straddle its edge.
    // They overlap at the corners, which doesn't show because the colour is opaque.
    painter->fillRect(QRectF(cell.left(), cell.top(), cell.width(), width), color);
    painter->fillRect(QRectF(cell.left(), cell.bottom() - width, cell.width(), width), color);
    painter->fillRect(QRectF(cell.left(), cell.top(), width, cell.height()), color);
    painter->fillRect(QRectF(cell.right() - width, cell.top(), width, cell.height()), color);
}

QString milliseconds(std::chrono::nanoseconds time)
{
    return QString::number(double(time.count()) / 1e6, 'f', 3) + QStringLiteral(" ms");
}

} // namespace

int rectanglesZoom(QSize panel, QSize bitmap)
{
    if (bitmap.isEmpty() || panel.isEmpty())
        return 1;
    // Whole division rounds down: a 100 x 50 bitmap in a 350 x 120 panel gives min(3, 2) = 2. A
    // bitmap larger than the panel gives 0, raised to 1.
    return std::max(1, std::min(panel.width() / bitmap.width(), panel.height() / bitmap.height()));
}

QString rectanglesLegend(const Silhouette& silhouette, const KeyRule& rule)
{
    // The region is dereferenced unchecked, so it must be set even for a silhouette of size 0 x 0.
    const std::vector<TGPRect> rects = rectanglesOf(*silhouette.region);
    return QStringList {
        QStringLiteral("runs scanned: %1").arg(silhouette.runs),
        QStringLiteral("rectangles after merging identical rows: %1").arg(rects.size()),
        QStringLiteral("bands: %1").arg(bandCount(rects)),
        QString::fromUtf8(keyRuleText(rule)),
        QStringLiteral("region built in %1").arg(milliseconds(silhouette.buildTime)),
    }
        .join(u'\n');
}

QRect paintRectanglesView(
    QPainter* painter, QSize panel, const Silhouette& silhouette, const KeyRule& rule)
{
    painter->save();
    const QSize size = silhouette.size;
    const int zoom = rectanglesZoom(panel, size);
    // Negative when the bitmap exceeds the panel: 140 wide in 100 starts at -20, cutting both
    // sides alike.
    const QPoint origin(
        (panel.width() - size.width() * zoom) / 2, (panel.height() - size.height() * zoom) / 2);
    if (!size.isEmpty())
        paintChecker(painter, QRect(origin, size * zoom), zoom);

    // One device pixel, whatever the screen's scale.
    const qreal devicePixel = 1 / painter->device()->devicePixelRatioF();
    const std::vector<TGPRect> rects = rectanglesOf(*silhouette.region);
    // The first rectangle raises this to 0, a valid tint index.
    int band = -1;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const TGPRect& r = rects[i];
        if (i == 0 || r.Y != rects[i - 1].Y)
            ++band;
        const QRectF cell(origin.x() + qreal(r.X) * zoom, origin.y() + qreal(r.Y) * zoom,
            qreal(r.Width) * zoom, qreal(r.Height) * zoom);
        painter->fillRect(cell, QColor::fromRgba(kViewBandTints[band % 2]));
        // At zoom 2 and scale 1, the outline would cover a one-row rectangle's tint completely.
        if (zoom >= kViewOutlineZoom)
            paintOutline(painter, cell, devicePixel);
    }

    const QString legend = rectanglesLegend(silhouette, rule);
    const QFontMetrics metrics(painter->font());
    const int margin = 4;
    QRect box = metrics.boundingRect(
        QRect(0, 0, panel.width(), panel.height()), Qt::AlignLeft | Qt::AlignTop, legend);
    // Grown before it is moved, so that the margin too ends on the panel's last row.
    box.adjust(-margin, -margin, margin, margin);
    box.moveBottomLeft(QPoint(0, panel.height() - 1));
    painter->fillRect(box, QColor(255, 255, 255, 230));
    painter->setPen(Qt::black);
    painter->drawText(
        box.adjusted(margin, margin, -margin, -margin), Qt::AlignLeft | Qt::AlignTop, legend);
    painter->restore();
    return box;
}
