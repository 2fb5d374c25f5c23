// SPDX-License-Identifier: MIT
#include "PanelHarness.h"

// Lays the panel out in a form 10 pixels wider and higher than asked, then renders it into an
// image on request, without showing a window.
PanelHarness::PanelHarness(QSize size, bool withParent)
{
    m_form.resize(size + QSize(10, 10));
    LayOutPanel(&m_panel, &m_form, m_form.width(), m_form.height());
    if (!withParent)
        m_panel.SetParent(nullptr);
}

QImage PanelHarness::paint(qreal ratio)
{
    QImage image(m_panel.size() * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);
    paint(&image);
    return image;
}

void PanelHarness::paint(QImage* store)
{
    m_panel.render(store);
}
