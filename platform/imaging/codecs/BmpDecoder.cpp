// SPDX-License-Identifier: MIT
#include "imaging/codecs/BmpDecoder.h"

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

Status parse(const ByteReader& file, Dib* dib)
{
    if (!file.startsWith(kBmpSignature) || !file.has(0, kFileHeaderSize))
        return UnknownImageFormat;
    return readDib(file, kFileHeaderSize, file.u32(kDataOffsetField), DibKind::File, false, dib);
}

} // namespace

Status readBmpHeader(const QByteArray& bytes, qint64 fileSize, ImageHeader* header)
{
    const ByteReader file(bytes, fileSize);
    Dib dib;
    const Status status = parse(file, &dib);
    if (status == Ok)
        header->size = QSize(int(dib.width), int(dib.height));
    else
        header->truncated = file.isShort();
    return status;
}

Status decodeBmp(const QByteArray& data, QImage* image)
{
    const ByteReader file(data);
    Dib dib;
    if (const Status status = parse(file, &dib); status != Ok)
        return status;
    const bool hasAlpha = dib.runLengths() || dib.alpha.mask != 0;
    QImage decoded = newDecodedImage(QSize(int(dib.width), int(dib.height)),
        hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (decoded.isNull())
        return OutOfMemory;
    if (!decodeDibPixels(file, dib, &decoded))
        return UnknownImageFormat;
    *image = std::move(decoded);
    return Ok;
}

} // namespace Imaging
