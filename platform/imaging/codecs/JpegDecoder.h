// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/DecodedRows.h"
#include "imaging/ImagingStatus.h"
#include "imaging/codecs/ImageHeader.h"
#include "imaging/codecs/JpegBands.h"
#include "imaging/codecs/JpegBounds.h"
#include "imaging/codecs/JpegSyncBands.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <memory>
#include <optional>

namespace Imaging {

struct LoadReport;

// JPEG through libjpeg-turbo, from memory, under the limits of ImageLimits.h and
// JpegBounds.h. It reads baseline, extended, progressive, arithmetic-coded and multi-scan
// files, with or without restart intervals, in grayscale, YCbCr, RGB, CMYK and YCCK, at any
// scale from 1/8 to 16/8. The pixels are the file's own: no colour profile, no EXIF
// rotation (no marker is kept).
// - CMYK and YCCK are read as Adobe writes them, inverted (0 is full ink), and become
//   R = C * K / 255, G = M * K / 255, B = Y * K / 255 on the stored values, rounded down.
// - A file that ends early (no EOI, or a scan cut short) still decodes: what is missing
//   is the library's grey fill, so that a picture being copied shows its top part. A
//   header that ends before the first scan begins is UnknownImageFormat.
// - Other damage the library can step over (corrupt entropy data, a bad progression,
//   extra bytes between markers) decodes as the library decodes it; damage it cannot is
//   UnknownImageFormat.
// - A width or height of 0, no SOF, or no SOS is UnknownImageFormat.
// - OutOfMemory, decided before any pixel memory is allocated: a file over
//   kMaxJpegFileBytes (kMaxJpegArithmeticFileBytes when arithmetic-coded) or with more
//   than kMaxJpegMarkers marker segments, a declared
//   size over kMaxPixels (over kMaxReducedSourcePixels when decoded reduced), a decoded
//   size over kMaxPixels, coefficient buffers of a progressive or multi-scan file over
//   kMaxDecoderMemoryBytes, and, as each scan's header is read and before its data, a
//   scan past kMaxJpegScans or scans visiting more than kMaxJpegScanBlocks blocks, a
//   a single scan's included (its blocks count kJpegSingleScanBlockCost each,
//   arithmetic-coded ones kJpegArithmeticBlockCost,
//   those of an AC refinement scan 1 and 1 more for every kJpegRefinedCoefficientsPerBlock
//   coefficients of its band).
// Nothing is printed; the library's messages are dropped.

// The decompressor a header reader made, standing after the first scan's header (defined
// in JpegDecoder.cpp).
struct JpegKeptDecoder;
struct JpegKeptDecoderDelete
{
    void operator()(JpegKeptDecoder* kept) const;
};

// What readJpegHeader learnt, and the decompressor that learnt it, for the first decode to
// go on with: that decode takes it out of the record (so the record is not const to it),
// and any later decode of the record reads the markers again with a new one.
struct JpegHeader : ImageHeader
{
    std::unique_ptr<JpegKeptDecoder, JpegKeptDecoderDelete> kept;
};

// Each call says why it failed in `report` (LoadReport.h), when given.
// Learns the size, the component layout and the scan mode from the markers up to the first
// scan. `bytes` is the whole file or its beginning (of a file of `fileSize` bytes): when
// the markers run past it, `header->truncated` is set and the status is
// UnknownImageFormat. OutOfMemory when no scale could decode the file within the limits.
Status readJpegHeader(
    const QByteArray& bytes, qint64 fileSize, JpegHeader* header, LoadReport* report = nullptr);

// The size the library decodes `size` to at `eighths`/8: each side rounded up, at least 1.
// An empty QSize for `eighths` outside 1..16 or an empty `size`.
QSize jpegScaledSize(QSize size, int eighths);

// Whether a decode may split a restart-marked scan into bands decoded side by side.
enum class JpegThreads
{
    Any,
    One // the whole scan on the calling thread, as the library alone decodes it
};

// Decodes the whole file at `eighths`/8 (8 is full size) to Format_RGB32 of
// jpegScaledSize(declared size, eighths). InvalidParameter for `eighths` outside 1..16;
// on any failure `*image` is left as it was. A baseline file with restart markers (not
// CMYK or YCCK) decodes in bands on the thread pool (see JpegBands.h), to the same pixels.
Status decodeJpeg(const QByteArray& file, int eighths, QImage* image,
    JpegThreads threads = JpegThreads::Any, LoadReport* report = nullptr);
// The same from the record readJpegHeader made of this file (or of its beginning): the
// first decode takes the decompressor that read the header and goes on with it, so the
// markers are read once; a later decode of the same record (whose decompressor is gone)
// reads them with a new one. `told`, when given, hears of the rows as they are decoded:
// batch by batch from a sequential decode, all at once from a band decode.
Status decodeJpeg(const QByteArray& file, JpegHeader& header, int eighths, QImage* image,
    JpegThreads threads = JpegThreads::Any, DecodedRows* told = nullptr,
    LoadReport* report = nullptr);

// What a band decode of the file at `eighths`/8 would split, for decodeJpegBandsAt: the
// scan's layout when the file is one the bands can take, nothing when it is not or its
// header does not read.
std::optional<JpegScanLayout> jpegBandLayout(const QByteArray& file, int eighths);

// The same for the band decode of a scan without restart markers (JpegSyncBands.h), for
// decodeJpegSyncBandsAt.
std::optional<JpegSyncScan> jpegSyncScanOf(const QByteArray& file, int eighths);

} // namespace Imaging
