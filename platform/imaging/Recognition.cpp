// SPDX-License-Identifier: MIT
#include "imaging/Recognition.h"

#include "imaging/FileSnapshot.h"
#include "imaging/FormatTable.h"
#include "imaging/LoadReport.h"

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

// Recognises `bytes` (the file, or its first bytes) through the format's header reader;
// `*reach` is how much of the file the image can use, -1 for all of it.
Status recogniseBytes(const QByteArray& bytes, qint64 fileSize, EncodedImage* image,
    bool* truncated, LoadReport* report, qint64* reach = nullptr)
{
    const FormatEntry* entry = formatFromSignature(bytes);
    if (!entry) {
        reportNotAPicture(report);
        return UnknownImageFormat;
    }
    FormatHeader header;
    const Status status = entry->readHeader(bytes, fileSize, &header, report);
    *truncated = status != Ok && commonHeader(header).truncated && bytes.size() < fileSize;
    if (status == UnknownImageFormat && !*truncated)
        reportDamaged(report, entry->format, QStringLiteral("its header"));
    if (status != Ok)
        return status;
    image->format = entry->format;
    if (reach)
        *reach = commonHeader(header).reach;
    image->header = std::move(header);
    return Ok;
}

// Recognises the bytes read so far; when the header reaches past them, reads the whole
// file and asks again. FileNotFound when the rest cannot be read as it was.
Status recogniseSnapshot(
    FileSnapshot& file, QByteArray* bytes, EncodedImage* image, qint64* reach, LoadReport* report)
{
    bool truncated = false;
    const Status status = recogniseBytes(*bytes, file.size(), image, &truncated, report, reach);
    if (!truncated)
        return status;
    // What the first bytes could not tell is not what the whole file says.
    startLoadReport(report);
    if (file.readFirst(file.size(), bytes) != FileSnapshot::Read::Ok)
        return FileNotFound;
    return recogniseBytes(*bytes, file.size(), image, &truncated, report, reach);
}

} // namespace

static Status readImageFileUnguarded(const QString& path, EncodedImage* image, LoadReport* report)
{
    // A file rewritten in place while it is read would give a mix of both versions: the
    // read counts only when the file is unchanged from before it to after it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        startLoadReport(report);
        FileSnapshot file;
        if (const Status status = file.open(path, report); status != Ok)
            return status;
        QByteArray bytes;
        if (file.readFirst(kHeaderBytes, &bytes) != FileSnapshot::Read::Ok)
            continue;
        EncodedImage recognised;
        qint64 reach = -1;
        const Status status = recogniseSnapshot(file, &bytes, &recognised, &reach, report);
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
        reportRead(report, recognised.format, recognised.size());
        *image = std::move(recognised);
        return Ok;
    }
    reportUnreadable(report, 0); // it changed while it was read, every time
    return FileNotFound;
}

static Status recogniseImageUnguarded(QByteArray bytes, EncodedImage* image, LoadReport* report)
{
    bool truncated = false;
    EncodedImage recognised;
    if (const Status status = recogniseBytes(bytes, bytes.size(), &recognised, &truncated, report);
        status != Ok)
        return status;
    recognised.bytes = std::move(bytes);
    *image = std::move(recognised);
    return Ok;
}

bool canDecodeScaled(const EncodedImage& image)
{
    return formatEntry(image.format).scaledSize != nullptr;
}

QSize scaledSize(const EncodedImage& image, int eighths)
{
    if (eighths == 8)
        return image.size();
    const auto scaled = formatEntry(image.format).scaledSize;
    return scaled ? scaled(image.size(), eighths) : QSize();
}

static Status decodeImageUnguarded(
    EncodedImage& image, int eighths, QImage* decoded, LoadReport* report, DecodedRows* told)
{
    if (eighths != 8 && !canDecodeScaled(image))
        return InvalidParameter;
    const Status status = formatEntry(image.format)
                              .decode(image.bytes, image.header, eighths, decoded, report, told);
    if (status == Ok)
        reportDecodeScale(report, eighths);
    else if (status == UnknownImageFormat)
        reportDamaged(report, image.format, QStringLiteral("its pixel data"));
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

Status readImageFile(const QString& path, EncodedImage* image, LoadReport* report)
{
    return guarded([&] { return readImageFileUnguarded(path, image, report); });
}

Status recogniseImage(QByteArray bytes, EncodedImage* image, LoadReport* report)
{
    return guarded([&] { return recogniseImageUnguarded(std::move(bytes), image, report); });
}

Status decodeImage(
    EncodedImage& image, int eighths, QImage* decoded, LoadReport* report, DecodedRows* told)
{
    return guarded([&] { return decodeImageUnguarded(image, eighths, decoded, report, told); });
}

} // namespace Imaging
