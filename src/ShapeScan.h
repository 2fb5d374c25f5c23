// SPDX-License-Identifier: MIT
#pragma once

#include "KeyRule.h"
#include "gdiplus/TGPRegion.h"

#include <cstddef>

// The region builder's inner loop: every run of shape pixels in each row of `pixels`
// (32-bit, blue, green, red, alpha in memory), left to right and top to bottom, becomes one
// rectangle of height 1 united into `region`. A shape pixel is one whose red, green and
// blue differ from the key's; alpha is ignored. A union that fails leaves its rectangle
// out and the scan goes on. Returns the number of runs found (united or not).
std::size_t addShapeRuns(
    const Gdiplus::BitmapData& pixels, Gdiplus::ARGB key, Gdiplus::TGPRegion* region);

// The same under `rule`, with `key` the colour its source gave (the rule's source is not
// read here). A pixel is background when its red, green and blue are each within the
// rule's tolerance of the key's (when the rule compares colours), or when its alpha is
// below the rule's alphaBelow (when that is not 0); under invert the two swap. The
// default rule is exactly the form above.
std::size_t addShapeRuns(const Gdiplus::BitmapData& pixels, Gdiplus::ARGB key, const KeyRule& rule,
    Gdiplus::TGPRegion* region);
