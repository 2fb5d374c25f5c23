// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSize>

// Writes JPEG files of every layout the decoder must read with libjpeg's own encoder, and
// takes them apart by marker, so that tests can splice scans and patch headers to make
// hostile files.
struct JpegVariant
{
    enum Colors
    {
        Gray, // one component: the source's qGray
        YCbCr, // three components, JFIF
        Rgb, // three components stored as R, G, B (Adobe transform 0)
        TwoComponents, // the source's red and green as two components of no known colour
    };
    Colors colors = YCbCr;
    int lumaH = 1, lumaV = 1; // the first component's sampling factors (2, 2 is 4:2:0)
    int quality = 95;
    bool progressive = false; // jpeg_simple_progression
    int restartInterval = 0; // MCUs between restart markers
    bool arithmetic = false;
    bool optimizeHuffman = false;
};

QByteArray writeJpeg(const QImage& source, const JpegVariant& variant);

// A four-component file from `cmyk` (C, M, Y, K bytes per pixel, row after row, stored as
// given, so in Adobe's inverted sense), as CMYK or converted to YCCK by the encoder, with
// Adobe's marker; progressive with jpeg_simple_progression when asked.
QByteArray writeCmykJpeg(
    const QByteArray& cmyk, QSize size, bool ycck, bool progressive = false, int quality = 95);

// One valid file of each layout, small, for the fuzzer's seed corpus.
QList<QByteArray> jpegSeedFiles();
// Three files of 256 x 208 large enough for the decoder to split their scans: at the
// restart markers, one at every MCU row's start (4:2:0), one after every MCU (grey); and
// one with no markers (4:2:0, optimised tables), which the sync pass splits when on.
QList<QByteArray> jpegRestartSeedFiles();
// Markerless baseline files of 263 x 197 (13 MCU rows and more, with a partial last MCU
// column and row), grain over a gradient: every sampling layout the sync pass takes,
// standard and optimised tables, several qualities. Large enough for the sync pass to cut
// their scans into pieces and for the decoder to take the sync bands.
QList<QByteArray> jpegSyncSeedFiles();

// A marker segment of a file: the marker byte (0xD8 for SOI, 0xDA for SOS...), where its
// 0xFF is, and how many bytes it spans; an SOS spans its entropy-coded data too (up to the
// next marker that is not a restart).
struct JpegSegment
{
    int marker = 0;
    qsizetype offset = 0;
    qsizetype length = 0;
};
QList<JpegSegment> jpegSegments(const QByteArray& file);

// Rewrites the width and height of the file's SOF marker.
void setJpegSize(QByteArray* file, QSize size);
// A marker segment with `payload` (at most 65533 bytes).
QByteArray jpegMarker(int marker, const QByteArray& payload);
