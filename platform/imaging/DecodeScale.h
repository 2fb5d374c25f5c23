// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/Recognition.h"

#include <QSize>

namespace Imaging {

// The scale, in eighths (1, 2, 4 or 8), an image is decoded at to be drawn into a
// `target`-sized rectangle (device pixels): for a JPEG, the smallest power of two that
// still covers the target, or, where that is over kMaxPixels, the largest within it (to
// be stretched); 8 (a full decode) for every other format, and for a JPEG no reduction
// covers. The one place the decode scale is chosen.
int drawScaleEighths(const EncodedImage& image, QSize target);

} // namespace Imaging
