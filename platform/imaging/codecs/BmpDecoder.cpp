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
// Two signature bytes, four of file size and four reserved come before it: 2 + 4 + 4 = 10. The
// field's own four bytes end the header at 14.
constexpr qint64 kDataOffsetField = 10;

// What the header reader checked, for the decode to go on from.
struct BmpState : DecoderState
{
    Dib dib;
};

Status parse(const ByteReader& file, Dib* dib)
{
    // Counted before the signature test, so bytes that turn out not to be a BMP count as a parse
    // too.
    countHeaderParsed();
    // The length test must come before the read of the data offset below, which needs bytes 10 to
    // 13.
    if (!file.startsWith(kBmpSignature) || !file.has(0, kFileHeaderSize))
        return UnknownImageFormat;
    return readDib(file, kFileHeaderSize, file.u32(kDataOffsetField), DibKind::File, false, dib);
}

} // namespace

Status readBmpHeader(const QByteArray& bytes, qint64 fileSize, ImageHeader* header)
{
    const ByteReader file(bytes, fileSize);
    auto state = std::make_shared<BmpState>();
    const Status status = parse(file, &state->dib);
    if (status != Ok) {
        header->truncated = file.isShort();
        return status;
    }
    const Dib& dib = state->dib;
    header->size = QSize(int(dib.width), int(dib.height));
    header->depth = dib.bitCount;
    header->reach = dib.dataEnd;
    // Moving the pointer leaves the BmpState where it is. The header then shares ownership of it,
    // so the later decode can use the Dib without parsing again.
    header->state = std::move(state);
    return Ok;
}

Status decodeBmp(const QByteArray& data, QImage* image)
{
    ImageHeader header;
    if (const Status status = readBmpHeader(data, data.size(), &header); status != Ok)
        return status;
    return decodeBmp(data, header, image);
}

Status decodeBmp(const QByteArray& data, const ImageHeader& header, QImage* image)
{
    const auto* state = dynamic_cast<const BmpState*>(header.state.get());
    // A null state, or one left by another format's reader, fails the cast. The overload called
    // here parses the header itself and comes back with a BmpState, so the two do not call each
    // other endlessly.
    if (!state)
        return decodeBmp(data, image);
    const ByteReader file(data);
    const Dib& dib = state->dib;
    // Run-length data can skip pixels, which must stay transparent, so it needs the alpha format
    // even without an alpha mask.
    const bool hasAlpha = dib.runLengths() || dib.alpha.mask != 0;
    QImage decoded = newDecodedImage(QSize(int(dib.width), int(dib.height)),
        hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (decoded.isNull())
        return OutOfMemory;
    // Decoding goes into a local image, so on failure the caller's `*image` keeps what it held.
    if (!decodeDibPixels(file, dib, &decoded))
        return UnknownImageFormat;
    *image = std::move(decoded);
    return Ok;
}

} // namespace Imaging
