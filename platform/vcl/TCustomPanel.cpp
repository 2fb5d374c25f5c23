// SPDX-License-Identifier: MIT
#include "vcl/TCustomPanel.h"

#include "gdiplus/TGPGraphics.h"
#include "gdiplus/TGPSolidBrush.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <exception>
#include <utility>

namespace {

// A panel is a pane to a screen reader, with the name and description its program gives it.
QAccessibleInterface* accessiblePanel(const QString& className, QObject* object)
{
    if (className != QLatin1String("TCustomPanel") || !qobject_cast<TCustomPanel*>(object))
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Pane);
}

} // namespace

TCustomPanel::TCustomPanel(TComponent* owner)
    : QWidget(nullptr)
    , TComponent(owner)
{
    static const bool accessiblePanelsInstalled
        = (QAccessible::installFactory(accessiblePanel), true);
    Q_UNUSED(accessiblePanelsInstalled);
    resize(185, 41);
}

TCustomPanel::~TCustomPanel() = default;

void TCustomPanel::SetParent(QWidget* parent)
{
    if (parentWidget())
        parentWidget()->removeEventFilter(this);
    setParent(parent);
    if (parent) {
        parent->installEventFilter(this);
        recordAnchorDistances();
        show();
    }
}

void TCustomPanel::SetLeft(int left)
{
    move(left, y());
    recordAnchorDistances();
}

void TCustomPanel::SetTop(int top)
{
    move(x(), top);
    recordAnchorDistances();
}

void TCustomPanel::SetWidth(int width)
{
    resize(width, height());
    recordAnchorDistances();
}

void TCustomPanel::SetHeight(int height)
{
    resize(width(), height);
    recordAnchorDistances();
}

void TCustomPanel::SetAnchors(TAnchors anchors)
{
    m_anchors = anchors;
    recordAnchorDistances();
}

// The distances are taken whenever the panel's own code places it, and kept while the
// parent's resizing moves it, so a parent shrunk to nothing and grown again gives the
// panel back its margins.
void TCustomPanel::recordAnchorDistances()
{
    if (const QWidget* parent = parentWidget()) {
        m_rightDistance = parent->width() - (x() + width());
        m_bottomDistance = parent->height() - (y() + height());
    }
}

void TCustomPanel::followParent()
{
    const QWidget* parent = parentWidget();
    QRect placed = geometry();
    if (m_anchors.testFlag(akRight)) {
        const int right = parent->width() - m_rightDistance;
        if (m_anchors.testFlag(akLeft))
            placed.setWidth(std::max(0, right - placed.x()));
        else
            placed.moveLeft(right - placed.width());
    }
    if (m_anchors.testFlag(akBottom)) {
        const int bottom = parent->height() - m_bottomDistance;
        if (m_anchors.testFlag(akTop))
            placed.setHeight(std::max(0, bottom - placed.y()));
        else
            placed.moveTop(bottom - placed.height());
    }
    setGeometry(placed);
}

bool TCustomPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        followParent();
    if (watched == m_exposedWindow && event->type() == QEvent::Resize)
        m_shownArea &= QRect(QPoint(), static_cast<QResizeEvent*>(event)->size());
    // Qt 6 keeps the exposed region only for compatibility; it is what tells the part a
    // resize added from an uncovering.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    if (watched == m_exposedWindow && event->type() == QEvent::Expose)
        exposed(static_cast<QExposeEvent*>(event)->region());
    QT_WARNING_POP
    return QWidget::eventFilter(watched, event);
}

// X reports a mapping twice: Qt's own expose when the window is mapped, then the server's
// (at once without a window manager, later with one). The first show paints anyway, and
// its second expose then has nothing to add; a window mapped again shows the backing
// store's old picture at the first and is painted anew at the second. A resize paints all
// of the panel at once, and its exposes follow: Qt's own of the whole window when it
// shrinks, with the resize (X exposes nothing then), and the server's of the part it
// grew by. Neither uncovers anything, and neither paints again. A Wayland compositor
// keeps what the window showed, so nothing is uncovered there once it is mapped: its
// other exposes come with a new state (activated, maximised) and show the same picture.
// Every other expose (uncovering) paints anew. Marked dirty before the window handles
// the expose, so that the same expose paints the panel: one paint a resize or an
// uncovering, none while off screen.
void TCustomPanel::exposed(const QRegion& region)
{
    const bool wasExposed = m_windowExposed;
    m_windowExposed = m_exposedWindow->isExposed();
    const QRect whole(QPoint(), m_exposedWindow->size());
    if (!m_windowExposed || !wasExposed) {
        // All of it has shown a picture, which a mapping shows again.
        m_shownArea = whole;
        if (m_windowExposed) {
            m_mapExposePending = true;
            m_paintedSinceMap = false;
        }
        return;
    }
    if (!uncovers(region)) {
        m_shownArea += region & whole;
        return;
    }
    const bool mapExposed = std::exchange(m_mapExposePending, false);
    if (mapExposed && m_paintedSinceMap)
        return;
    // What the window shows was painted from the files as they are now, and this expose
    // was already on its way. The server's expose of what a resize added may still
    // follow, so that part stays as not shown.
    if (m_paintedJustNow)
        return;
    if (!mapExposed && QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    m_shownArea += region & whole;
    update();
}

// Whether an expose of `region` shows again what the window showed before, rather than
// only what a resize added. The expose is in the window's own pixels, rounded outwards
// from the device pixels the server exposed, and the window's size is rounded to the
// nearest: on a scaled screen the expose of an area a resize added can reach one pixel
// into the area the window had, which then does not count.
// FIXME: an area a resize added while another window covered it has never been exposed;
// the first uncovering of that area alone shows the resize's paint, not the files now.
bool TCustomPanel::uncovers(const QRegion& region) const
{
    QRegion shown = m_shownArea;
    if (m_exposedWindow->devicePixelRatio() != 1.0)
        shown &= shown.translated(-1, 0) & shown.translated(0, -1);
    return region.intersects(shown);
}

void TCustomPanel::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    watchExposures();
}

// Qt answers an expose from the window's backing store, with what was painted last; the
// panel's picture comes from outside (files that may have changed meanwhile), so it is
// painted again instead, as the form library's platform paints an uncovered window. The
// top-level window exists once the panel is shown.
void TCustomPanel::watchExposures()
{
    QWindow* handle = window()->windowHandle();
    if (handle == m_exposedWindow)
        return;
    if (m_exposedWindow)
        m_exposedWindow->removeEventFilter(this);
    m_exposedWindow = handle;
    if (handle)
        handle->installEventFilter(this);
}

void TCustomPanel::SetColor(TColor color)
{
    m_color = color;
    update();
}

void TCustomPanel::SetBevelOuter(TBevelCut bevel)
{
    m_bevelOuter = bevel;
    update();
}

// A panel with a background of its own fills all of itself with its colour, which is
// opaque, before anything else: Qt need not paint the form's background beneath it first,
// a fill of the panel's whole size at every repaint. One that shows its parent's
// background paints over it.
void TCustomPanel::SetParentBackground(bool parentBackground)
{
    m_parentBackground = parentBackground;
    setAttribute(Qt::WA_OpaquePaintEvent, !parentBackground);
    update();
}

// Qt composes every paint of a widget in the window's off-screen backing store and shows
// it in one piece, which is what double buffering buys on the form library's platform;
// the setting is kept so that the panel reads back what it was given.
void TCustomPanel::SetDoubleBuffered(bool doubleBuffered)
{
    m_doubleBuffered = doubleBuffered;
}

void TCustomPanel::SetCaption(const QString& caption)
{
    m_caption = caption;
    update();
}

// The panel's colour is opaque: through the drawing layer, where it is started, it goes
// straight into the painter's image, in bands on the pool for a large panel; through the
// painter otherwise. The pixels are the same.
void TCustomPanel::fillBackground(QPainter* painter, const QRect& client) const
{
    const QColor colour = ColorToQColor(m_color);
    Gdiplus::TGPGraphics graphics(painter);
    const Gdiplus::TGPSolidBrush brush(colour.rgba());
    if (graphics.FillRectangle(&brush, client.x(), client.y(), client.width(), client.height())
        != Gdiplus::Ok)
        painter->fillRect(client, colour);
}

void TCustomPanel::Paint()
{
    QPainter* painter = m_canvas.Handle();
    QRect client = rect();
    if (!m_parentBackground)
        fillBackground(painter, client);
    if (m_bevelOuter == bvRaised || m_bevelOuter == bvLowered) {
        const bool raised = m_bevelOuter == bvRaised;
        const QColor topLeft = ColorToQColor(raised ? clBtnHighlight : clBtnShadow);
        const QColor bottomRight = ColorToQColor(raised ? clBtnShadow : clBtnHighlight);
        painter->fillRect(QRect(client.left(), client.top(), client.width(), 1), topLeft);
        painter->fillRect(QRect(client.left(), client.top(), 1, client.height()), topLeft);
        painter->fillRect(QRect(client.left(), client.bottom(), client.width(), 1), bottomRight);
        painter->fillRect(QRect(client.right(), client.top(), 1, client.height()), bottomRight);
        client.adjust(1, 1, -1, -1);
    }
    if (!m_caption.isEmpty()) {
        painter->setPen(ColorToQColor(clWindowText));
        painter->drawText(client, Qt::AlignCenter, m_caption);
    }
}

void TCustomPanel::paintEvent(QPaintEvent* event)
{
    m_paintedSinceMap = true;
    // Until the event loop has handled what the window system had sent with the event that
    // caused this paint: Qt sends a resize and its own expose together.
    if (event->rect().contains(rect()) && !m_paintedJustNow) {
        m_paintedJustNow = true;
        QMetaObject::invokeMethod(
            this, [this] { m_paintedJustNow = false; }, Qt::QueuedConnection);
    }
    QPainter painter(this);
    m_canvas.setPainter(&painter);
    // An exception must not reach Qt's event loop, which cannot carry one. The drawing
    // layer turns running out of memory into statuses; this is the last guard, and that
    // paint then shows what was drawn before.
    try {
        Paint();
    } catch (const std::exception&) {
    }
    m_canvas.setPainter(nullptr);
}

// Everything the panel draws depends on its size, so any move or resize repaints all of it.
void TCustomPanel::resizeEvent(QResizeEvent*)
{
    update();
}

void TCustomPanel::moveEvent(QMoveEvent*)
{
    update();
}
