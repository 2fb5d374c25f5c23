// SPDX-License-Identifier: MIT
#include "imaging/ImageLimits.h"

#include "imaging/LoadReport.h"

#include <algorithm>

namespace Imaging {

Status checkImageLimits(const ImageDemand& demand, LoadReport* report)
{
    if (overLimit(report, "longest side", std::max(demand.width, demand.height), kMaxSide))
        return OutOfMemory;
    // Both sides are at most kMaxSide here, so the products fit.
    if (overLimit(report, demand.pixelsName, demand.width * demand.height, demand.maxPixels))
        return OutOfMemory;
    if (overLimit(report, demand.rowBytesName, demand.rowBytes * demand.height, demand.maxRowBytes))
        return OutOfMemory;
    return Ok;
}

} // namespace Imaging
