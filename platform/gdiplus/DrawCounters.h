// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>
#include <optional>

namespace Gdiplus {

// The ways DrawImage takes a picture to the device, chosen once its pixels are had. The
// first two write straight into the painter's image; they need the picture to land
// wholly inside the image and inside the part being painted, on a raster painter that a
// fill could write through too. The others hand a picture to the painter.
enum class DrawRoute
{
    // An opaque picture still to be decoded (a JPEG), that shrinks and lands wholly in the
    // image: shrunk into its rows band by band while the decoder makes the rows it reads,
    // so that the shrink ends soon after the decode.
    ShrunkWhileDecoded,
    // An opaque (RGB32) picture already decoded, that shrinks and lands wholly in the
    // image: shrunk straight into its rows, with no copy in between.
    ShrunkInto,
    // A picture that shrinks and is of a format our shrink takes, but may not be written
    // straight: it lands partly outside the image or the clip, has an alpha channel, or
    // the painter cannot be written through. Shrunk to its device size, then drawn.
    ShrunkForPainter,
    // A picture that shrinks but is of a format our shrink does not take: scaled smoothly
    // by Qt to its device size, then drawn.
    ScaledByQt,
    // A picture that grows on either side: drawn as it is, the painter scaling it smoothly.
    ScaledByPainter,
};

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
    // The route of the last DrawImage that had its picture's pixels, also where memory
    // then ran out on the way; none before the first.
    std::optional<DrawRoute> lastRoute;
};

// The counts so far; `drawCounters() = {}` starts them again. Painters are used on one
// thread, the user interface's, so the counts need no atomics.
inline DrawCounters& drawCounters()
{
    static DrawCounters counters;
    return counters;
}

} // namespace Gdiplus
