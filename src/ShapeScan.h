// SPDX-License-Identifier: MIT
#pragma once

#include "gdiplus/TGPRegion.h"

// The region builder's inner loop: every run of shape pixels in each row of `pixels`
// (32-bit, blue, green, red, alpha in memory), left to right and top to bottom, becomes one
// rectangle of height 1 united into `region`. A shape pixel is one whose red, green and
// blue differ from the key's; alpha is ignored. A union that fails leaves its rectangle
// out and the scan goes on.
void addShapeRuns(const Gdiplus::BitmapData& pixels, Gdiplus::ARGB key, Gdiplus::TGPRegion* region);
