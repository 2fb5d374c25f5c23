// SPDX-License-Identifier: MIT
#include "gdiplus/ImageFile.h"

#include "gdiplus/FileSnapshot.h"
#include "gdiplus/codecs/BmpDecoder.h"
#include "gdiplus/codecs/GifDecoder.h"
#include "gdiplus/codecs/IcoDecoder.h"
#include "gdiplus/codecs/JpegDecoder.h"
#include "gdiplus/codecs/PngDecoder.h"

#include <cstring>

// Format_ARGB32 and Format_RGB32 store each pixel as a native 32-bit 0xAARRGGBB value,
// which is the blue, green, red, alpha byte order the pixel block promises only on a
// little-endian host.
// FIXME: a big-endian host needs the decoded pixels byte-swapped into that order.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "pixel blocks assume a little-endian host");

namespace Gdiplus {

namespace {

// How much of a file is read before its header decides: enough for every header the
// formats put first, and for the markers a JPEG usually has before its frame header.
constexpr qint64 kHeaderBytes = 64 * 1024;

using HeaderReader = Status (*)(const QByteArray&, qint64, ImageHeader*);
using WholeDecoder = Status (*)(const QByteArray&, QImage*);

// One row per format: how its files begin, and its decoder's two calls. JPEG, which can
// also decode reduced, has its own call for that.
struct FormatEntry
{
    ImageFormat format;
    const char* magic;
    qsizetype magicSize;
    HeaderReader readHeader;
    WholeDecoder decode;
};

Status decodeWholeJpeg(const QByteArray& file, QImage* image)
{
    return decodeJpeg(file, 8, image);
}

constexpr FormatEntry kFormats[] {
    { ImageFormat::Bmp, "BM", 2, readBmpHeader, decodeBmp },
    { ImageFormat::Jpeg, "\xFF\xD8\xFF", 3, readJpegHeader, decodeWholeJpeg },
    { ImageFormat::Png, "\x89PNG\r\n\x1A\n", 8, readPngHeader, decodePng },
    { ImageFormat::Gif, "GIF87a", 6, readGifHeader, decodeGif },
    { ImageFormat::Gif, "GIF89a", 6, readGifHeader, decodeGif },
    { ImageFormat::Ico, "\0\0\1\0", 4, readIcoHeader, decodeIco },
};

// The format a file's first bytes announce, if any.
const FormatEntry* formatFromMagic(const QByteArray& bytes)
{
    for (const FormatEntry& entry : kFormats)
        if (bytes.size() >= entry.magicSize
            && std::memcmp(bytes.constData(), entry.magic, std::size_t(entry.magicSize)) == 0)
            return &entry;
    return nullptr;
}

const FormatEntry& entryFor(ImageFormat format)
{
    for (const FormatEntry& entry : kFormats)
        if (entry.format == format)
            return entry;
    Q_UNREACHABLE();
}

// Recognises `bytes` (the file, or its first bytes) through the format's header reader;
// `*reach` is how much of the file the image can use, -1 for all of it.
Status recogniseBytes(const QByteArray& bytes, qint64 fileSize, EncodedImage* image,
    bool* truncated, qint64* reach = nullptr)
{
    const FormatEntry* entry = formatFromMagic(bytes);
    if (!entry)
        return UnknownImageFormat;
    ImageHeader header;
    const Status status = entry->readHeader(bytes, fileSize, &header);
    *truncated = status != Ok && header.truncated && bytes.size() < fileSize;
    if (status != Ok)
        return status;
    image->format = entry->format;
    image->size = header.size;
    if (reach)
        *reach = header.reach;
    return Ok;
}

// Recognises the bytes read so far; when the header reaches past them, reads the whole
// file and asks again. FileNotFound when the rest cannot be read as it was.
Status recogniseSnapshot(FileSnapshot& file, QByteArray* bytes, EncodedImage* image, qint64* reach)
{
    bool truncated = false;
    const Status status = recogniseBytes(*bytes, file.size(), image, &truncated, reach);
    if (!truncated)
        return status;
    if (file.readFirst(file.size(), bytes) != FileSnapshot::Read::Ok)
        return FileNotFound;
    return recogniseBytes(*bytes, file.size(), image, &truncated, reach);
}

} // namespace

Status readImageFile(const QString& path, EncodedImage* image)
{
    // A file rewritten in place while it is read would give a mix of both versions: the
    // read counts only when the file is unchanged from before it to after it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        FileSnapshot file;
        if (const Status status = file.open(path); status != Ok)
            return status;
        QByteArray bytes;
        if (file.readFirst(kHeaderBytes, &bytes) != FileSnapshot::Read::Ok)
            continue;
        EncodedImage recognised;
        qint64 reach = -1;
        const Status status = recogniseSnapshot(file, &bytes, &recognised, &reach);
        if (status == FileNotFound)
            continue;
        if (status != Ok)
            return status;
        // Nothing past what the image can reach is read: a small picture followed by
        // megabytes of anything costs what the picture does.
        const qint64 wanted = reach >= 0 && reach < file.size() ? reach : file.size();
        if (file.readFirst(wanted, &bytes) != FileSnapshot::Read::Ok || !file.unchanged())
            continue;
        recognised.bytes = std::move(bytes);
        *image = std::move(recognised);
        return Ok;
    }
    return FileNotFound;
}

Status recogniseImage(QByteArray bytes, EncodedImage* image)
{
    bool truncated = false;
    EncodedImage recognised;
    if (const Status status = recogniseBytes(bytes, bytes.size(), &recognised, &truncated);
        status != Ok)
        return status;
    recognised.bytes = std::move(bytes);
    *image = std::move(recognised);
    return Ok;
}

bool canDecodeScaled(const EncodedImage& image)
{
    return image.format == ImageFormat::Jpeg;
}

QSize scaledSize(const EncodedImage& image, int eighths)
{
    if (eighths == 8)
        return image.size;
    return canDecodeScaled(image) ? jpegScaledSize(image.size, eighths) : QSize();
}

Status decodeImage(const EncodedImage& image, int eighths, QImage* decoded)
{
    if (eighths == 8)
        return entryFor(image.format).decode(image.bytes, decoded);
    if (!canDecodeScaled(image))
        return InvalidParameter;
    return decodeJpeg(image.bytes, eighths, decoded);
}

} // namespace Gdiplus
