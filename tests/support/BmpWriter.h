// SPDX-License-Identifier: MIT
#pragma once

#include "ArtPalette.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QStringList>
#include <array>
#include <cstdint>

// Writes BMP files of every layout the decoder must read, from ASCII art, so that the
// tests know exactly which colour each pixel must decode to.
struct BmpVariant
{
    int bitCount = 24;
    std::uint32_t compression = 0; // 0 none, 1 RLE8, 2 RLE4, 3 BITFIELDS, 6 ALPHABITFIELDS
    int headerSize = 40; // 12 (OS/2 1.x), 40, 52, 56, 64 (OS/2 2.x), 108 (v4), 124 (v5)
    bool topDown = false;
    int paletteSize = 0; // entries written for 1, 4 and 8 bits; 0 for all of them
    std::array<std::uint32_t, 4> masks {}; // red, green, blue, alpha, for BITFIELDS
};


QByteArray writeBmp(const QStringList& art, const BmpVariant& variant);

// Little-endian fields, appended (for writing the formats of that world: BMP, ICO) or
// patched in (for making broken files from good ones).
void append16(QByteArray& out, std::uint32_t value);
void append32(QByteArray& out, std::uint32_t value);
void putU16(QByteArray* bytes, int at, std::uint16_t value);
void putU32(QByteArray* bytes, int at, std::uint32_t value);
