// SPDX-License-Identifier: MIT
#include "IcoWriter.h"

#include "BmpWriter.h"
#include "PngWriter.h"

// Builds icon and cursor files in memory. ASCII art becomes a bitmap image, and the directory
// writer then puts that image, or a PNG file, behind a directory whose offsets it adds up from the
// image sizes. The sizes and bit counts in the directory come from the entries as given and are
// not compared with the images, so the caller keeps the two in step. The art needs at least one
// row, and no row may be shorter than the first, since pixels are read by index.
QByteArray icoBitmapImage(const QStringList& art, const IcoBitmapVariant& v)
{
    const int width = int(art.first().size());
    const int height = int(art.size());
    const bool indexed = v.bitCount <= 8;
    const QString order = artPaletteOrder(art);
    // A paletteSize of 0 means the full table, so 4 bits give 1 << 4 = 16 entries.
    const int paletteSize = indexed ? (v.paletteSize ? v.paletteSize : 1 << v.bitCount) : 0;
    QByteArray out;
    append32(out, 40);
    append32(out, std::uint32_t(width));
    // Counts colour and mask rows together: 4 rows of art give 8, even when the mask is left out.
    append32(out, std::uint32_t(2 * height));
    append16(out, 1);
    append16(out, std::uint32_t(v.bitCount));
    append32(out, 0); // no compression
    append32(out, 0);
    append32(out, 0);
    append32(out, 0);
    append32(out, v.paletteSize ? std::uint32_t(v.paletteSize) : 0);
    append32(out, 0);
    for (int i = 0; i < paletteSize; ++i) {
        // The table follows `order`, which the pixel indices below also use; entries past the
        // art's own colours get a filler.
        const QRgb c = i < order.size() ? artColor(order[i]) : qRgb(0x12, 0x34, 0x56);
        out.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c))).append('\0');
    }
    // Rows are padded to 4 bytes: 6 pixels of 24 bits are 144 bits, and 175 / 32 * 4 = 20 bytes.
    const int colorStride = (width * v.bitCount + 31) / 32 * 4;
    for (int y = height - 1; y >= 0; --y) {
        QByteArray row(colorStride, '\0');
        for (int x = 0; x < width; ++x) {
            const QChar c = art[y][x];
            const QRgb color = artColor(c);
            if (indexed) {
                const int bit = x * v.bitCount;
                // The leftmost pixel takes the highest bits: with 4 bits, pixel 1 starts at bit 4
                // and is shifted by 8 - 4 - 4 = 0, into the low half of byte 0.
                row[bit / 8]
                    = char(row[bit / 8] | int(order.indexOf(c)) << (8 - v.bitCount - bit % 8));
            } else {
                row[x * v.bitCount / 8] = char(qBlue(color));
                row[x * v.bitCount / 8 + 1] = char(qGreen(color));
                row[x * v.bitCount / 8 + 2] = char(qRed(color));
                if (v.bitCount == 32)
                    row[x * 4 + 3] = char(v.zeroAlpha ? 0 : qAlpha(color));
            }
        }
        out += row;
    }
    if (v.mask) {
        const int maskStride = (width + 31) / 32 * 4;
        for (int y = height - 1; y >= 0; --y) {
            QByteArray row(maskStride, '\0');
            for (int x = 0; x < width; ++x) {
                if (art[y][x] == u't')
                    row[x / 8] = char(row[x / 8] | 0x80 >> (x % 8));
            }
            out += row;
        }
    }
    return out;
}

QByteArray writeIco(const QList<IcoEntry>& entries, int type)
{
    QByteArray out;
    append16(out, 0);
    append16(out, std::uint32_t(type));
    append16(out, std::uint32_t(entries.size()));
    // The first image follows the 6-byte header and 16 bytes per entry: at 38 for two entries.
    std::uint32_t offset = std::uint32_t(6 + 16 * entries.size());
    for (const IcoEntry& e : entries) {
        out.append(char(e.directoryWidth)).append(char(e.directoryHeight));
        out.append('\0').append('\0');
        append16(out, std::uint32_t(type == 2 ? e.hotSpotX : 1));
        append16(out, std::uint32_t(type == 2 ? e.hotSpotY : e.directoryBitCount));
        append32(out, std::uint32_t(e.image.size()));
        append32(out, offset);
        offset += std::uint32_t(e.image.size());
    }
    // Must keep the order of the loop above, or the offsets would point at the wrong images.
    for (const IcoEntry& e : entries)
        out += e.image;
    return out;
}

QList<QByteArray> icoSeedFiles()
{
    const QStringList art { "..##tt", ".rgbt.", "ycw#..", "tt..#r" };
    const QStringList twoColours { "..##..", ".#..#.", "##..##", "..##.." };
    QList<QByteArray> files;
    for (int bits : { 4, 8, 24, 32 })
        files.append(writeIco({ { icoBitmapImage(art, { bits }), 6, 4, bits } }));
    files.append(writeIco({ { icoBitmapImage(twoColours, { 1 }), 6, 4, 1 } }));
    // With every alpha 0, the mask alone tells which pixels are transparent.
    files.append(writeIco({ { icoBitmapImage(art, { 32, true, true }), 6, 4, 32 } }));
    files.append(writeIco({ { writePng(noisyPngPicture(QSize(5, 3), { 6, 8 }, 7)), 5, 3, 32 } }));
    // Two images, so that the choice between them is exercised.
    files.append(writeIco({ { icoBitmapImage(art, { 8 }), 6, 4, 8 },
        { writePng(noisyPngPicture(QSize(8, 8), { 2, 8 }, 8)), 8, 8, 24 } }));
    return files;
}

QList<QByteArray> curSeedFiles()
{
    const QStringList art { "#t....", "##t...", "#.#t..", "#..#t.", "####tt" };
    QList<QByteArray> files;
    for (int bits : { 1, 8, 32 })
        files.append(writeIco({ { icoBitmapImage(art, { bits }), 6, 5, bits, 0, 0 } }, 2));
    files.append(
        writeIco({ { writePng(noisyPngPicture(QSize(6, 5), { 6, 8 }, 9)), 6, 5, 32, 3, 2 } }, 2));
    return files;
}
