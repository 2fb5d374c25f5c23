// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/ImageLimits.h"

#include <cstdint>

namespace Imaging {

// What a JPEG may ask of the decoder besides the shared limits (ImageLimits.h): the work
// of its entropy data, its scans and its markers, each decided before the work is done.
// The worst files for each bound are written by tools/worst_files; the README gives
// what each costs.

// The most pixels a JPEG may declare when it is decoded reduced for drawing; its reduced
// size must still be within kMaxPixels, and the bounds below bound its work.
inline constexpr std::int64_t kMaxReducedSourcePixels = std::int64_t(16384) * 16384;
// The most scans a progressive JPEG may have (the usual progressions have 6 to 18).
inline constexpr int kMaxJpegScans = 64;
// The largest JPEG file decoded: Huffman decoding costs about the same for every byte of
// entropy data, so that this bounds the time of any file's data (and kMaxJpegCoefficients
// below that of a file of many blocks).
inline constexpr std::int64_t kMaxJpegFileBytes = std::int64_t(48) << 20;
// A progressive (or other multi-scan) file decodes its data about twice as slowly a byte,
// through the coefficient buffers, so such a file may have half as many bytes.
inline constexpr std::int64_t kMaxJpegMultiScanFileBytes = std::int64_t(24) << 20;
// The blocks of 8 x 8 the scans of a JPEG may visit together: each scan visits every
// block of its components even when its data is empty, and the usual progressions visit
// 4 to 6 times the blocks a picture has. How much each block counts, by its scan, is below.
inline constexpr std::int64_t kMaxJpegScanBlocks = std::int64_t(1) << 23;
// Arithmetic coding decodes about 15 times slower a byte than Huffman coding, and costs
// far more a block than Huffman coding even with no data left: an arithmetic-coded file
// may have kMaxJpegArithmeticFileBytes, and each of its blocks (even in a single scan)
// counts kJpegArithmeticBlockCost against kMaxJpegScanBlocks: 2^16 blocks at most, a
// 4-megapixel grey or 2.8-megapixel 4:2:0 picture.
inline constexpr std::int64_t kMaxJpegArithmeticFileBytes = std::int64_t(2) << 20;
inline constexpr int kJpegArithmeticBlockCost = 128;
// The blocks of a single-scan (baseline) file count against kMaxJpegScanBlocks too, each
// kJpegSingleScanBlockCost, as the scan is decoded and transformed in one pass, and a
// block of a few coefficients costs about twice what a progressive scan's visit does, even
// at 1/8. Grey fits up to 16384 x 16384, 4:2:0 up to 13376 x 13376, 4:4:4 up to
// 9456 x 9456 and CMYK up to 8192 x 8192.
inline constexpr int kJpegSingleScanBlockCost = 2;
// The AC coefficients a JPEG's data can hold, which its decode reads one by one: a block
// holds at most kJpegMaxCoefficientsPerBlock, and each takes at least 2 bits of entropy
// data (a Huffman code of 1 bit and a bit of magnitude), so that a file of b blocks and
// n bytes holds at most min(63 b, 4 n). Many blocks alone, or many bytes alone, are cheap
// (a large file of few blocks spends its bytes on large coefficients, not on more of
// them); both at once, a 16384 x 12344 grey file of 50 coefficients a block in 45 MiB
// cost 1.1 s of CPU in a 4K window, and 1.4 s beside the tallest bitmap. Past this many
// the file is OutOfMemory: up to 1,597,830 blocks (a 68-megapixel 4:2:0 or 102-megapixel
// grey picture) any file within kMaxJpegFileBytes fits, and with more blocks a file of up
// to 24 MiB (2 bits a pixel of a 100-megapixel 4:2:0 photo). A multi-scan file, within
// kMaxJpegMultiScanFileBytes, always fits.
inline constexpr std::int64_t kMaxJpegCoefficients = std::int64_t(96) << 20;
inline constexpr int kJpegMaxCoefficientsPerBlock = 63;
inline constexpr int kJpegMaxCoefficientsPerByte = 4;
// An AC refinement scan reads a correction bit for every coefficient of its band already
// set: each block it visits counts 1, and 1 more for every
// kJpegRefinedCoefficientsPerBlock coefficients of its band (8 in all for 1 to 63), so
// that a 4:2:0 progressive photo of the usual 10 scans fits up to 30 megapixels.
inline constexpr int kJpegRefinedCoefficientsPerBlock = 8;
// The marker segments a JPEG may have, restart markers aside. libjpeg steps through each
// however empty it is, and a repaint reads the header up to three times. Files have a few
// dozen (a 4 MiB colour profile takes 64); past this many the file is OutOfMemory.
inline constexpr std::int64_t kMaxJpegMarkers = std::int64_t(1) << 14;
// The bytes of table segments (DQT, DHT, DAC) a JPEG may have together, each parsed by
// every decompressor made on the file: a scan uses at most 4 quantisation and 8 Huffman
// tables (about 2.3 KiB), so this lets every table be defined again before each of
// kMaxJpegScans scans several times over. Past it the file is OutOfMemory.
inline constexpr std::int64_t kMaxJpegTableBytes = std::int64_t(1) << 20;

} // namespace Imaging
