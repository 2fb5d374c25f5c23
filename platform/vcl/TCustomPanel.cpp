#include "TCustomPanel.h"

#include <QPainter>

TCustomPanel::TCustomPanel(TComponent* owner)
    : QWidget(nullptr)
    , TComponent(owner)
{
    resize(185, 41);
}

TCustomPanel::~TCustomPanel() = default;

void TCustomPanel::SetParent(QWidget* parent)
{
    setParent(parent);
    if (parent)
        show();
}

void TCustomPanel::SetLeft(int left)
{
    move(left, y());
}

void TCustomPanel::SetTop(int top)
{
    move(x(), top);
}

void TCustomPanel::SetWidth(int width)
{
    resize(width, height());
}

void TCustomPanel::SetHeight(int height)
{
    resize(width(), height);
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

void TCustomPanel::SetParentBackground(bool parentBackground)
{
    m_parentBackground = parentBackground;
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

void TCustomPanel::Paint()
{
    QPainter* painter = m_canvas.Handle();
    QRect client = rect();
    if (!m_parentBackground)
        painter->fillRect(client, ColorToQColor(m_color));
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

void TCustomPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    m_canvas.setPainter(&painter);
    Paint();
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
