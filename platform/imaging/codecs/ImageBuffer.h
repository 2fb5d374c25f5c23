// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QSize>

namespace Imaging {

// A new 32-bit image for a decoder to fill, counted in workCounters().pixelsAllocated: the
// one allocation path of every decoded image. Unlike QImage's own constructor, which warns
// when memory runs out, a failed allocation gives a null image, prints nothing and throws
// nothing. The pixels are zero (transparent black) when
// `zeroed`, undefined otherwise.
QImage newDecodedImage(QSize size, QImage::Format format, bool zeroed = false);

} // namespace Imaging
