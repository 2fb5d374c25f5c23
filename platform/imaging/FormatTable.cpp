// SPDX-License-Identifier: MIT
#include "imaging/FormatTable.h"

#include "imaging/codecs/Signatures.h"

namespace Imaging {

namespace {

// A row's header reader: the format's own, into a fresh record of its own type.
template <typename Header, Status (*read)(const QByteArray&, qint64, Header*, LoadReport*)>
Status readInto(const QByteArray& bytes, qint64 fileSize, FormatHeader* header, LoadReport* report)
{
    // emplace discards whatever record `*header` held, so the reader starts from a fresh one, and
    // the variant holds this row's type even when the read fails.
    return read(bytes, fileSize, &header->emplace<Header>(), report);
}

// A row's decoder for a format decoded only whole. The record is the one the same row's
// header reader put there: the format and the record are set together by recognition.
template <typename Header, Status (*decode)(const QByteArray&, const Header&, QImage*, LoadReport*)>
Status decodeWhole(const QByteArray& file, FormatHeader& header, int eighths, QImage* image,
    LoadReport* report, DecodedRows*)
{
    // Rows using this decoder have a null scaledSize, so 8 is the only scale they accept.
    if (eighths != 8)
        return InvalidParameter;
    // std::get throws if the variant holds another type, so the header must come from the same
    // row's reader.
    return decode(file, std::get<Header>(header), image, report);
}

// Passes `eighths` and `told` on to the decoder, where decodeWhole accepts only 8 and leaves its
// DecodedRows unused.
Status decodeJpegAt(const QByteArray& file, FormatHeader& header, int eighths, QImage* image,
    LoadReport* report, DecodedRows* told)
{
    return decodeJpeg(
        file, std::get<JpegHeader>(header), eighths, image, JpegThreads::Any, told, report);
}

// Icons and cursors share one record type, reader and decoder, so the variant's alternative cannot
// tell them apart; `format` does.
constexpr FormatEntry kFormats[] {
    { ImageFormat::Bmp, "BMP", "bmp", { kBmpSignature, {} }, readInto<BmpHeader, readBmpHeader>,
        decodeWhole<BmpHeader, decodeBmp>, nullptr },
    { ImageFormat::Jpeg, "JPEG", "jpeg", { kJpegSignature, {} },
        readInto<JpegHeader, readJpegHeader>, decodeJpegAt, jpegScaledSize },
    { ImageFormat::Png, "PNG", "png", { kPngSignature, {} }, readInto<PngHeader, readPngHeader>,
        decodeWhole<PngHeader, decodePng>, nullptr },
    { ImageFormat::Gif, "GIF", "gif", { kGif87aSignature, kGif89aSignature },
        readInto<GifHeader, readGifHeader>, decodeWhole<GifHeader, decodeGif>, nullptr },
    { ImageFormat::Ico, "ICO", "ico", { kIcoSignature, {} }, readInto<IcoHeader, readIcoHeader>,
        decodeWhole<IcoHeader, decodeIco>, nullptr },
    { ImageFormat::Cur, "CUR", "cur", { kCurSignature, {} }, readInto<IcoHeader, readIcoHeader>,
        decodeWhole<IcoHeader, decodeIco>, nullptr },
};

} // namespace

const ImageHeader& commonHeader(const FormatHeader& header)
{
    // The explicit reference return type matters: a deduced one would return a copy, and the
    // caller's reference would dangle.
    return std::visit(
        [](const ImageHeader& common) -> const ImageHeader& { return common; }, header);
}

ImageHeader& commonHeader(FormatHeader& header)
{
    // Changes made through the result land in the record held by `header`.
    return std::visit([](ImageHeader& common) -> ImageHeader& { return common; }, header);
}

std::span<const FormatEntry> formatTable()
{
    // The table has static storage, so the span and pointers to its rows stay valid for the whole
    // run.
    return kFormats;
}

const FormatEntry& formatEntry(ImageFormat format)
{
    for (const FormatEntry& entry : kFormats)
        if (entry.format == format)
            return entry;
    // Reaching this is undefined behaviour, so a new ImageFormat value needs its row in kFormats
    // before it is looked up here or through formatName.
    Q_UNREACHABLE();
}

const FormatEntry* formatFromSignature(QByteArrayView bytes)
{
    for (const FormatEntry& entry : kFormats)
        for (const QByteArrayView signature : entry.signatures)
            if (!signature.isEmpty() && bytes.startsWith(signature))
                return &entry;
    return nullptr;
}

const char* formatName(ImageFormat format)
{
    return formatEntry(format).name;
}

} // namespace Imaging
