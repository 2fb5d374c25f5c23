// SPDX-License-Identifier: MIT
#include "DeviceShape.h"

#include <algorithm>
#include <cmath>

DeviceShape deviceShape(const Gdiplus::TGPRegion& region, double scale)
{
    DeviceShape shape;
    if (!std::isfinite(scale) || scale <= 0)
        return shape;
    shape.banded = scale >= 1;
    shape.rectangles.reserve(region.GetRegionScansCount());
    // The same rounding as the fill's DirectTarget::mapX: an edge at v lands on the device
    // edge nearest to v * scale, a half going up. X11 coordinates are 16-bit.
    const auto edge = [scale](double v) {
        return int(std::clamp(std::floor(v * scale + 0.5), -32768.0, 32767.0));
    };
    region.forEachScan(Gdiplus::TGPRegion::kWholePlane, [&](const Gdiplus::TGPRect& r) {
        const int x1 = edge(r.X);
        const int x2 = edge(double(r.X) + r.Width);
        const int y1 = edge(r.Y);
        const int y2 = edge(double(r.Y) + r.Height);
        if (x1 < x2 && y1 < y2)
            shape.rectangles.emplace_back(QPoint(x1, y1), QPoint(x2 - 1, y2 - 1));
    });
    return shape;
}
