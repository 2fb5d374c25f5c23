// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QList>
#include <QRgb>
#include <QSize>
#include <array>
#include <cstdint>
#include <vector>

// Writes PNG files with libpng's own encoder, from samples we choose, so that the tests
// know every pixel's stored value independently of the decoder; and assembles files chunk
// by chunk for layouts no encoder writes.

struct PngVariant
{
    int colorType
        = 6; // 0 grey, 2 truecolour, 3 palette, 4 grey with alpha, 6 truecolour with alpha
    int bitDepth = 8; // 1, 2, 4, 8 or 16, as the colour type allows
    bool interlaced = false; // Adam7
    bool transparency = false; // a tRNS chunk: palette alphas, or one transparent grey or colour
};

// A picture as the file stores it.
struct PngPicture
{
    QSize size;
    PngVariant variant;
    // Samples at the file's bit depth, channel after channel, pixel after pixel, row-major;
    // a palette picture has one sample (the index) per pixel.
    std::vector<std::uint16_t> samples;
    // Palette pictures: the colours; with transparency, qAlpha of each is its tRNS alpha
    // (the tRNS chunk stops after the last entry that is not opaque).
    QList<QRgb> palette;
    // Grey and truecolour pictures with transparency: the transparent sample values (grey
    // uses the first).
    std::array<std::uint16_t, 3> transparent {};
};

int pngChannels(int colorType);
// Fixed-seed noise in every sample; with transparency, some pixels are the transparent
// value; palette pictures use every entry.
PngPicture noisyPngPicture(QSize size, const PngVariant& variant, std::uint32_t seed);
QByteArray writePng(const PngPicture& picture);
// One small valid file of each colour type, bit depth and interlacing, for the fuzzer.
QList<QByteArray> pngSeedFiles();

// Chunk-level pieces, for files that are broken or hostile on purpose.
QByteArray pngSignature();
QByteArray pngChunk(const QByteArray& type, const QByteArray& data); // length, type, data, CRC
QByteArray pngIhdr(
    std::uint32_t width, std::uint32_t height, int bitDepth, int colorType, int interlace = 0);
QByteArray zlibCompressed(const QByteArray& data);
