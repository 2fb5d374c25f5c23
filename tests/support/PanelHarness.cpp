// SPDX-License-Identifier: MIT
#include "PanelHarness.h"

PanelHarness::PanelHarness(QSize size, bool withParent)
{
    m_form.resize(size + QSize(10, 10));
    if (withParent)
        m_panel.SetParent(&m_form);
    m_panel.SetLeft(5);
    m_panel.SetTop(5);
    m_panel.SetWidth(size.width());
    m_panel.SetHeight(size.height());
    m_panel.SetColor(clWhite);
    m_panel.SetBevelOuter(bvNone);
    m_panel.SetParentBackground(false);
    m_panel.SetDoubleBuffered(true);
}

QImage PanelHarness::paint(qreal ratio)
{
    QImage image(m_panel.size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);
    m_panel.render(&image);
    return image;
}
