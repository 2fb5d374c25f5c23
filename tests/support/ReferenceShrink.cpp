// SPDX-License-Identifier: MIT
#include "ReferenceShrink.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// How much of source pixel j lies inside target pixel i's span, in source pixels.
double overlap(int i, int j, int source, int target)
{
    // Shrinking 5 pixels to 2, target pixel 0 spans 0 to 2.5: source pixel 2 gives 0.5, and pixel
    // 3 would give -0.5, which the outer max turns into 0.
    const double begin = double(i) * source / target;
    const double end = double(i + 1) * source / target;
    return std::max(0.0, std::min(end, double(j + 1)) - std::max(begin, double(j)));
}

} // namespace

QImage referenceShrink(const QImage& source, QSize size)
{
    const bool rgb = source.format() == QImage::Format_RGB32;
    const bool straight = source.format() == QImage::Format_ARGB32;
    QImage target(size, rgb ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied);
    const int sw = source.width();
    const int sh = source.height();
    for (int y = 0; y < size.height(); ++y) {
        const int y0 = int(std::floor(double(y) * sh / size.height()));
        // The last row is included and may lie just past the span: for 4 rows to 2, y = 0 gives
        // rows 0 to 2. Row 2 then weighs 0, so it does no harm, and the min keeps the bottom row
        // inside the source.
        const int y1 = std::min(sh - 1, int(std::ceil(double(y + 1) * sh / size.height())));
        for (int x = 0; x < size.width(); ++x) {
            const int x0 = int(std::floor(double(x) * sw / size.width()));
            const int x1 = std::min(sw - 1, int(std::ceil(double(x + 1) * sw / size.width())));
            double sum[4] = { 0, 0, 0, 0 };
            double area = 0;
            for (int j = y0; j <= y1; ++j) {
                const double wy = overlap(y, j, sh, size.height());
                // Pixels are read as 32-bit words, so the source must be in one of the 32-bit
                // formats.
                const auto* line = reinterpret_cast<const QRgb*>(source.constScanLine(j));
                for (int i = x0; i <= x1; ++i) {
                    const double w = wy * overlap(x, i, sw, size.width());
                    const QRgb p = line[i];
                    const double a = qAlpha(p);
                    // Straight colours are weighted by their alpha, so a fully transparent pixel
                    // adds area but no colour.
                    const double f = straight ? a / 255 : 1;
                    sum[0] += w * qRed(p) * f;
                    sum[1] += w * qGreen(p) * f;
                    sum[2] += w * qBlue(p) * f;
                    sum[3] += w * a;
                    area += w;
                }
            }
            // Rounding happens once, after all the weights are summed.
            auto channel = [&](int c) { return int(std::lround(sum[c] / area)); };
            target.setPixel(x, y, qRgba(channel(0), channel(1), channel(2), channel(3)));
        }
    }
    return target;
}
