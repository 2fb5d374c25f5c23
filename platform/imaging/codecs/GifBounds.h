// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/ImageLimits.h"

#include <cstdint>

namespace Imaging {

// What a GIF may ask of the decoder besides the shared limits (ImageLimits.h): its pixels,
// the records before its first frame and the compressed data of that frame.
// The worst files for each bound are written by tools/worst_files; the README gives
// what each costs.

// The most pixels a GIF's logical screen or its first frame may have. giflib decompresses
// every pixel at about the same cost however small the file is (200 KB of one colour
// declares 16384 x 16384), so this bounds time rather than memory.
inline constexpr std::int64_t kMaxGifPixels = kMaxPixels < 24'000'000 ? kMaxPixels : 24'000'000;
// The extension records and their sub-blocks a GIF may have before its first frame. giflib
// steps through each however short it is; comments, loop counts and profiles take a few
// dozen, and this many hold 16 MiB of metadata in full sub-blocks. Over it the file is
// OutOfMemory.
inline constexpr int kMaxGifExtensionBlocks = 1 << 16;
// What the frame's compressed data may hold for its pixels. giflib clears its whole code
// table at each clear code, which costs what some 60 to 100 pixels do: encoders clear
// when the table is full (every 3,800 codes or so), and the plainest ones, writing a code
// per pixel, every 254 codes (126 with 7-bit colours); one clear per
// kGifPixelsPerClearCode pixels, and kGifFreeClearCodes besides, lets them through, and
// costs at most about what the pixels do. Encoders fill their sub-blocks (255 bytes, 170
// codes or more), and one of 1 byte costs about what 40 pixels do: one per
// kGifPixelsPerSubBlock pixels, and kGifFreeSubBlocks besides. Data past either is read as
// the end of the frame's data (the rows before it are kept), so that no frame costs more
// than twice what its pixels do.
inline constexpr std::int64_t kGifPixelsPerClearCode = 128;
inline constexpr std::int64_t kGifFreeClearCodes = 4096;
inline constexpr std::int64_t kGifPixelsPerSubBlock = 16;
inline constexpr std::int64_t kGifFreeSubBlocks = 4096;
// And the bytes: a code of at most 12 bits for each pixel and each clear code allowed,
// the sub-blocks' own length bytes, and kGifFreeDataBytes besides (an end code, padding).
inline constexpr std::int64_t kGifFreeDataBytes = 4096;

} // namespace Imaging
