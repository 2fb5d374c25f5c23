// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QRect>
#include <QSize>

// Writes GIF files for the decoder's tests and the fuzzer's seeds: ordinary files through
// giflib's own encoder, and byte by byte the layouts that encoder refuses to write (no colour
// table, indices past the table, a frame outside the screen, broken or endless data).

// One picture: a logical screen and its first frame, as palette indices row by row.
struct GifPicture
{
    QSize screen;
    QList<QRgb> globalColors; // empty: no global table; else 2, 4, ... or 256 entries
    QRect frame;
    QList<QRgb> localColors; // empty: the frame has no table of its own
    QByteArray indices; // frame.width() * frame.height() palette indices, top row first
    bool interlaced = false;
    int transparentIndex = -1; // written in a graphic control extension before the frame
    bool gif89 = true;
};

// Through giflib's encoder (EGifOpen ... EGifPutLine).
QByteArray writeGif(const GifPicture& picture);

// The screen and what the picture should decode to, worked out from its indices and tables
// alone: outside the frame and at the transparent index transparent black, an index past the
// table opaque black.
QList<QRgb> gifExpectedPixels(const GifPicture& picture);

// Byte-level pieces, for odd layouts. The signature and logical screen descriptor, with the
// global table when `colors` is not empty (its size must be a power of two from 2 to 256).
QByteArray gifScreen(QSize screen, const QList<QRgb>& colors, bool gif89 = true);
QByteArray gifControlExtension(int transparentIndex);
// An image descriptor with its local table (none when empty), followed by `data`.
QByteArray gifFrameDescriptor(QRect frame, const QList<QRgb>& localColors, bool interlaced);
// Compressed data without compression: the minimum code size 8, each index as a 9-bit code,
// with a clear code often enough that the code size never grows; then sub-blocks and the
// block terminator. Indices are taken in the order given (already interlaced, if so).
QByteArray gifLiteralData(const QByteArray& indices);
// The indices of a frame reordered into the four interlace passes.
QByteArray gifInterlaced(const QByteArray& indices, QSize frame);
// The whole picture byte by byte: screen, control extension, frame and literal data.
QByteArray writeGifByHand(const GifPicture& picture);
inline QByteArray gifTrailer()
{
    return QByteArray(1, ';');
}

// A valid file of every kind the decoder reads, for the fuzzer's seed corpus.
QList<QByteArray> gifSeedFiles();
