#include "TGPSolidBrush.h"

#include "GdiplusStartup.h"

namespace Gdiplus {

TGPSolidBrush::TGPSolidBrush(ARGB color)
    : m_color(color)
    , m_valid(GdiplusIsStarted())
{
    if (!m_valid)
        m_lastStatus = GdiplusNotInitialized;
}

Status TGPSolidBrush::GetColor(ARGB* color) const
{
    if (!m_valid || !color)
        return InvalidParameter;
    *color = m_color;
    return Ok;
}

Status TGPSolidBrush::GetLastStatus()
{
    const Status status = m_lastStatus;
    m_lastStatus = Ok;
    return status;
}

} // namespace Gdiplus
