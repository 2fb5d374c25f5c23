// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/ImagingStatus.h"
#include "imaging/codecs/GifBounds.h"
#include "imaging/codecs/ImageHeader.h"

#include <QByteArray>
#include <QImage>

namespace Imaging {

struct LoadReport;

// GIF87a and GIF89a through giflib, read from memory. The picture is the first frame drawn
// on the logical screen, and its size is the logical screen's, as the drawing API reports
// a GIF; later frames are never read.
// - The logical screen or the first frame over the limits (checkImageLimits: kMaxSide,
//   kMaxGifPixels) is OutOfMemory, decided before any pixel memory is allocated. A screen
//   of width or height 0 is UnknownImageFormat: there is nothing to show.
// - The area the frame does not cover is transparent black; the screen's background colour
//   index is not painted (browsers leave it out in the same way). A frame that reaches past
//   the right or bottom edge of the screen is cut off there; a frame entirely outside the
//   screen, or of width or height 0, leaves the whole screen transparent and its data is not
//   read.
// - The frame's local colour table is used over the global one. With neither, the table is
//   empty, and a pixel index past the table is opaque black, as in our BMP decoder.
// - The transparent index of the last graphic control extension before the frame makes its
//   pixels transparent black; other extensions are skipped.
// - Interlaced rows are placed in the order the four interlace passes store them.
// - When the frame's data breaks off (the file ends, the compressed data ends early or is
//   corrupt), the rows completed before that are kept and the rest stays transparent; the
//   row it breaks off in is left out. With no complete row at all it is UnknownImageFormat.
//   A file that lacks only the frame's block terminator and the trailer is complete.
// - The result is Format_ARGB32 when the frame declares a transparent index, does not cover
//   the screen or breaks off; Format_RGB32 otherwise.

// What readGifHeader learnt: the logical screen's size, which is all the decode needs.
struct GifHeader : ImageHeader
{
};

// What one decodeGif call did, so that tests can bound its work by counting.
struct GifDecodeWork
{
    qint64 bytesRead = 0; // file bytes giflib asked for
    int extensionBlocks = 0; // extension records and sub-blocks walked before the frame
    int rowsDecoded = 0; // frame rows decompressed, visible or not
    int clearCodes = 0; // clear codes met in the frame's data, ahead of giflib
    int dataSubBlocks = 0; // sub-blocks of the frame's data walked ahead of giflib
};

// Each call says why it failed in `report` (LoadReport.h), when given.
// Checks the signature and the logical screen descriptor (13 bytes) and gives the size.
Status readGifHeader(
    const QByteArray& bytes, qint64 fileSize, GifHeader* header, LoadReport* report = nullptr);
// Decodes the first frame of the whole file onto the logical screen; `work`, when given,
// hears what the decode did.
Status decodeGif(const QByteArray& file, QImage* image, GifDecodeWork* work = nullptr,
    LoadReport* report = nullptr);
// The same from the record readGifHeader made of this file, without reading the screen
// descriptor again (giflib reads it for itself); a record readGifHeader did not fill (no
// size) is InvalidParameter.
Status decodeGif(
    const QByteArray& file, const GifHeader& header, QImage* image, LoadReport* report = nullptr);

} // namespace Imaging
