// SPDX-License-Identifier: MIT
#pragma once

#include "gdiplus/GdiplusTypes.h"

// The surface a control paints on. Its Handle is the painter that is active while the
// control paints, and null at any other time.
class TCanvas
{
public:
    Gdiplus::HDC Handle() const { return m_painter; }

    void setPainter(QPainter* painter) { m_painter = painter; }

private:
    QPainter* m_painter = nullptr;
};
