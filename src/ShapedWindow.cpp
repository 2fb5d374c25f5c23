// SPDX-License-Identifier: MIT
#include "ShapedWindow.h"

#include "DeviceShape.h"
#include "LoadReportLine.h"
#include "PictureFiles.h"
#include "PictureWatch.h"
#include "Silhouette.h"
#include "Unit1.h"
#include "X11Shape.h"
#include "gdiplus/TGPGraphics.h"

#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QWindow>

#include <cmath>

using namespace Gdiplus;

ShapedWindow::ShapedWindow(const ProgramOptions& options, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
    , m_options(options)
    , m_onX11(QGuiApplication::platformName() == QLatin1String("xcb"))
{
    setWindowTitle(kFormCaption);
    if (!QApplication::windowIcon().isNull())
        setWindowIcon(QApplication::windowIcon());
    setAccessibleName(QStringLiteral("Bitmap region"));
    // The X11 shape cuts the window itself; elsewhere (Wayland) the surface has to be
    // transparent outside the shape for the window below to show there.
    if (!m_onX11)
        setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);

    for (const QKeySequence& keys : { QKeySequence(Qt::CTRL | Qt::Key_Q),
             QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape) })
        new QShortcut(keys, this, this, &QWidget::close);

    // The native window first: the shape is set on it, in its device pixels.
    winId();
    connect(windowHandle(), &QWindow::screenChanged, this, &ShapedWindow::applyShape);
    Reshape();
    if (const QScreen* screen = windowHandle()->screen())
        move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));

    // Saving the bitmap reshapes the window; saving the picture repaints it, which the
    // watch asks for itself.
    auto* watch = new PictureWatch(
        m_options.folder, { kPictureName, kBitmapName }, this, kPictureWatchTiming);
    connect(watch, &PictureWatch::RepaintAsked, this, &ShapedWindow::Reshape);
}

ShapedWindow::~ShapedWindow() = default;

void ShapedWindow::Reshape()
{
    ::Silhouette silhouette
        = buildSilhouette(picturePath(m_options.folder, kBitmapName), m_options.key);
    if (m_options.verbose)
        printLoadReport(messagePath(m_options.folder, kBitmapName), silhouette.report);
    const bool shaped = silhouette.built && silhouette.region->GetRegionScansCount() > 0;
    m_region = shaped ? std::move(silhouette.region) : nullptr;
    setFixedSize(shaped ? silhouette.size : kUnshapedSize);
    applyShape();
    if (isVisible())
        fixSizeHints();
    update();
    emit Reshaped();
}

void ShapedWindow::setVisible(bool visible)
{
    QWidget::setVisible(visible);
    if (visible)
        fixSizeHints();
}

QSize ShapedWindow::deviceSize() const
{
    const double scale = windowHandle() ? windowHandle()->devicePixelRatio() : 1.0;
    const auto edge = [scale](int v) { return int(std::floor(v * scale + 0.5)); };
    return QSize(edge(width()), edge(height()));
}

// Only a fractional scale needs it: at a whole one, Qt's own hints are exact.
void ShapedWindow::fixSizeHints()
{
    if (!m_onX11 || !windowHandle())
        return;
    const double scale = windowHandle()->devicePixelRatio();
    if (scale != std::floor(scale))
        setX11SizeHints(windowHandle(), deviceSize());
}

void ShapedWindow::applyShape()
{
    if (m_onX11) {
        const DeviceShape shape = m_region
            ? deviceShape(*m_region, windowHandle()->devicePixelRatio())
            : DeviceShape {};
        setX11Shape(windowHandle(), m_region ? &shape : nullptr);
        m_shapeRectangles = qsizetype(shape.rectangles.size());
        return;
    }
    // Qt's mask is in device-independent pixels; on Wayland it becomes the input region.
    m_mask = QRegion();
    if (m_region) {
        std::vector<QRect> rectangles;
        rectangles.reserve(m_region->GetRegionScansCount());
        m_region->forEachScan(TGPRegion::kWholePlane,
            [&](const TGPRect& r) { rectangles.emplace_back(r.X, r.Y, r.Width, r.Height); });
        m_mask.setRects(rectangles.data(), int(rectangles.size()));
    }
    if (m_mask.isEmpty())
        clearMask();
    else
        setMask(m_mask);
    m_shapeRectangles = 0;
}

void ShapedWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Transparent outside the shape where the surface is translucent; under the picture,
    // white, for a picture that does not load.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(rect(), Qt::transparent);
    if (!m_mask.isEmpty())
        painter.setClipRegion(m_mask);
    painter.fillRect(rect(), Qt::white);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    TGPGraphics graphics(&painter);
    const std::wstring path = picturePath(m_options.folder, kPictureName);
    TGPBitmap picture(path.c_str(), false);
    graphics.DrawImage(&picture, 0, 0, width(), height());
    if (m_options.verbose)
        printLoadReport(messagePath(m_options.folder, kPictureName), picture.loadReport());
}

// The move starts once the pointer has moved with the button held, not at the press: a
// window manager asked to move the window at a press that a quick click has released by
// the time it takes the pointer would move it until the next click.
void ShapedWindow::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    m_drag = Drag::Held;
    m_dragHold = event->globalPosition() - QPointF(pos());
}

void ShapedWindow::mouseMoveEvent(QMouseEvent* event)
{
    if (m_drag == Drag::Held && (event->buttons() & Qt::LeftButton)) {
        // The window manager moves the window when it can; with none, it moves itself.
        // On X11 the request is made here, with the pointer where the event has it: Qt's
        // own takes the window's position from QWindow, which under a reparenting window
        // manager a frameless window has as (0, 0), its place in the frame, and the
        // manager then moves the window by that much too.
        const bool managed = m_onX11
            ? startX11Move(windowHandle(),
                (event->globalPosition() * windowHandle()->devicePixelRatio()).toPoint())
            : windowHandle()->startSystemMove();
        m_drag = managed ? Drag::None : Drag::Self;
    }
    if (m_drag == Drag::Self)
        move((event->globalPosition() - m_dragHold).toPoint());
}

void ShapedWindow::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        m_drag = Drag::None;
}

void ShapedWindow::contextMenuEvent(QContextMenuEvent* event)
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("Close"), this, &QWidget::close);
    menu.exec(event->globalPos());
}

void ShapedWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    QApplication::quit();
}
