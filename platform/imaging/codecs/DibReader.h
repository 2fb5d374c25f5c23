// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/ImagingStatus.h"
#include "imaging/codecs/ByteReader.h"

#include <QImage>
#include <QList>

#include <cstdint>

namespace Imaging {

struct LoadReport;

// The device-independent bitmap both BMP files and the bitmap images of icons and cursors
// hold: an info header, channel masks, a palette and rows of pixels padded to 32 bits.
// One reader serves both; where they differ, the kind says which rules hold.
enum class DibKind
{
    // After a BMP file header: every header version (OS/2 1.x and 2.x, Windows 3,
    // versions 2 to 5), every bit depth, RLE4 and RLE8, BITFIELDS, top-down rows; the
    // pixel data where the file header says; a palette of any length up to the depth.
    File,
    // An image of an icon or cursor: a header of at least 40 bytes whose height is twice
    // the image's (the AND mask follows the colour rows), uncompressed 1, 4, 8, 24 or 32
    // bits, rows from the bottom up right after the palette, a 32-bit pixel's fourth byte
    // its alpha, and a palette no longer than the depth allows.
    IconImage,
};

// One channel of a masked pixel (16 and 32 bits).
struct DibChannel
{
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t max = 0; // largest value of the channel's bits

    explicit DibChannel(std::uint32_t m = 0);
    bool contiguous() const { return mask == 0 || ((max + 1) & max) == 0; }
    // The channel as 8 bits, rounded to nearest; `absent` when the mask is empty.
    int value(std::uint32_t pixel, int absent) const
    {
        if (!mask)
            return absent;
        const std::uint64_t v = (pixel & mask) >> shift;
        if (max == 255)
            return int(v);
        return int((v * 255 * 2 + max) / (2 * max));
    }
};

// What the headers say once checked, ready for the rows.
struct Dib
{
    enum Compression : std::uint32_t
    {
        Rgb = 0,
        Rle8 = 1,
        Rle4 = 2,
        BitFields = 3,
        AlphaBitFields = 6
    };

    qint64 width = 0;
    qint64 height = 0; // rows of the image (an icon's header says twice this), positive
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = Rgb;
    qint64 dataOffset = 0; // of the colour rows, from the start of the reader's view
    qint64 dataEnd = 0; // end of the colour rows (or run-length data)
    qint64 paletteOffset = 0;
    qint64 paletteCount = 0; // entries in the file; `palette` holds them once loaded
    int paletteEntryBytes = 4; // 3 for OS/2 1.x
    QList<QRgb> palette;
    DibChannel red, green, blue, alpha;

    bool runLengths() const { return compression == Rle8 || compression == Rle4; }
    qint64 rowBytes() const { return (width * bitCount + 31) / 32 * 4; }
};

// Reads and checks the info header at `infoAt` and what follows it. For a file, the
// pixel data is at `dataOffset` (from its file header); for an icon image it follows the
// palette. UnknownImageFormat for a header or layout the kind does not allow or data
// that runs past the view's size; OutOfMemory over the limits (checkImageLimits). A view
// that holds too little of the headers is marked short. `headerOnly` checks an icon
// image's palette against the view's size without reading it, so that recognition needs
// no more of an icon than its headers; the decode reads it. A limit the image is over goes
// to `report`, and so does a file's pixel data that the file ends within or before
// ("truncated: the file ends at byte N, ...").
Status readDib(const ByteReader& bytes, qint64 infoAt, qint64 dataOffset, DibKind kind,
    bool headerOnly, Dib* dib, LoadReport* report);

// Reads the palette a `headerOnly` read left out. UnknownImageFormat when it is not all in
// the view.
Status loadDibPalette(const ByteReader& bytes, Dib* dib);

// Decodes the colour rows into `image` (of the dib's size); run-length data leaves the
// pixels it skips transparent black. False when run-length data is cut off.
bool decodeDibPixels(const ByteReader& bytes, const Dib& dib, QImage* image);

} // namespace Imaging
