// SPDX-License-Identifier: MIT
#pragma once

#include <QChar>
#include <QRgb>
#include <QString>
#include <QStringList>

// The one palette of the ASCII-art fixtures, for pixel blocks and for every file writer
// alike, so that a character means the same colour in every test:
//   '.'  the key: opaque magenta          'a'  the key's red, green and blue, alpha 0
//   'R', 'G', 'B'  the key with red, green or blue off by one, alpha 0x80
//   '#'  black      'o'  gold (0xE0C000)    'w'  white
//   'r', 'g', 'b'  red, green, blue        'y', 'c'  yellow, cyan
//   't'  green with alpha 0
// Every colour but 'o' has channels of 0 or 255 only (or one off the key's), so that a
// bitmap mask of any width holds it exactly; 'o' is for pixel blocks and 8-bit formats.
QRgb artColor(QChar c);
// The distinct characters of the art in order of first appearance: palette order.
QString artPaletteOrder(const QStringList& art);
