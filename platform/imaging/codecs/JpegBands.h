// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QImage>
#include <vector>

struct jpeg_decompress_struct;

namespace Imaging {

// What the JPEG decoder learned of a baseline file's one scan that the band decode needs:
// where its entropy-coded data begins and how its MCUs are laid out.
struct JpegScanLayout
{
    int width = 0, height = 0; // as the frame header declares them
    qsizetype scanStart = 0; // offset of the scan's first entropy-coded byte
    int restartInterval = 0; // MCUs from one restart marker to the next
    int mcusPerRow = 0;
    int mcuRows = 0;
    int mcuHeight = 0; // rows of the full-size image one row of MCUs covers (8 or 16)
    // A component is upsampled vertically, so that the rows at either edge of an MCU row
    // are blended with the neighbouring MCU row's samples.
    bool verticalContext = false;
    int eighths = 8; // the decode scale, eighths/8
    int colorSpace = 0; // the J_COLOR_SPACE the rows are decoded to (4 bytes a pixel)
    int jpegColorSpace = 0; // the J_COLOR_SPACE the file's markers gave its components
    // A band's header, SOI to SOS, written from the tables the file's decompressor parsed
    // (jpegBandHeader): each band reads this, never the file's own header. Its frame's
    // height is at heightAt, for each band to write its own.
    QByteArray bandHeader;
    qsizetype heightAt = 0;
    qint64 bandTableBytes = 0; // the bytes of its DQT and DHT segments
};

// The header a band decodes with, from a decompressor that has read the file's header up
// to its only scan: SOI, the quantisation and Huffman tables in force at the scan (each
// once, however often the file defined it), DRI, the frame and the scan header, and no
// application segment (the colour space they implied is in jpegColorSpace). Empty when
// the decompressor has no scan header read. Its size is bounded: at most 4 quantisation
// and 8 Huffman tables, about 3 KiB.
QByteArray jpegBandHeader(
    const jpeg_decompress_struct& cinfo, qsizetype* heightAt, qint64* tableBytes);

// Decodes a baseline, Huffman-coded, single-scan file with restart markers into `image`
// (already of the decoded size), in bands of whole MCU rows decoded at the same time on
// the global thread pool. The rows are exactly those of a sequential decode.
// - Bands start only where a restart marker falls on an MCU row's start, so an interval
//   that does not divide the row leaves fewer places to split.
// - Returns false, with `image` untouched, when the file cannot be split (too small, too
//   few places to split, its restart markers not all there in order, where the interval
//   puts them): the caller then decodes the whole file sequentially.
// - Damage within the entropy-coded data (codes the tables lack, an interval's data short
//   or long) is decoded as the sequential decode would: every interval starts afresh at
//   its marker either way, and each band reads the file's bytes in place from its start
//   on, so that the library sees the same bytes. Nothing is decoded twice.
// - A band that fails outright (the library's memory) stops the others before their next
//   batch of rows, and the call returns false with `image` partly written.
// - The bands' decompressors share kMaxDecoderMemoryBytes between them; each holds its own
//   copy of bandHeader and nothing else of the file.
bool decodeJpegBands(const QByteArray& file, const JpegScanLayout& layout, QImage* image);

// Where decodeJpegBands starts its bands, in MCU rows: 0, then about `wanted` - 1 more,
// each at the place to split nearest its share of the rows, none making a band of fewer
// than a few MCU rows.
std::vector<int> planJpegBands(const JpegScanLayout& layout, int wanted);

// The band decode with bands starting at `tops` instead: 0 first, then rising rows, each
// where a band's decode can start (a restart marker at the start of the MCU row, or of
// the one above when the band needs that row for its upsampling). Any band size, one MCU
// row included. False when `tops` are not such rows, and as decodeJpegBands.
bool decodeJpegBandsAt(const QByteArray& file, const JpegScanLayout& layout,
    const std::vector<int>& tops, QImage* image);

// A band in MCU rows: [top, bottom) is kept, [decodeTop, decodeBottom) decoded.
struct JpegBandRows
{
    int decodeTop = 0;
    int top = 0;
    int bottom = 0;
    int decodeBottom = 0;
};

// Decodes `bytes`, a file of its own holding the rows [decodeTop, decodeBottom) of a
// scan of `layout`, and writes its rows [top, bottom) into `image` (of the whole decoded
// size), within `memory` bytes of the library's working memory. False, with `image`
// partly written, on any error or warning of the library.
bool decodeJpegBandFile(const QByteArray& bytes, const JpegScanLayout& layout,
    const JpegBandRows& band, long memory, QImage* image);

} // namespace Imaging
