// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/ImagingStatus.h"

#include <cstdint>

namespace Imaging {

// What a picture file may ask of the program. Each limit is decided from the file's size
// or its header, before any pixel memory is allocated or the body is read; a file or image
// over a limit gives OutOfMemory, as the drawing API reports images it cannot hold. The
// limits bound the work of decoding as well as its result: the records a library steps
// through and the compressed data for each pixel. With them, any two files repaint in
// about a second of CPU and a few hundred MiB on our machines; the README gives the worst
// cost measured for each.

// The largest file read at all: a larger one is refused from its size, unread. Every file
// the other limits let through is smaller (a 16-megapixel 32-bit bitmap is 64 MiB).
inline constexpr std::int64_t kMaxFileBytes = std::int64_t(256) << 20;
// The most pixels an image may have to be decoded whole (for pixel access, or in a format
// that cannot be decoded reduced): 4096 x 4096. A bitmap of alternating pixels at this size
// (8 million runs) costs 0.27 to 0.31 s to decode and cut into a region (0.22 to 0.29 s
// on a quiet machine), and 245 MiB: the README's table of limits.
inline constexpr std::int64_t kMaxPixels = std::int64_t(1) << 24;
// The longest side of any image. Work per row adds up too: a bitmap one pixel wide and
// 33 million rows tall cost 1.9 s and 690 MiB, far more than its pixel count says.
inline constexpr std::int64_t kMaxSide = 65535;
// The most pixels a JPEG may declare when it is decoded reduced for drawing; its reduced
// size must still be within kMaxPixels, and the JPEG limits below bound its work.
inline constexpr std::int64_t kMaxReducedSourcePixels = std::int64_t(16384) * 16384;
// The working memory a decoder library may ask for besides the output pixels (JPEG
// coefficient buffers, PNG rows and chunks).
inline constexpr std::int64_t kMaxDecoderMemoryBytes = std::int64_t(256) << 20;

// The most scans a progressive JPEG may have (the usual progressions have 6 to 18).
inline constexpr int kMaxJpegScans = 64;
// The largest JPEG file decoded: Huffman decoding costs up to about 11 ms a MB here, so
// that the entropy data of any file within it decodes in about half a second.
inline constexpr std::int64_t kMaxJpegFileBytes = std::int64_t(48) << 20;
// A progressive (or other multi-scan) file decodes its data about twice as slowly a byte,
// through the coefficient buffers: 47 MiB of noise at 4096 x 4096 cost 1.1 s, so such a
// file may have half as many bytes.
inline constexpr std::int64_t kMaxJpegMultiScanFileBytes = std::int64_t(24) << 20;
// The blocks of 8 x 8 the scans of a JPEG may visit together: each scan visits every
// block of its components even when its data is empty, and the usual progressions visit
// 4 to 6 times the blocks a picture has. Scans of noisy data cost up to about 45 ns a
// block here. How much each block counts, by its scan, is below.
inline constexpr std::int64_t kMaxJpegScanBlocks = std::int64_t(1) << 23;
// Arithmetic coding decodes about 15 times slower a byte than Huffman coding (130 ms a
// MB here), and costs up to about 4 us a block even with no data left: an
// arithmetic-coded file may have kMaxJpegArithmeticFileBytes, and each of its blocks (even
// in a single scan) counts kJpegArithmeticBlockCost against kMaxJpegScanBlocks: 2^16
// blocks at most, a 4-megapixel grey or 2.8-megapixel 4:2:0 picture.
inline constexpr std::int64_t kMaxJpegArithmeticFileBytes = std::int64_t(2) << 20;
inline constexpr int kJpegArithmeticBlockCost = 128;
// The blocks of a single-scan (baseline) file count against kMaxJpegScanBlocks too, each
// kJpegSingleScanBlockCost, as the scan is decoded and transformed in one pass: a block
// of a few coefficients costs about 100 ns, so that a 16384 x 16384 CMYK file of 10
// coefficients a block (16.7 million blocks in 46 MiB) took 1.1 to 2.3 s even at 1/8, and
// one of 11584 x 11584 still 0.87 s. Grey fits up to 16384 x 16384, 4:2:0 up to
// 13377 x 13377, 4:4:4 up to 9459 x 9459 and CMYK up to 8192 x 8192.
inline constexpr int kJpegSingleScanBlockCost = 2;
// An AC refinement scan reads a correction bit for every coefficient of its band already
// set, at about 8 ns a bit: each block it visits counts 1, and 1 more for every
// kJpegRefinedCoefficientsPerBlock coefficients of its band (8 in all for 1 to 63), so
// that a 4:2:0 progressive photo of the usual 10 scans fits up to 30 megapixels.
inline constexpr int kJpegRefinedCoefficientsPerBlock = 8;
// The marker segments a JPEG may have, restart markers aside. libjpeg steps through each
// at about 13 ns however empty it is, and a repaint reads the header up to three times:
// 12 million empty comments in 47 MiB cost 0.48 s. Files have a few dozen (a 4 MiB
// colour profile takes 64); past this many the file is OutOfMemory.
inline constexpr std::int64_t kMaxJpegMarkers = std::int64_t(1) << 14;

// The bytes a PNG's rows may inflate to. Inflating and unfiltering cost up to 9 to 12 ns
// a byte here (16-bit rows filtered with Paeth), so this bounds time, not memory: an 8-bit
// RGBA image of 12.5 megapixels, or a 16-bit RGB one of 8, fits.
inline constexpr std::int64_t kMaxPngRowBytes = std::int64_t(48) << 20;
// The chunks a PNG may have up to the end of its image data. libpng steps through each at
// about 80 ns however short it is (22 million empty ones cost 1.9 s); encoders write a few
// dozen, an IDAT every 8 KiB to 1 MiB of data, or one a row when they flush each row: this
// many is four a row of the tallest image. Past it the file is OutOfMemory.
inline constexpr std::int64_t kMaxPngChunks = std::int64_t(1) << 18;
// The compressed image data (IDAT) a PNG may have for its rows: kPngCompressedPercent of
// the bytes its rows inflate to (filter bytes included), kPngCompressedBytesPerRow for
// each row and kPngFreeCompressedBytes besides. Deflate, even of noise in fixed codes,
// stays within 6 % over what it stands for, and a flush a row adds a few bytes; anything
// more could only be empty deflate blocks, which zlib steps through at about 8 ns each
// (215 million of them fit in 256 MiB). Past it the file is OutOfMemory.
inline constexpr std::int64_t kPngCompressedPercent = 110;
inline constexpr std::int64_t kPngCompressedBytesPerRow = 64;
inline constexpr std::int64_t kPngFreeCompressedBytes = 64 * 1024;
// The bytes a PNG's other chunks (text, profiles, metadata of any kind) may hold up to the
// end of its image: libpng passes over them unread, but the file is read into memory, and
// only with a bound on them is a file read no further than its image can reach. Profiles
// and metadata take a few MiB at the most. Past it the file is OutOfMemory.
inline constexpr std::int64_t kMaxPngMetadataBytes = std::int64_t(32) << 20;

// The most pixels a GIF's logical screen or its first frame may have. giflib decompresses
// at about 10 to 17 ns a pixel on our machine however small the file is (200 KB of one
// colour declares 16384 x 16384 and costs 3 s), so this bounds time rather than memory:
// 24 million pixels take 0.3 to 0.45 s of CPU.
inline constexpr std::int64_t kMaxGifPixels = kMaxPixels < 24'000'000 ? kMaxPixels : 24'000'000;
// The extension records and their sub-blocks a GIF may have before its first frame. giflib
// steps through each at about 40 ns however short it is (89 million empty ones cost 3.5 s);
// comments, loop counts and profiles take a few dozen, and this many hold 16 MiB of
// metadata in full sub-blocks. Over it the file is OutOfMemory.
inline constexpr int kMaxGifExtensionBlocks = 1 << 16;
// What the frame's compressed data may hold for its pixels. giflib clears its whole code
// table at each clear code, about 1 us, where a pixel costs 10 to 17 ns: encoders clear
// when the table is full (every 3,800 codes or so), and the plainest ones, writing a code
// per pixel, every 254 codes (126 with 7-bit colours); one clear per
// kGifPixelsPerClearCode pixels, and kGifFreeClearCodes besides, lets them through, and
// costs at most about what the pixels do. Encoders fill their
// sub-blocks (255 bytes, 170 codes or more), and one of 1 byte costs about what 40 pixels
// do: one per kGifPixelsPerSubBlock pixels, and kGifFreeSubBlocks besides. Data past either
// is read as the end of the frame's data (the rows before it are kept), so that no frame
// costs more than twice what its pixels do.
inline constexpr std::int64_t kGifPixelsPerClearCode = 128;
inline constexpr std::int64_t kGifFreeClearCodes = 4096;
inline constexpr std::int64_t kGifPixelsPerSubBlock = 16;
inline constexpr std::int64_t kGifFreeSubBlocks = 4096;
// And the bytes: a code of at most 12 bits for each pixel and each clear code allowed,
// the sub-blocks' own length bytes, and kGifFreeDataBytes besides (an end code, padding).
inline constexpr std::int64_t kGifFreeDataBytes = 4096;

// What one image of a file asks for, as its header declares it: an icon's every entry, a
// GIF's screen and its frame, the one image of the other formats.
struct ImageDemand
{
    std::int64_t width = 0;
    std::int64_t height = 0;
    // The most pixels this image may have: kMaxPixels, kMaxGifPixels for a GIF, or
    // kMaxReducedSourcePixels for a JPEG that may be decoded reduced.
    std::int64_t maxPixels = kMaxPixels;
    // The bytes of one PNG row as stored (its pixels packed, no filter byte): all its rows
    // together at most kMaxPngRowBytes.
    std::int64_t pngRowBytes = 0;
    // What the load report calls the pixel limit: a user told "over the limit on GIF frame
    // pixels" knows which of the file's images it was.
    const char* pixelsName = "pixels decoded whole";
};

// The one check of the limits above that every decoder applies to every image a file
// holds, before any pixel memory: Ok, or OutOfMemory when a side is over kMaxSide, the
// pixels over `maxPixels` or a PNG's rows over kMaxPngRowBytes; the limit it is over goes
// to the load report with the image's figure. The work limits of the JPEG and the file
// size are the decoders' and the snapshot's own.
Status checkImageLimits(const ImageDemand& demand);

} // namespace Imaging
