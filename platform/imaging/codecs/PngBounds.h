// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/ImageLimits.h"

#include <cstdint>

namespace Imaging {

// What a PNG may ask of the decoder besides the shared limits (ImageLimits.h): the bytes
// its rows inflate to, its chunks, its compressed data and its metadata, each decided
// before libpng does the work.
// The worst files for each bound are written by tools/worst_files; the README gives
// what each costs.

// The bytes a PNG's rows may inflate to. Inflating and unfiltering cost the same for
// every byte (the most with 16-bit rows filtered with Paeth), so this bounds time, not
// memory: an 8-bit RGBA image of 12.5 megapixels, or a 16-bit RGB one of 8, fits.
inline constexpr std::int64_t kMaxPngRowBytes = std::int64_t(48) << 20;
// The chunks a PNG may have up to the end of its image data. libpng steps through each
// however short it is; encoders write a few dozen, an IDAT every 8 KiB to 1 MiB of data,
// or one a row when they flush each row: this many is four a row of the tallest image.
// Past it the file is OutOfMemory.
inline constexpr std::int64_t kMaxPngChunks = std::int64_t(1) << 18;
// The compressed image data (IDAT) a PNG may have for its rows: kPngCompressedPercent of
// the bytes its rows inflate to (filter bytes included), kPngCompressedBytesPerRow for
// each row and kPngFreeCompressedBytes besides. Deflate, even of noise in fixed codes,
// stays within 6 % over what it stands for, and a flush a row adds a few bytes; anything
// more could only be empty deflate blocks, which zlib steps through one by one (215
// million of them fit in 256 MiB). Past it the file is OutOfMemory.
inline constexpr std::int64_t kPngCompressedPercent = 110;
inline constexpr std::int64_t kPngCompressedBytesPerRow = 64;
inline constexpr std::int64_t kPngFreeCompressedBytes = 64 * 1024;
// The bytes a PNG's other chunks (text, profiles, metadata of any kind) may hold up to the
// end of its image: libpng passes over them unread, but the file is read into memory, and
// only with a bound on them is a file read no further than its image can reach. Profiles
// and metadata take a few MiB at the most. Past it the file is OutOfMemory.
inline constexpr std::int64_t kMaxPngMetadataBytes = std::int64_t(32) << 20;

} // namespace Imaging
