// SPDX-License-Identifier: MIT
#include "imaging/Recognition.h"

#include "imaging/FileSnapshot.h"
#include "imaging/LoadReport.h"
#include "imaging/codecs/BmpDecoder.h"
#include "imaging/codecs/GifDecoder.h"
#include "imaging/codecs/IcoDecoder.h"
#include "imaging/codecs/JpegDecoder.h"
#include "imaging/codecs/PngDecoder.h"
#include "imaging/codecs/Signatures.h"

#include <new>

// Format_ARGB32 and Format_RGB32 store each pixel as a native 32-bit 0xAARRGGBB value,
// which is the blue, green, red, alpha byte order the pixel block promises only on a
// little-endian host.
// FIXME: a big-endian host needs the decoded pixels byte-swapped into that order.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "pixel blocks assume a little-endian host");

namespace Imaging {

namespace {

// How much of a file is read before its header decides: enough for every header the
// formats put first, and for the markers a JPEG usually has before its frame header.
constexpr qint64 kHeaderBytes = 64 * 1024;

using HeaderReader = Status (*)(const QByteArray&, qint64, ImageHeader*);
using WholeDecoder = Status (*)(const QByteArray&, const ImageHeader&, QImage*);

// One row per format: how its files begin, and its decoder's two calls. JPEG, which can
// also decode reduced, has its own call for that.
struct FormatEntry
{
    ImageFormat format;
    QByteArrayView magic;
    HeaderReader readHeader;
    WholeDecoder decode;
};

Status decodeWholeJpeg(const QByteArray& file, const ImageHeader& header, QImage* image)
{
    return decodeJpeg(file, header, 8, image);
}

Status decodeWholeGif(const QByteArray& file, const ImageHeader& header, QImage* image)
{
    return decodeGif(file, header, image);
}

constexpr FormatEntry kFormats[] {
    { ImageFormat::Bmp, kBmpSignature, readBmpHeader, decodeBmp },
    { ImageFormat::Jpeg, kJpegSignature, readJpegHeader, decodeWholeJpeg },
    { ImageFormat::Png, kPngSignature, readPngHeader, decodePng },
    { ImageFormat::Gif, kGif87aSignature, readGifHeader, decodeWholeGif },
    { ImageFormat::Gif, kGif89aSignature, readGifHeader, decodeWholeGif },
    { ImageFormat::Ico, kIcoSignature, readIcoHeader, decodeIco },
    { ImageFormat::Cur, kCurSignature, readIcoHeader, decodeIco },
};

// The format a file's first bytes announce, if any.
const FormatEntry* formatFromMagic(const QByteArray& bytes)
{
    for (const FormatEntry& entry : kFormats)
        if (bytes.startsWith(entry.magic))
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
    if (!entry) {
        reportNotAPicture();
        return UnknownImageFormat;
    }
    ImageHeader header;
    const Status status = entry->readHeader(bytes, fileSize, &header);
    *truncated = status != Ok && header.truncated && bytes.size() < fileSize;
    if (status == UnknownImageFormat && !*truncated)
        reportDamaged(entry->format, QStringLiteral("its header"));
    if (status != Ok)
        return status;
    image->format = entry->format;
    if (reach)
        *reach = header.reach;
    image->header = std::move(header);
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
    // What the first bytes could not tell is not what the whole file says.
    startLoadReport();
    if (file.readFirst(file.size(), bytes) != FileSnapshot::Read::Ok)
        return FileNotFound;
    return recogniseBytes(*bytes, file.size(), image, &truncated, reach);
}

} // namespace

static Status readImageFileUnguarded(const QString& path, EncodedImage* image)
{
    // A file rewritten in place while it is read would give a mix of both versions: the
    // read counts only when the file is unchanged from before it to after it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        startLoadReport();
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
        reportRead(recognised.format, recognised.size());
        *image = std::move(recognised);
        return Ok;
    }
    reportUnreadable(0); // it changed while it was read, every time
    return FileNotFound;
}

static Status recogniseImageUnguarded(QByteArray bytes, EncodedImage* image)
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
        return image.size();
    return canDecodeScaled(image) ? jpegScaledSize(image.size(), eighths) : QSize();
}

static Status decodeImageUnguarded(
    const EncodedImage& image, int eighths, QImage* decoded, DecodedRows* told)
{
    if (eighths != 8 && !canDecodeScaled(image))
        return InvalidParameter;
    const Status status = eighths == 8 && image.format != ImageFormat::Jpeg
        ? entryFor(image.format).decode(image.bytes, image.header, decoded)
        : decodeJpeg(image.bytes, image.header, eighths, decoded, JpegThreads::Any, told);
    if (status == Ok)
        reportDecodeScale(eighths);
    else if (status == UnknownImageFormat)
        reportDamaged(image.format, QStringLiteral("its pixel data"));
    return status;
}

// The engine's one guard against memory running out, in our code or between a library's
// steps (the libraries' own allocations fail by status, not by exception): a call that
// cannot get its memory is OutOfMemory, and nothing it made is kept.
template <typename Call> Status guarded(Call call)
{
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    }
}

Status readImageFile(const QString& path, EncodedImage* image)
{
    return guarded([&] { return readImageFileUnguarded(path, image); });
}

Status recogniseImage(QByteArray bytes, EncodedImage* image)
{
    return guarded([&] { return recogniseImageUnguarded(std::move(bytes), image); });
}

Status decodeImage(const EncodedImage& image, int eighths, QImage* decoded, DecodedRows* told)
{
    return guarded([&] { return decodeImageUnguarded(image, eighths, decoded, told); });
}

} // namespace Imaging
