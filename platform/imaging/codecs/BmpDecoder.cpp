// SPDX-License-Identifier: MIT
#include "imaging/codecs/BmpDecoder.h"

#include "imaging/WorkCounters.h"
#include "imaging/codecs/ByteReader.h"
#include "imaging/codecs/DibReader.h"
#include "imaging/codecs/ImageBuffer.h"
#include "imaging/codecs/Signatures.h"

namespace Imaging {

namespace {

// The file header: the signature, the file's size (never trusted), two reserved fields
// and the offset of the pixel data; the info header follows it.
constexpr qint64 kFileHeaderSize = 14;
constexpr qint64 kDataOffsetField = 10;

Status parse(const ByteReader& file, Dib* dib, LoadReport* report)
{
    countHeaderParsed();
    // Both tests mark the reader short when the file goes on past the bytes given, which
    // readBmpHeader passes on as truncated. They must pass before the data offset is read, since
    // u32 checks no bounds.
    if (!file.startsWith(kBmpSignature) || !file.has(0, kFileHeaderSize))
        return UnknownImageFormat;
    return readDib(
        file, kFileHeaderSize, file.u32(kDataOffsetField), DibKind::File, false, dib, report);
}

} // namespace

Status readBmpHeader(
    const QByteArray& bytes, qint64 fileSize, BmpHeader* header, LoadReport* report)
{
    const ByteReader file(bytes, fileSize);
    *header = BmpHeader();
    const Status status = parse(file, &header->dib, report);
    if (status != Ok) {
        // A failed parse can leave the dib half filled, so the record is cleared and just the
        // truncated mark is set again.
        const bool truncated = file.isShort();
        *header = BmpHeader();
        header->truncated = truncated;
        return status;
    }
    const Dib& dib = header->dib;
    // The casts lose nothing: checkGeometry let through a positive width and a height other than
    // INT_MIN, both from signed 32-bit or unsigned 16-bit fields.
    header->size = QSize(int(dib.width), int(dib.height));
    header->depth = dib.bitCount;
    header->reach = dib.dataEnd;
    return Ok;
}

Status decodeBmp(const QByteArray& data, QImage* image, LoadReport* report)
{
    BmpHeader header;
    if (const Status status = readBmpHeader(data, data.size(), &header, report); status != Ok)
        return status;
    return decodeBmp(data, header, image, report);
}

// The header must come from these same bytes: uncompressed rows are read at the offsets it holds
// with no further bounds check.
Status decodeBmp(const QByteArray& data, const BmpHeader& header, QImage* image, LoadReport*)
{
    if (header.size.isEmpty())
        return InvalidParameter;
    const ByteReader file(data);
    const Dib& dib = header.dib;
    const bool hasAlpha = dib.runLengths() || dib.alpha.mask != 0;
    QImage decoded = newDecodedImage(QSize(int(dib.width), int(dib.height)),
        hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (decoded.isNull())
        return OutOfMemory;
    // Run-length data can still end inside a command here. The pixels are in a local image, so
    // `*image` keeps its old content on failure.
    if (!decodeDibPixels(file, dib, &decoded))
        return UnknownImageFormat;
    *image = std::move(decoded);
    return Ok;
}

} // namespace Imaging
