// SPDX-License-Identifier: MIT
#pragma once

#include "gdiplus/GdiplusTypes.h"
#include "gdiplus/LastStatus.h"

namespace Gdiplus {

// A brush of one ARGB colour.
class TGPSolidBrush : public LastStatus
{
public:
    explicit TGPSolidBrush(ARGB color);

    // InvalidParameter, and *color unchanged, when the brush was made before start-up (its
    // last status is then GdiplusNotInitialized) or color is null.
    Status GetColor(ARGB* color) const;

private:
    ARGB m_color = 0;
    bool m_valid = false;
};

} // namespace Gdiplus
