// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/ImagingStatus.h"
#include "imaging/codecs/DibReader.h"
#include "imaging/codecs/ImageHeader.h"

#include <QByteArray>
#include <QImage>
#include <QSize>

namespace Imaging {

struct LoadReport;

// A decoder for every BMP variant the drawing API reads: 1, 4, 8, 16, 24 and 32 bits per
// pixel; palettes of any size up to the bit depth; RLE8 and RLE4; BITFIELDS masks in any
// channel order, with or without alpha; top-down rows; OS/2 1.x and 2.x, Windows 3 and
// version 2 to 5 headers. Every pixel of the result is defined by the file:
// - a palette index past the palette is opaque black;
// - pixels that run-length data skips (delta or early end of line) are transparent black,
//   and runs that go past the right edge or past the last row are cut off there;
// - pixel data shorter than the header says, a run-length command cut off by the end of
//   the file, a header size of no known version, a width <= 0, a height of 0 or INT_MIN,
//   planes other than 1, an unknown bit count or compression, and masks that are not
//   contiguous or overlap are all UnknownImageFormat;
// - a size over the limits (checkImageLimits: kMaxPixels, kMaxSide) is OutOfMemory,
//   decided from the header alone.
// - run-length commands cost what the pixels they write cost: a run or an absolute block
//   past the right edge is cut off without stepping through the pixels outside.
// The headers, masks, palette and rows are read by the DIB reader (DibReader.h) that the
// icon decoder shares; this decoder adds the 14-byte file header.

// What readBmpHeader checked: the headers, masks and the place of the pixel data.
struct BmpHeader : ImageHeader
{
    Dib dib;
};

// Each call says why it failed in `report` (LoadReport.h), when given.
// Checks the headers and the length of the pixel data against `fileSize`, and gives the
// size. `bytes` may be only the beginning of the file: a header or palette that reaches
// past it sets header->truncated.
Status readBmpHeader(
    const QByteArray& bytes, qint64 fileSize, BmpHeader* header, LoadReport* report = nullptr);
// Decodes the whole file: Format_ARGB32 when it carries alpha (an alpha mask, or
// run-length data, which can leave pixels unset), Format_RGB32 otherwise.
Status decodeBmp(const QByteArray& file, QImage* image, LoadReport* report = nullptr);
// The same from the record readBmpHeader made of this file, without parsing it again; a
// record readBmpHeader did not fill (no size) is InvalidParameter.
Status decodeBmp(
    const QByteArray& file, const BmpHeader& header, QImage* image, LoadReport* report = nullptr);

} // namespace Imaging
