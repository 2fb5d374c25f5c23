// SPDX-License-Identifier: MIT
#include "gdiplus/TGPSolidBrush.h"

#include "gdiplus/GdiplusStartup.h"

namespace Gdiplus {

// Holds one colour and notes once, at construction, whether GDI+ has started; starting it later
// does not make an existing brush readable.
TGPSolidBrush::TGPSolidBrush(ARGB color)
    : m_color(color)
    , m_valid(GdiplusIsStarted())
{
    if (!m_valid)
        setStatus(GdiplusNotInitialized);
}

Status TGPSolidBrush::GetColor(ARGB* color) const
{
    if (!m_valid || !color)
        return InvalidParameter;
    *color = m_color;
    return Ok;
}

} // namespace Gdiplus
