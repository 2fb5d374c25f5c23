// SPDX-License-Identifier: MIT
#include "SeedFiles.h"

#include "BmpWriter.h"
#include "GifWriter.h"
#include "IcoWriter.h"
#include "JpegWriter.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QImage>

namespace {

// Builds encoded image files in memory for a requested format. seedFiles picks the source: small
// drawings go through the BMP writer once per variant, or are painted into a QImage and saved by
// Qt's encoders, while JPEG adds restart and sync files, and GIF and CUR come wholly from their
// own helpers. The BMP and Qt paths share this drawing, 13 columns by 5 rows.
const QStringList kArt { ".....#######.", "..rr..g..bb..", ".y.........c.", "..w#######w..",
    "......t......" };

QList<QByteArray> bmpSeeds()
{
    const QStringList twoColours { "..#", "#.#" };
    using M = std::array<std::uint32_t, 4>;
    const QList<std::pair<QStringList, BmpVariant>> variants {
        { twoColours, { 1 } },
        { kArt, { 4 } },
        { kArt, { 8, 0, 40, false, 9 } },
        { kArt, { 16 } },
        { kArt, { 16, 3, 40, false, 0, M { 0xF800, 0x07E0, 0x001F, 0 } } },
        { kArt, { 16, 6, 40, false, 0, M { 0x0F00, 0x00F0, 0x000F, 0xF000 } } },
        { kArt, { 24 } },
        { kArt, { 24, 0, 40, true } },
        { kArt, { 32 } },
        { kArt, { 32, 3, 124, false, 0, M { 0xFF00, 0xFF0000, 0xFF000000, 0xFF } } },
        { kArt, { 32, 3, 56, false, 0, M { 0x3FF00000, 0xFFC00, 0x3FF, 0 } } },
        { kArt, { 8, 1 } },
        { kArt, { 4, 2 } },
        { kArt, { 8, 0, 12 } },
        { kArt, { 24, 0, 108 } },
        { kArt, { 4, 0, 64 } },
    };
    QList<QByteArray> files;
    for (const auto& [art, variant] : variants)
        files << writeBmp(art, variant);
    return files;
}

QByteArray encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, quality);
    return bytes;
}

QList<QByteArray> qtEncoded(const char* format)
{
    // The first row sets the width for every row, so a shorter row below would be indexed past its
    // end.
    QImage art(kArt[0].size(), kArt.size(), QImage::Format_ARGB32);
    for (int y = 0; y < art.height(); ++y)
        for (int x = 0; x < art.width(); ++x)
            art.setPixel(x, y, artColor(kArt[y][x]));
    // The same drawing with alpha, without it and in grey, so the encoder is given three pixel
    // formats.
    return { encoded(art, format), encoded(art.convertToFormat(QImage::Format_RGB32), format),
        encoded(art.convertToFormat(QImage::Format_Grayscale8), format) };
}

} // namespace

QList<QByteArray> seedFiles(Imaging::ImageFormat format)
{
    using Imaging::ImageFormat;
    switch (format) {
    case ImageFormat::Bmp:
        return bmpSeeds();
    case ImageFormat::Jpeg:
        return qtEncoded("JPEG") + jpegRestartSeedFiles() + jpegSyncSeedFiles();
    case ImageFormat::Png:
        return qtEncoded("PNG");
    case ImageFormat::Gif:
        return gifSeedFiles();
    case ImageFormat::Ico:
        return qtEncoded("ICO");
    case ImageFormat::Cur:
        return curSeedFiles();
    }
    // Reached only for a value with no case above: an empty list, not an error.
    return {};
}
