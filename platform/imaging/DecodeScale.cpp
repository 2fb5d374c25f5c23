// SPDX-License-Identifier: MIT
#include "imaging/DecodeScale.h"

#include "imaging/ImageLimits.h"

namespace Imaging {

namespace {

bool withinPixels(QSize size)
{
    return std::int64_t(size.width()) * size.height() <= kMaxPixels;
}

} // namespace

// libjpeg-turbo decodes at any N/8, but only 1/8, 2/8, 4/8 and 8/8 take its fast paths
// (the reduced inverse transforms that skip coefficients); the scales between them do the
// full-size work and then some. Measured as decode plus our shrink to the panel
// (`image-region-bench --scale-table`, whose figures BENCHMARKS.md gives), the smallest
// covering power of two is the cheapest at every panel size, so that is the rule.
// Where that scale is over kMaxPixels (a 16384 x 16384 JPEG in an 8000 x 8000 window
// needs 4/8, 67 megapixels), the largest power of two within it is taken instead, and
// the drawing stretches it: a little soft, rather than not drawn at all.
int drawScaleEighths(const EncodedImage& image, QSize target)
{
    if (!canDecodeScaled(image))
        return 8;
    int eighths = 1;
    while (eighths < 8) {
        const QSize reduced = scaledSize(image, eighths);
        if (reduced.width() >= target.width() && reduced.height() >= target.height())
            break;
        eighths *= 2;
    }
    while (eighths > 1 && !withinPixels(scaledSize(image, eighths)))
        eighths /= 2;
    return eighths;
}

} // namespace Imaging
