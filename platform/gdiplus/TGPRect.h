// SPDX-License-Identifier: MIT
#pragma once

#include "gdiplus/GdiplusTypes.h"

namespace Gdiplus {

// An integer rectangle: X and Y of its top-left pixel, and its size in pixels.
struct TGPRect
{
    INT X = 0;
    INT Y = 0;
    INT Width = 0;
    INT Height = 0;

    friend bool operator==(const TGPRect&, const TGPRect&) = default;
};

} // namespace Gdiplus
