// SPDX-License-Identifier: MIT
#include "MaskReaders.h"

#include <QFile>
#include <png.h>
#include <vector>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

// Turns bitmap and PNG pictures into text masks, a string a row, so that tests can compare shapes
// as lists of strings. The PBM reader parses its header and bits here, with the two helpers below
// moving one shared offset through the file; the X bitmap and PNG readers leave the parsing to
// Xlib and libpng and only classify pixels. The readers that can fail set `error` only then, so a
// picture of no rows also gives an empty list, but leaves `error` as it was.
bool isWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips whitespace and comments, then reads a decimal number; -1 when there is none.
long long pbmNumber(const QByteArray& file, qsizetype* at)
{
    while (*at < file.size()) {
        if (file[*at] == '#') {
            while (*at < file.size() && file[*at] != '\n' && file[*at] != '\r')
                ++*at;
        } else if (isWhitespace(file[*at])) {
            ++*at;
        } else {
            break;
        }
    }
    long long value = -1;
    // The bound on `value` stops the number growing well before the multiplication by ten could
    // overflow; digits left over stay unread at `*at`.
    while (*at < file.size() && file[*at] >= '0' && file[*at] <= '9' && value < (1LL << 40)) {
        // The first digit replaces the -1 instead of being added to it: "12" goes -1, 1, 12.
        value = (value < 0 ? 0 : value * 10) + (file[*at] - '0');
        ++*at;
    }
    return value;
}

} // namespace

QStringList pbmMask(const QByteArray& file, QString* error)
{
    if (!file.startsWith("P4")) {
        *error = "no P4 magic number";
        return {};
    }
    qsizetype at = 2;
    const long long width = pbmNumber(file, &at);
    const long long height = pbmNumber(file, &at);
    if (width < 0 || height < 0 || at >= file.size() || !isWhitespace(file[at])) {
        *error = "no width, height and whitespace after them";
        return {};
    }
    // Exactly one whitespace byte is skipped, because a raster byte may itself be 0x20 or 0x0A.
    ++at;
    const long long rowBytes = (width + 7) / 8;
    // The raster must match exactly, which also keeps the reads below inside the file: 10 x 3
    // pixels take 2 bytes a row, 6 in all.
    if (file.size() - at != rowBytes * height) {
        *error = QString("%1 bytes of raster, not %2").arg(file.size() - at).arg(rowBytes * height);
        return {};
    }
    QStringList mask;
    for (long long y = 0; y < height; ++y) {
        QString row(qsizetype(width), u'.');
        for (long long x = 0; x < width; ++x) {
            // Pixel 10 of a row is in its byte 1, under the mask 0x80 >> 2 = 0x20.
            const auto byte = std::uint8_t(file[at + y * rowBytes + x / 8]);
            if (byte & (0x80 >> (x % 8)))
                row[qsizetype(x)] = u'#';
        }
        mask << row;
    }
    return mask;
}

QStringList xbmMask(const QString& path, QString* error)
{
    unsigned width = 0;
    unsigned height = 0;
    unsigned char* data = nullptr;
    int hotX = 0;
    int hotY = 0;
    const int status = XReadBitmapFileData(
        QFile::encodeName(path).constData(), &width, &height, &data, &hotX, &hotY);
    if (status != BitmapSuccess) {
        *error = QString("XReadBitmapFileData says %1").arg(status);
        return {};
    }
    // Xlib's bitmap data: rows padded to whole bytes, the leftmost pixel in the least
    // significant bit.
    const unsigned rowBytes = (width + 7) / 8;
    QStringList mask;
    for (unsigned y = 0; y < height; ++y) {
        QString row(qsizetype(width), u'.');
        for (unsigned x = 0; x < width; ++x)
            if (data[y * rowBytes + x / 8] & (1u << (x % 8)))
                row[qsizetype(x)] = u'#';
        mask << row;
    }
    // Xlib allocated the bitmap data, and the caller has to release it.
    XFree(data);
    return mask;
}

QStringList colourMask(const QImage& image, QRgb shape)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    QStringList mask;
    for (int y = 0; y < argb.height(); ++y) {
        QString row(argb.width(), u'?');
        for (int x = 0; x < argb.width(); ++x) {
            // The shape is tested first, alpha included; after that, alpha 0 is background
            // whatever the colour channels hold.
            const QRgb pixel = argb.pixel(x, y);
            if (pixel == shape)
                row[x] = u'#';
            else if (qAlpha(pixel) == 0)
                row[x] = u'.';
        }
        mask << row;
    }
    return mask;
}

QStringList pngRgbaMask(const QByteArray& file, QString* error)
{
    // libpng needs the structure zeroed and its version set before the read begins.
    png_image image {};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.constData(), std::size_t(file.size()))) {
        *error = QString::fromLatin1(image.message);
        return {};
    }
    // Set after the header is read, which fills in the file's own format, and before
    // PNG_IMAGE_SIZE, which depends on it.
    image.format = PNG_FORMAT_RGBA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        *error = QString::fromLatin1(image.message);
        png_image_free(&image);
        return {};
    }
    QStringList mask;
    // A row stride of 0 above means rows packed without gaps, so one pointer can step 4 bytes a
    // pixel through the whole picture.
    const unsigned char* at = pixels.data();
    for (png_uint_32 y = 0; y < image.height; ++y) {
        QString row(int(image.width), u'?');
        for (png_uint_32 x = 0; x < image.width; ++x, at += 4) {
            if (at[0] == 0 && at[1] == 0x80 && at[2] == 0 && at[3] == 0xFF)
                row[int(x)] = u'#';
            else if (at[0] == 0 && at[1] == 0 && at[2] == 0 && at[3] == 0)
                row[int(x)] = u'.';
        }
        mask << row;
    }
    return mask;
}
