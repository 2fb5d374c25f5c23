// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/ImagingStatus.h"

#include <cstdint>

namespace Imaging {

struct LoadReport;

// What a picture file may ask of the program. Each limit is decided from the file's size
// or its header, before any pixel memory is allocated or the body is read; a file or image
// over a limit gives OutOfMemory, as the drawing API reports images it cannot hold. The
// limits bound the work of decoding as well as its result. These are the limits every
// format shares; what bounds a format's own work (the records a library steps through,
// the compressed data for each pixel) lives beside its decoder, in codecs/XxxBounds.h.
// The README gives the worst cost measured for each.

// The largest file read at all: a larger one is refused from its size, unread. Every file
// the other limits let through is smaller (a 16-megapixel 32-bit bitmap is 64 MiB).
inline constexpr std::int64_t kMaxFileBytes = std::int64_t(256) << 20;
// The most pixels an image may have to be decoded whole (for pixel access, or in a format
// that cannot be decoded reduced): 4096 x 4096. The README's table of limits gives what a
// bitmap of alternating pixels at this size (8 million runs) costs to decode and cut into
// a region.
inline constexpr std::int64_t kMaxPixels = std::int64_t(1) << 24;
// The longest side of any image. Work per row adds up too: a bitmap one pixel wide and
// 33 million rows tall costs far more than its pixel count says.
inline constexpr std::int64_t kMaxSide = 65535;
// The working memory a decoder library may ask for besides the output pixels (JPEG
// coefficient buffers, PNG rows and chunks).
inline constexpr std::int64_t kMaxDecoderMemoryBytes = std::int64_t(256) << 20;

// What one image of a file asks for, as its header declares it: an icon's every entry, a
// GIF's screen and its frame, the one image of the other formats.
struct ImageDemand
{
    std::int64_t width = 0;
    std::int64_t height = 0;
    // The most pixels this image may have: kMaxPixels, or a format's own bound
    // (kMaxGifPixels for a GIF, kMaxReducedSourcePixels for a JPEG that may be decoded
    // reduced).
    std::int64_t maxPixels = kMaxPixels;
    // What the load report calls the pixel limit: a user told "over the limit on GIF frame
    // pixels" knows which of the file's images it was.
    const char* pixelsName = "pixels decoded whole";
    // The bytes of one row as stored, where the format bounds its rows together
    // (kMaxPngRowBytes): all rows at most `maxRowBytes`, named `rowBytesName`. 0 where
    // it does not.
    std::int64_t rowBytes = 0;
    std::int64_t maxRowBytes = 0;
    const char* rowBytesName = "";
};

// The one check of the limits above that every decoder applies to every image a file
// holds, before any pixel memory: Ok, or OutOfMemory when a side is over kMaxSide, the
// pixels over `maxPixels` or the rows over `maxRowBytes`; the limit it is over goes to
// `report` (LoadReport.h) with the image's figure. The formats' work bounds and the file size are
// the decoders' and the snapshot's own.
Status checkImageLimits(const ImageDemand& demand, LoadReport* report);

} // namespace Imaging
