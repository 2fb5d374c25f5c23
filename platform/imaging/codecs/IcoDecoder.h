// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/ImagingStatus.h"
#include "imaging/codecs/DibReader.h"
#include "imaging/codecs/ImageHeader.h"
#include "imaging/codecs/PngDecoder.h"

#include <QByteArray>
#include <QImage>

namespace Imaging {

struct LoadReport;

// Icon files (.ico) and cursor files (.cur): a directory of images, of which the one the
// drawing API shows is decoded: the largest by its real size (read from the image itself;
// the directory's byte width, height and bit count are never trusted), then the deepest,
// then the first.
// - Icons (type 1) and cursors (type 2) are read alike: a cursor's entries hold its hot
//   spot where an icon's hold planes and bit count, and neither is read. Any other type is
//   UnknownImageFormat.
// - An image is a PNG (decoded as decodePng does, under the same limits) or a device-
//   independent bitmap without a file header, read by the DIB reader BMP files use
//   (DibReader.h, DibKind::IconImage): a BITMAPINFOHEADER whose height is twice the
//   image's, uncompressed 1, 4, 8, 24 or 32 bits per pixel, then the colour rows and the
//   1-bit AND mask, both from the bottom up.
// - A bitmap image is always Format_ARGB32: a set AND mask bit makes the pixel transparent
//   (its colour is kept as stored, with alpha 0); a 32-bit image uses its own alpha, or the
//   mask when every alpha is 0. A missing AND mask (the data ends after the colour rows)
//   leaves every pixel opaque; a palette index past the palette is opaque black.
// - A bitmap is read to its own end whatever the directory's size says: an entry whose
//   size is smaller than its bitmap (cursors written so exist) is read on to the end of
//   its colour rows and AND mask, within the file, as Pillow and browsers read it; the
//   record's size and the header's reach are the bitmap's then. A size that ends exactly
//   where the colour rows do leaves the mask out, as above. Colour rows the file ends
//   before are UnknownImageFormat; a mask it ends within is missing.
// - No entries, a reserved field that is not 0, an entry whose data lies outside the file,
//   over the directory or over another entry's data, and any entry whose image header is
//   broken, are UnknownImageFormat.
// - Any image over the limits (checkImageLimits: kMaxPixels, kMaxSide, and a PNG's rows)
//   is OutOfMemory, decided from the image headers alone, whichever entry would be chosen.

// One image of the directory, as its own header describes it.
struct IconEntryRecord
{
    qint64 offset = 0;
    qint64 size = 0;
    bool png = false;
    qint64 pixels = 0;
    int depth = 0; // bits per pixel of the image itself
    QSize imageSize;
    PngHeader pngHeader; // a PNG image's record
    Dib dib; // a bitmap image's headers, its palette not yet read
};

// What readIcoHeader chose: the entry to decode, with its image's record.
struct IcoHeader : ImageHeader
{
    IconEntryRecord chosen;
};

// Each call says why it failed in `report` (LoadReport.h), when given.
// Reads the directory and every entry's image header, and gives the chosen image's size.
// `truncated` when the directory or an image header lies past the bytes given.
Status readIcoHeader(
    const QByteArray& bytes, qint64 fileSize, IcoHeader* header, LoadReport* report = nullptr);
// Decodes the chosen image; `*image` is untouched unless the status is Ok.
Status decodeIco(const QByteArray& file, QImage* image, LoadReport* report = nullptr);
// The same from the record readIcoHeader made of this file: the chosen entry is decoded
// without the directory or any image header being read again. A record readIcoHeader did
// not fill (no size) is InvalidParameter.
Status decodeIco(
    const QByteArray& file, const IcoHeader& header, QImage* image, LoadReport* report = nullptr);

} // namespace Imaging
