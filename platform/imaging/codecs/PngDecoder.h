// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/ImagingStatus.h"
#include "imaging/codecs/ImageHeader.h"
#include "imaging/codecs/PngBounds.h"

#include <QByteArray>
#include <QImage>

namespace Imaging {

struct LoadReport;

// PNG through libpng, under our limits and silent. Every bit depth (1, 2, 4, 8, 16) of
// every colour type (grey, grey with alpha, truecolour, truecolour with alpha, palette) is
// read, with or without Adam7 interlacing:
// - the result is Format_ARGB32 when the colour type has alpha or a tRNS chunk is present
//   (a palette's alpha, or the one transparent grey or colour), Format_RGB32 otherwise;
// - 16-bit samples are rounded to 8 bits (v * 255 / 65535, to nearest), as Qt's reader did
//   by going through 16-bit pixels; grey of 1, 2 or 4 bits is scaled to the full range;
// - a palette index past the palette is opaque black (libpng's choice);
// - no gamma, colour profile or any other ancillary chunk is honoured: text, profiles and
//   unknown chunks are passed over without being stored or inflated; a tRNS chunk with a
//   CRC error is dropped, as if absent;
// - a file cut off before the last row, a CRC error in IHDR, PLTE or IDAT, and image data
//   that does not inflate are UnknownImageFormat; nothing after the last row is read
//   (neither compressed data, which is not inflated, nor chunks), so a file cut off
//   after its image data decodes;
// - a size over the limits (checkImageLimits: kMaxPixels, kMaxSide, kMaxPngRowBytes) is
//   OutOfMemory, decided from IHDR; so is libpng's working memory past
//   kMaxDecoderMemoryBytes, and, as each chunk's header is read, more chunks than
//   kMaxPngChunks up to the end of the image, more IDAT data than the rows warrant
//   (kPngCompressedPercent of what they inflate to, and a little besides), or more than
//   kMaxPngMetadataBytes in the other chunks;
// - a file too short to hold its rows even at deflate's highest ratio (1032 to 1) is
//   UnknownImageFormat, decided from IHDR and the file's size.

// What readPngHeader learnt from IHDR: the size, and the compressed image data the rows
// warrant (kPngCompressedPercent), which the decode holds the file to.
struct PngHeader : ImageHeader
{
    std::int64_t maxCompressedBytes = 0;
};

// The signature and IHDR (33 bytes): Ok with the size, UnknownImageFormat for another
// format, a broken IHDR (wrong length, bad CRC, impossible depth or colour type) or a file
// too short for its rows, OutOfMemory over the limits, and
// `truncated` when fewer than 33 bytes of a longer file were given.
// Each call says why it failed in `report` (LoadReport.h), when given.
Status readPngHeader(
    const QByteArray& bytes, qint64 fileSize, PngHeader* header, LoadReport* report = nullptr);
// Decodes the whole file; `*image` is untouched unless the status is Ok.
Status decodePng(const QByteArray& file, QImage* image, LoadReport* report = nullptr);
// The same from the record readPngHeader made of this file, without reading IHDR again
// (libpng reads it for itself); a record readPngHeader did not fill (no size) is
// InvalidParameter.
Status decodePng(
    const QByteArray& file, const PngHeader& header, QImage* image, LoadReport* report = nullptr);
// readPngHeader for a PNG inside another file (an icon's image): not counted as a file's
// header parse in workCounters().headersParsed.
Status readEmbeddedPngHeader(
    const QByteArray& bytes, qint64 fileSize, PngHeader* header, LoadReport* report = nullptr);

} // namespace Imaging
