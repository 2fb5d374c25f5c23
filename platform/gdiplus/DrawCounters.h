// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace Gdiplus {

// Which way the drawing calls went, so that tests can see a fast path taken by counting
// rather than timing: straight into the painter's image, or through the painter.
struct DrawCounters
{
    // Region rectangles written into the image's rows; a fill cut into bands counts the
    // two parts of a rectangle across a band edge.
    std::int64_t rectanglesWritten = 0;
    std::int64_t rectanglesToPainter = 0; // region rectangles handed to the painter
    std::int64_t imagesWritten = 0; // pictures shrunk straight into the image's rows
    std::int64_t imagesToPainter = 0; // pictures handed to the painter
};

// The counts so far; `drawCounters() = {}` starts them again. Painters are used on one
// thread, the user interface's, so the counts need no atomics.
inline DrawCounters& drawCounters()
{
    static DrawCounters counters;
    return counters;
}

} // namespace Gdiplus
