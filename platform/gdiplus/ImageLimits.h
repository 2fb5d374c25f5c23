#pragma once

#include <cstdint>

namespace Gdiplus {

// What a picture file may ask of the program. A 100-megapixel photo and a 16384 x 16384
// bitmap of 32 bits per pixel (1 GiB of pixels, 1 GiB of file) both fit; a larger file is
// not read and a larger image is refused before any pixel memory is allocated. Both give
// OutOfMemory, as the drawing API reports images it cannot hold.
inline constexpr std::int64_t kMaxFileBytes = (std::int64_t(1) << 30) + (std::int64_t(1) << 20);
inline constexpr std::int64_t kMaxPixels = std::int64_t(16384) * 16384;

// Qt refuses, by default, to allocate more than 128 MiB for one image; our own limit
// replaces it so that a legitimate large picture is never cut short.
inline constexpr int kQtAllocationLimitMiB = int(kMaxPixels * 4 / (1 << 20)) + 64;

} // namespace Gdiplus
