// SPDX-License-Identifier: MIT
#include "BmpWriter.h"

#include <QSize>

#include <bit>

namespace {

// Builds a complete BMP file in memory from ASCII art. writeBmp first fixes the palette order,
// then encodes the pixels as plain rows or run-length data, and only then writes the headers,
// which need the size of those pixels. The same order string yields both palette entries and pixel
// indices, and pixelMasks feeds both header and rows, so the two halves of a file agree.
// Multi-byte fields go through append16 and append32, low byte first.
std::uint32_t encodeChannel(int value8, std::uint32_t mask)
{
    if (!mask)
        return 0;
    const int shift = std::countr_zero(mask);
    // Shifting the mask down gives the channel's largest value, provided its bits are contiguous.
    // For 0x07E0 the shift is 5 and the maximum 63, so 128 becomes (128 * 63 + 127) / 255 = 32,
    // stored as 0x0400. The 64-bit type keeps the product from overflowing with wide masks.
    const std::uint64_t max = std::uint64_t(mask) >> shift;
    return std::uint32_t(((std::uint64_t(value8) * max + 127) / 255) << shift);
}

// One row of palette indices as run-length data: runs of one index as encoded runs, and
// stretches of three or more changing indices as absolute runs, so both kinds appear.
void appendRunLengthRow(QByteArray& out, const QList<int>& row, bool four)
{
    int x = 0;
    while (x < row.size()) {
        int same = 1;
        while (x + same < row.size() && row[x + same] == row[x] && same < 255)
            ++same;
        // With fewer than three pixels left no absolute run is possible, so even a single pixel
        // goes out as an encoded run here.
        if (same >= 2 || row.size() - x < 3) {
            // RLE4 alternates between the two nibbles of the value byte, so both hold the index: a
            // run of index 3 is written as 0x33.
            out.append(char(same)).append(char(four ? (row[x] << 4 | row[x]) : row[x]));
            x += same;
            continue;
        }
        // Extend while each pixel differs from the one before and does not start a repeat.
        int changing = 1;
        // For indices 1 2 3 4 4 this stops after three pixels and leaves 4 4 to an encoded run.
        while (x + changing < row.size() && changing < 255
            && row[x + changing] != row[x + changing - 1]
            && !(x + changing + 1 < row.size() && row[x + changing + 1] == row[x + changing]))
            ++changing;
        // After a zero byte the values 0, 1 and 2 mean end of line, end of bitmap and delta, so an
        // absolute run cannot be shorter than three. One pixel is written and the scan resumes at
        // the next.
        if (changing < 3) {
            out.append(char(1)).append(char(four ? row[x] << 4 : row[x]));
            ++x;
            continue;
        }
        out.append(char(0)).append(char(changing));
        QByteArray data;
        // RLE4 packs two pixels per byte, the first in the high nibble: indices 1 2 3 become 0x12
        // 0x30.
        for (int i = 0; i < changing; ++i) {
            if (!four)
                data.append(char(row[x + i]));
            else if (i % 2 == 0)
                data.append(char(row[x + i] << 4));
            else
                data[data.size() - 1] = char(data.back() | row[x + i]);
        }
        // Absolute data must end on an even byte; the count above is in pixels and leaves the
        // padding out.
        if (data.size() % 2)
            data.append('\0');
        out += data;
        x += changing;
    }
    out.append('\0').append('\0'); // end of line
}

} // namespace

namespace {

// The masks the file's pixels are written with: the variant's own for BITFIELDS, the
// fixed ones of 16 and 32 bits otherwise.
std::array<std::uint32_t, 4> pixelMasks(const BmpVariant& v)
{
    if (v.compression == 0 && v.bitCount == 16)
        return { 0x7C00, 0x03E0, 0x001F, 0 };
    if (v.compression == 0 && v.bitCount == 32)
        return { 0xFF0000, 0xFF00, 0xFF, 0 };
    return v.masks;
}

QByteArray runLengthPixels(const QStringList& art, const BmpVariant& v, const QString& order)
{
    QByteArray pixels;
    // Run-length bitmaps are stored bottom-up, so the last row of the art goes first.
    for (qsizetype y = art.size() - 1; y >= 0; --y) {
        QList<int> row;
        for (const QChar c : art[y])
            row << int(order.indexOf(c));
        appendRunLengthRow(pixels, row, v.compression == 2);
    }
    return pixels.append('\0').append('\1'); // end of bitmap
}

QByteArray rowPixels(const QStringList& art, const BmpVariant& v, const QString& order)
{
    const int width = int(art.first().size());
    const int height = int(art.size());
    const std::array<std::uint32_t, 4> masks = pixelMasks(v);
    // Rows are padded to whole 32-bit words: 13 pixels of 24 bits are 312 bits, and (312 + 31) /
    // 32 = 10 words, or 40 bytes.
    const int rowBytes = (width * v.bitCount + 31) / 32 * 4;
    QByteArray pixels;
    for (int r = 0; r < height; ++r) {
        const QString& line = art[v.topDown ? r : height - 1 - r];
        QByteArray row(rowBytes, '\0');
        for (int x = 0; x < width; ++x) {
            const QRgb color = artColor(line[x]);
            if (v.bitCount <= 8) {
                const int index = int(order.indexOf(line[x]));
                const int bit = x * v.bitCount;
                // The leftmost pixel takes the highest bits. At 4 bits, x = 3 starts at bit 12 and
                // so lands unshifted in the low nibble of byte 1. The OR relies on the row
                // starting out as zeros.
                row[bit / 8] = char(row[bit / 8] | index << (8 - v.bitCount - bit % 8));
            } else if (v.bitCount == 24) {
                row[3 * x] = char(qBlue(color));
                row[3 * x + 1] = char(qGreen(color));
                row[3 * x + 2] = char(qRed(color));
            } else {
                const std::uint32_t value = encodeChannel(qRed(color), masks[0])
                    | encodeChannel(qGreen(color), masks[1]) | encodeChannel(qBlue(color), masks[2])
                    | encodeChannel(qAlpha(color), masks[3]);
                for (int b = 0; b < v.bitCount / 8; ++b)
                    row[v.bitCount / 8 * x + b] = char((value >> (8 * b)) & 0xFF);
            }
        }
        pixels += row;
    }
    return pixels;
}

// The info header of the variant's version, with its masks (inside it, or after a
// Windows 3 header).
QByteArray infoHeader(QSize size, const BmpVariant& v, qsizetype pixelBytes)
{
    QByteArray info;
    // This short header has 16-bit dimensions and ends at the bit depth, so it has no field for
    // compression, masks or palette length.
    if (v.headerSize == 12) {
        append32(info, 12);
        append16(info, std::uint32_t(size.width()));
        append16(info, std::uint32_t(size.height()));
        append16(info, 1);
        append16(info, std::uint32_t(v.bitCount));
        return info;
    }
    const std::array<std::uint32_t, 4> masks = pixelMasks(v);
    append32(info, std::uint32_t(v.headerSize));
    append32(info, std::uint32_t(size.width()));
    // A negative height marks the first stored row as the top one.
    append32(info, std::uint32_t(v.topDown ? -size.height() : size.height()));
    append16(info, 1);
    append16(info, std::uint32_t(v.bitCount));
    append32(info, v.compression);
    append32(info, std::uint32_t(pixelBytes));
    append32(info, 2835);
    append32(info, 2835);
    // Zero stands for the full palette of the bit depth, the same reading that palette() gives it.
    append32(info, std::uint32_t(v.paletteSize));
    append32(info, 0);
    const bool fields = v.compression == 3 || v.compression == 6;
    // The 64-byte OS/2 header is left out because it does not hold masks after its first 40 bytes;
    // it gets zeros from the fill below.
    if (v.headerSize >= 52 && v.headerSize != 64) {
        for (int i = 0; i < 3; ++i)
            append32(info, fields ? masks[i] : 0);
        if (v.headerSize >= 56)
            append32(info, fields ? masks[3] : 0);
        if (v.headerSize >= 108)
            append32(info, 0x73524742); // 'sRGB'
    }
    // Fills the header up to its declared size: with 108 bytes, 60 are written by now and 48 zeros
    // follow. This has to come before the masks below, which headerSize does not count.
    info.append(QByteArray(v.headerSize - info.size(), '\0'));
    if (v.headerSize == 40 && fields)
        for (int i = 0; i < (v.compression == 6 ? 4 : 3); ++i)
            append32(info, masks[i]);
    return info;
}

// The art's colours in palette order, then made-up ones up to the entries wanted.
QByteArray palette(const BmpVariant& v, const QString& order)
{
    // Without a paletteSize, 4 bits give 1 << 4 = 16 entries; depths above 8 bits get no palette.
    const int entries = v.bitCount <= 8 ? (v.paletteSize ? v.paletteSize : 1 << v.bitCount) : 0;
    QByteArray out;
    for (int i = 0; i < entries; ++i) {
        const QRgb color
            = i < order.size() ? artColor(order[i]) : qRgb(i * 7 % 256, i * 13 % 256, i * 29 % 256);
        out.append(char(qBlue(color))).append(char(qGreen(color))).append(char(qRed(color)));
        // Palette entries take four bytes, except after the 12-byte header, where they take three.
        if (v.headerSize != 12)
            out.append('\0');
    }
    return out;
}

} // namespace

QByteArray writeBmp(const QStringList& art, const BmpVariant& v)
{
    const QString order = artPaletteOrder(art);
    const QByteArray pixels = v.compression == 1 || v.compression == 2
        ? runLengthPixels(art, v, order)
        : rowPixels(art, v, order);
    const QSize size(int(art.first().size()), int(art.size()));
    const QByteArray info = infoHeader(size, v, pixels.size()) + palette(v, order);

    QByteArray file("BM");
    // The file header is 14 bytes, the signature and three 32-bit fields. Since info also holds
    // trailing masks and the palette, the offset points at the first pixel byte: 14 + 40 = 54 for
    // plain 24 bits.
    const std::uint32_t offset = 14 + std::uint32_t(info.size());
    append32(file, offset + std::uint32_t(pixels.size()));
    append32(file, 0);
    append32(file, offset);
    return file + info + pixels;
}

void append16(QByteArray& out, std::uint32_t v)
{
    out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}

void append32(QByteArray& out, std::uint32_t v)
{
    append16(out, v & 0xFFFF);
    append16(out, v >> 16);
}

// Overwrites bytes in place, so at and at + 1 must already lie inside the array.
void putU16(QByteArray* bytes, int at, std::uint16_t value)
{
    (*bytes)[at] = char(value & 0xFF);
    (*bytes)[at + 1] = char(value >> 8);
}

void putU32(QByteArray* bytes, int at, std::uint32_t value)
{
    putU16(bytes, at, value & 0xFFFF);
    putU16(bytes, at + 2, value >> 16);
}
