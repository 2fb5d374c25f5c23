// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

// Readers of the 1-bit and RGBA files the export writes, none of them the export's own
// code: each gives the picture as a mask, a row a string, '#' for a shape pixel and '.'
// for the background, or an empty list with the reason in `error`.

// A binary netpbm bitmap (P4), read as the netpbm PBM page describes it: "P4", then the
// width and the height as decimal numbers, each after whitespace in which '#' starts a
// comment to the end of the line, one whitespace character, then the rows, (w + 7) / 8
// bytes each, the leftmost pixel in a byte's most significant bit; 1 is black, a shape
// pixel. Bytes after the raster are an error.
QStringList pbmMask(const QByteArray& file, QString* error);

// An X bitmap file, read by Xlib's XReadBitmapFileData, the parser XReadBitmapFile uses.
QStringList xbmMask(const QString& path, QString* error);

// A picture whose every pixel is exactly `shape` ('#') or fully transparent ('.'); any
// other pixel shows as '?', so that a blend or a stray colour fails the comparison.
QStringList colourMask(const QImage& image, QRgb shape);

// An RGBA PNG read by libpng's own reader (its simplified API, 8-bit RGBA out, no colour
// conversion asked for): '#' for a pixel of exactly 00 80 00 FF, '.' for exactly
// 00 00 00 00, '?' for anything else.
QStringList pngRgbaMask(const QByteArray& file, QString* error);
