// SPDX-License-Identifier: MIT
#pragma once

#include "Unit1.h"

#include <QImage>
#include <QSize>
#include <QWidget>

// A region panel of the given size, laid out by the main window's own LayOutPanel inside a
// parent 5 pixels larger on each side (or taken out of it again), painted off-screen from
// the picture folder (the current folder unless one is set).
class PanelHarness
{
public:
    explicit PanelHarness(QSize size, bool withParent = true);

    // At `ratio` device pixels a panel pixel, as on a scaled screen: the image is the
    // panel's size times the ratio, in device pixels.
    QImage paint(qreal ratio = 1);
    // Into `store`, as a window repaints into the image Qt keeps for it: whatever it held is
    // painted over.
    void paint(QImage* store);
    TMyPanel& panel() { return m_panel; }

private:
    QWidget m_form;
    TMyPanel m_panel { nullptr };
};
