// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

// Writes icon files: a directory and its images, the images being PNG files or bitmaps
// drawn as ASCII art in artColor's colours ('t', green with alpha 0, is a pixel the
// AND mask, or for 32 bits the alpha, makes transparent).

struct IcoBitmapVariant
{
    int bitCount = 32; // 1, 4, 8, 24 or 32
    bool mask = true; // write the AND mask after the colour rows
    bool zeroAlpha = false; // 32 bits: every alpha 0, as written for systems without alpha
    int paletteSize = 0; // entries written for 1, 4 and 8 bits; 0 for all of them
};

// A BITMAPINFOHEADER (height doubled), the palette, the colour rows and the AND mask.
QByteArray icoBitmapImage(const QStringList& art, const IcoBitmapVariant& variant);

struct IcoEntry
{
    QByteArray image; // a PNG file or icoBitmapImage
    int directoryWidth = 16; // the byte in the directory; 0 means 256
    int directoryHeight = 16;
    int directoryBitCount = 32;
    // A cursor's hot spot, written in place of the planes and the bit count (type 2).
    int hotSpotX = 0;
    int hotSpotY = 0;
};

// The directory, then the images one after another in entry order: an icon (type 1) or a
// cursor (type 2).
QByteArray writeIco(const QList<IcoEntry>& entries, int type = 1);
// Offsets of an entry's fields in the file, for patching broken files.
inline int icoEntrySizeAt(int entry)
{
    return 6 + 16 * entry + 8;
}
inline int icoEntryOffsetAt(int entry)
{
    return 6 + 16 * entry + 12;
}
// One valid file of each kind of image, for the fuzzer.
QList<QByteArray> icoSeedFiles();
// Cursors of each kind of image, with hot spots, for the fuzzer.
QList<QByteArray> curSeedFiles();
