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
// (`image-region-bench --scale-table`: the bench's 4000 x 3000 photo, median ms, a
// 15-core EPYC VM; "-" where N/8 does not cover the panel):
//
//   panel       1/8   2/8   3/8   4/8   5/8   6/8   7/8   8/8
//   202x165    31.4  36.9  46.0  41.5  67.3  78.3   105  58.6
//   640x480       -  37.9  48.8  44.5  73.2  84.1   101  61.7
//   1280x720      -     -  51.7  50.4  90.5   107   129  69.6
//   1920x1080     -     -     -  55.2  88.9  94.0   121  72.1
//   2560x1440     -     -     -     -     -  96.0   126  76.7
//   3840x2160     -     -     -     -     -     -     -  85.3
//
// At every size the smallest covering power of two is the cheapest, so that is the rule.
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
