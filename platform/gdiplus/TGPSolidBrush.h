#pragma once

#include "GdiplusTypes.h"

namespace Gdiplus {

// A brush of one ARGB colour.
class TGPSolidBrush
{
public:
    explicit TGPSolidBrush(ARGB color);

    // Fails with GdiplusNotInitialized when the brush was made before start-up.
    Status GetColor(ARGB* color) const;
    Status GetLastStatus();

private:
    ARGB m_color = 0;
    Status m_lastStatus = Ok;
    bool m_valid = false;
};

} // namespace Gdiplus
