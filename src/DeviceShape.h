// SPDX-License-Identifier: MIT
#pragma once

#include "gdiplus/TGPRegion.h"

#include <QRect>

#include <vector>

// A silhouette as a window system takes it: its rectangles in the device pixels of a
// window at `scale` device pixels per device-independent pixel, each edge where the
// drawing layer's fill puts it (the nearest device edge, halves up), so that the window's
// shape and what is painted inside it meet pixel for pixel at every scale.
struct DeviceShape
{
    std::vector<QRect> rectangles;
    // True when the rectangles are in y-x bands (rows top to bottom; in a row, the same top
    // and height, left to right, apart): so at every scale of 1 or more. Under 1, rows and
    // rectangles can round onto each other, and the order is only top to bottom.
    bool banded = true;
};

// The region's banded rectangles (TGPRegion::forEachScan), one each, mapped to device
// pixels. A rectangle that rounds to no device pixel (only at a scale under 1) is left
// out. An empty region, or a scale that is not finite and positive, gives no rectangle.
// Edges past what a window system's 16-bit coordinates hold are cut at 32767.
DeviceShape deviceShape(const Gdiplus::TGPRegion& region, double scale);
