// SPDX-License-Identifier: MIT
#include "imaging/ImageLimits.h"

namespace Imaging {

Status checkImageLimits(const ImageDemand& demand)
{
    if (demand.width > kMaxSide || demand.height > kMaxSide)
        return OutOfMemory;
    // Both sides are at most kMaxSide here, so the products fit.
    if (demand.width * demand.height > demand.maxPixels)
        return OutOfMemory;
    if (demand.pngRowBytes * demand.height > kMaxPngRowBytes)
        return OutOfMemory;
    return Ok;
}

} // namespace Imaging
