// SPDX-License-Identifier: MIT
#include "ArtPalette.h"

#include <QtGlobal>

// Translates between the characters of the ASCII-art fixtures and the colours and palettes that
// pixel data needs. A character's position in artPaletteOrder is its palette index, and artColor
// gives the value of that entry. An unknown character ends the run through qFatal instead of
// yielding some default colour.
QRgb artColor(QChar c)
{
    switch (c.unicode()) {
    case '.':
        return 0xFFFF00FF;
    case 'a':
        return 0x00FF00FF;
    case 'R':
        return 0x80FE00FF;
    case 'G':
        return 0x80FF01FF;
    case 'B':
        return 0x80FF00FE;
    case '#':
        return 0xFF000000;
    case 'o':
        return 0xFFE0C000;
    case 'w':
        return 0xFFFFFFFF;
    case 'r':
        return 0xFFFF0000;
    case 'g':
        return 0xFF00FF00;
    case 'b':
        return 0xFF0000FF;
    case 'y':
        return 0xFFFFFF00;
    case 'c':
        return 0xFF00FFFF;
    case 't':
        return 0x0000FF00;
    default:
        qFatal("artColor: no colour for '%c'", c.toLatin1());
    }
}

QString artPaletteOrder(const QStringList& art)
{
    // The search is case-sensitive, so 'r' and 'R' stay separate; rows "aab" and "ba" give "ab".
    QString palette;
    for (const QString& row : art)
        for (const QChar c : row)
            if (!palette.contains(c))
                palette += c;
    return palette;
}
