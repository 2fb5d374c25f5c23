// SPDX-License-Identifier: MIT
#include "gdiplus/codecs/BmpDecoder.h"

#include "gdiplus/ImageLimits.h"
#include "gdiplus/codecs/ImageBuffer.h"

#include <QList>
#include <QtEndian>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace Gdiplus {

namespace {

enum Compression : std::uint32_t
{
    Rgb = 0,
    Rle8 = 1,
    Rle4 = 2,
    BitFields = 3,
    AlphaBitFields = 6
};

constexpr qint64 kFileHeaderSize = 14;
constexpr QRgb kOutOfPalette = 0xFF000000;
constexpr QRgb kSkipped = 0x00000000;

// The file, or only its beginning: `size()` is the whole file's, and reading past the
// bytes there are marks the view as short, so that the caller can read the rest and ask
// again.
class Bytes
{
public:
    explicit Bytes(const QByteArray& data, qint64 fileSize = -1)
        : m_data(reinterpret_cast<const std::uint8_t*>(data.constData()))
        , m_have(data.size())
        , m_size(fileSize < 0 ? data.size() : fileSize)
    {
    }
    qint64 size() const { return m_size; }
    bool has(qint64 at, qint64 count) const
    {
        if (at < 0 || count < 0 || at > m_size - count)
            return false;
        if (at > m_have - count) {
            m_short = true;
            return false;
        }
        return true;
    }
    bool isShort() const { return m_short; }
    std::uint8_t u8(qint64 at) const { return m_data[at]; }
    std::uint16_t u16(qint64 at) const { return std::uint16_t(m_data[at] | m_data[at + 1] << 8); }
    std::uint32_t u32(qint64 at) const
    {
        return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16;
    }
    std::int32_t i32(qint64 at) const { return std::int32_t(u32(at)); }
    const std::uint8_t* at(qint64 offset) const { return m_data + offset; }

private:
    const std::uint8_t* m_data;
    qint64 m_have;
    qint64 m_size;
    mutable bool m_short = false;
};

struct Channel
{
    std::uint32_t mask = 0;
    int shift = 0;
    std::uint64_t max = 0; // largest value of the channel's bits

    explicit Channel(std::uint32_t m = 0)
        : mask(m)
        , shift(m ? std::countr_zero(m) : 0)
        , max(m ? (std::uint64_t(m) >> std::countr_zero(m)) : 0)
    {
    }
    bool contiguous() const { return mask == 0 || ((max + 1) & max) == 0; }
    // The channel as 8 bits, rounded to nearest; `absent` when the mask is empty.
    int value(std::uint32_t pixel, int absent) const
    {
        if (!mask)
            return absent;
        const std::uint64_t v = (pixel & mask) >> shift;
        if (max == 255)
            return int(v);
        return int((v * 255 * 2 + max) / (2 * max));
    }
};

struct Layout
{
    qint64 width = 0;
    qint64 height = 0; // rows, always positive
    bool topDown = false;
    int bitCount = 0;
    std::uint32_t compression = Rgb;
    qint64 dataOffset = 0;
    qint64 dataEnd = 0; // end of the pixel data in the file
    QList<QRgb> palette;
    Channel red, green, blue, alpha;
};

// The versions of the info header, by their size in bytes.
enum HeaderSize : qint64
{
    Os2Core = 12, // OS/2 1.x: 16-bit sizes, 3-byte palette entries
    Windows3 = 40, // BITMAPINFOHEADER; masks, if any, follow it
    WithMasks = 52, // version 2: red, green and blue masks inside the header
    WithAlphaMask = 56, // version 3: and the alpha mask
    Os2Version2 = 64, // OS/2 2.x: the Windows 3 fields, then OS/2's own
    Version4 = 108,
    Version5 = 124,
};

// Offsets in the file header and in the info header, which starts right after it.
constexpr qint64 kDataOffsetField = 10;
constexpr qint64 kInfo = kFileHeaderSize;
namespace core {
constexpr qint64 kWidth = kInfo + 4, kHeight = kInfo + 6, kPlanes = kInfo + 8,
                 kBitCount = kInfo + 10;
}
namespace info {
constexpr qint64 kWidth = kInfo + 4, kHeight = kInfo + 8, kPlanes = kInfo + 12,
                 kBitCount = kInfo + 14, kCompression = kInfo + 16, kImageSize = kInfo + 20,
                 kColorsUsed = kInfo + 32, kMasks = kInfo + 40, kAlphaMask = kInfo + 52;
}

// What the info header says, before it is checked.
struct InfoHeader
{
    qint64 headerSize = 0;
    qint64 dataOffset = 0;
    qint64 width = 0;
    qint64 height = 0; // negative for top-down rows
    int planes = 0;
    int bitCount = 0;
    std::uint32_t compression = Rgb;
    std::uint32_t imageSize = 0;
    std::uint32_t colorsUsed = 0;
    bool core() const { return headerSize == Os2Core; }
};

Status readFileAndInfoHeaders(const Bytes& file, InfoHeader* info)
{
    if (!file.has(0, kFileHeaderSize + 4) || file.u8(0) != 'B' || file.u8(1) != 'M')
        return UnknownImageFormat;
    info->dataOffset = file.u32(kDataOffsetField);
    info->headerSize = file.u32(kInfo);
    switch (info->headerSize) {
    case Os2Core:
    case Windows3:
    case WithMasks:
    case WithAlphaMask:
    case Os2Version2:
    case Version4:
    case Version5:
        break;
    default:
        return UnknownImageFormat;
    }
    if (!file.has(kInfo, info->headerSize))
        return UnknownImageFormat;
    if (info->core()) {
        info->width = file.u16(core::kWidth);
        info->height = file.u16(core::kHeight);
        info->planes = file.u16(core::kPlanes);
        info->bitCount = file.u16(core::kBitCount);
    } else {
        info->width = file.i32(info::kWidth);
        info->height = file.i32(info::kHeight);
        info->planes = file.u16(info::kPlanes);
        info->bitCount = file.u16(info::kBitCount);
        info->compression = file.u32(info::kCompression);
        info->imageSize = file.u32(info::kImageSize);
        info->colorsUsed = file.u32(info::kColorsUsed);
    }
    return Ok;
}

// The size, depth and compression, each on its own and together.
Status checkGeometry(const InfoHeader& info)
{
    if (info.width <= 0 || info.height == 0
        || info.height == std::numeric_limits<std::int32_t>::min() || info.planes != 1)
        return UnknownImageFormat;
    switch (info.bitCount) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        return UnknownImageFormat;
    }
    switch (info.compression) {
    case Rgb:
        break;
    case Rle8:
    case Rle4:
        if (info.bitCount != (info.compression == Rle8 ? 8 : 4) || info.height < 0)
            return UnknownImageFormat;
        break;
    case BitFields:
    case AlphaBitFields:
        // OS/2 2.x uses 3 for its Huffman coding, which the drawing API does not read.
        if (info.headerSize == Os2Version2 || (info.bitCount != 16 && info.bitCount != 32))
            return UnknownImageFormat;
        break;
    default:
        return UnknownImageFormat;
    }
    const qint64 height = std::abs(info.height);
    if (info.width * height > kMaxPixels || info.width > kMaxSide || height > kMaxSide)
        return OutOfMemory;
    return Ok;
}

// The channel masks: in the header from version 2 on, otherwise right after a Windows 3
// header; fixed ones for 16 and 32 bits without BITFIELDS. `*afterHeader` moves past
// masks stored after the header.
Status readMasks(const Bytes& file, const InfoHeader& info, qint64* afterHeader, Layout* layout)
{
    std::uint32_t masks[4] = { 0, 0, 0, 0 };
    if (info.compression == BitFields || info.compression == AlphaBitFields) {
        if (info.headerSize >= WithMasks) {
            for (int i = 0; i < 3; ++i)
                masks[i] = file.u32(info::kMasks + 4 * i);
            if (info.headerSize >= WithAlphaMask)
                masks[3] = file.u32(info::kAlphaMask);
        } else {
            const int count = info.compression == AlphaBitFields ? 4 : 3;
            if (!file.has(*afterHeader, 4 * count))
                return UnknownImageFormat;
            for (int i = 0; i < count; ++i)
                masks[i] = file.u32(*afterHeader + 4 * i);
            *afterHeader += 4 * count;
        }
    } else if (info.bitCount == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (info.bitCount == 32) {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    }
    const std::uint32_t depthMask
        = info.bitCount == 32 ? 0xFFFFFFFF : (std::uint32_t(1) << info.bitCount) - 1;
    for (int i = 0; i < 4; ++i) {
        if (!Channel(masks[i]).contiguous() || (masks[i] & ~depthMask))
            return UnknownImageFormat;
        for (int j = i + 1; j < 4; ++j)
            if (masks[i] & masks[j])
                return UnknownImageFormat;
    }
    layout->red = Channel(masks[0]);
    layout->green = Channel(masks[1]);
    layout->blue = Channel(masks[2]);
    layout->alpha = Channel(masks[3]);
    return Ok;
}

// The palette of 1, 4 and 8 bits: as many entries as the header says, at most the depth
// allows; OS/2 1.x has as many 3-byte entries as fit before the pixel data.
Status readPalette(const Bytes& file, const InfoHeader& info, qint64 at, Layout* layout)
{
    if (info.bitCount > 8)
        return Ok;
    const qint64 entrySize = info.core() ? 3 : 4;
    const qint64 fullSize = qint64(1) << info.bitCount;
    qint64 count = info.core() ? (info.dataOffset - at) / entrySize
                               : (info.colorsUsed ? info.colorsUsed : fullSize);
    count = std::min(count, fullSize);
    if (count <= 0 || !file.has(at, count * entrySize))
        return UnknownImageFormat;
    layout->palette.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        const qint64 entry = at + i * entrySize;
        layout->palette.append(qRgb(file.u8(entry + 2), file.u8(entry + 1), file.u8(entry)));
    }
    return Ok;
}

// Where the pixel data ends: run-length data says its size (or runs to the end of the
// file), rows padded to 32 bits take exactly their size. Data cut short is refused.
Status findDataEnd(const Bytes& file, const InfoHeader& info, qint64* dataEnd)
{
    if (info.compression == Rle8 || info.compression == Rle4) {
        *dataEnd = info.imageSize ? info.dataOffset + info.imageSize : file.size();
    } else {
        const qint64 rowBytes = (info.width * info.bitCount + 31) / 32 * 4;
        *dataEnd = info.dataOffset + rowBytes * std::abs(info.height);
    }
    if (info.dataOffset < kFileHeaderSize || *dataEnd < info.dataOffset || *dataEnd > file.size())
        return UnknownImageFormat;
    return Ok;
}

Status parse(const Bytes& file, Layout* layout)
{
    InfoHeader info;
    if (const Status status = readFileAndInfoHeaders(file, &info); status != Ok)
        return status;
    if (const Status status = checkGeometry(info); status != Ok)
        return status;
    qint64 afterHeader = kInfo + info.headerSize;
    if (const Status status = readMasks(file, info, &afterHeader, layout); status != Ok)
        return status;
    if (const Status status = readPalette(file, info, afterHeader, layout); status != Ok)
        return status;
    qint64 dataEnd = 0;
    if (const Status status = findDataEnd(file, info, &dataEnd); status != Ok)
        return status;

    layout->width = info.width;
    layout->height = std::abs(info.height);
    layout->topDown = info.height < 0;
    layout->bitCount = info.bitCount;
    layout->compression = info.compression;
    layout->dataOffset = info.dataOffset;
    layout->dataEnd = dataEnd;
    return Ok;
}

QRgb paletteColor(const Layout& layout, unsigned index)
{
    return index < unsigned(layout.palette.size()) ? layout.palette[index] : kOutOfPalette;
}

// One row of uncompressed pixels. The bit count is a template parameter so that the
// per-pixel loop has no branch on it.
template <int Bits> void decodeRow(const std::uint8_t* row, const Layout& layout, QRgb* out)
{
    const qint64 width = layout.width;
    if constexpr (Bits <= 8) {
        // Palette indices, most significant bits first within each byte.
        constexpr unsigned kMask = (1u << Bits) - 1;
        for (qint64 x = 0; x < width; ++x) {
            const qint64 bit = x * Bits;
            out[x] = paletteColor(layout, (row[bit / 8] >> (8 - Bits - bit % 8)) & kMask);
        }
    } else if constexpr (Bits == 24) {
        // Blue, green, red in the file are the low three bytes of a little-endian 32-bit
        // load, so four bytes at a time with the fourth masked off; the last pixel is read
        // on its own, since its fourth byte may lie past the row and the file.
        qint64 x = 0;
        for (; x + 1 < width; ++x) {
            std::uint32_t bgr;
            std::memcpy(&bgr, row + 3 * x, 4);
            out[x] = 0xFF000000 | (qFromLittleEndian(bgr) & 0x00FFFFFF);
        }
        for (; x < width; ++x)
            out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    } else {
        for (qint64 x = 0; x < width; ++x) {
            const std::uint32_t pixel = Bits == 16
                ? std::uint32_t(row[2 * x] | row[2 * x + 1] << 8)
                : std::uint32_t(row[4 * x]) | std::uint32_t(row[4 * x + 1]) << 8
                    | std::uint32_t(row[4 * x + 2]) << 16 | std::uint32_t(row[4 * x + 3]) << 24;
            out[x] = qRgba(layout.red.value(pixel, 0), layout.green.value(pixel, 0),
                layout.blue.value(pixel, 0), layout.alpha.value(pixel, 255));
        }
    }
}

// A 32-bit row with the standard masks and no alpha is already in the image's layout
// but for the alpha byte.
void decodeStandard32Row(const std::uint8_t* row, qint64 width, QRgb* out)
{
    std::memcpy(out, row, std::size_t(width) * 4);
    for (qint64 x = 0; x < width; ++x)
        out[x] |= 0xFF000000;
}

void decodeRows(const Bytes& file, const Layout& layout, QImage* image)
{
    const qint64 rowBytes = (layout.width * layout.bitCount + 31) / 32 * 4;
    const bool standard32 = layout.bitCount == 32 && layout.red.mask == 0xFF0000
        && layout.green.mask == 0xFF00 && layout.blue.mask == 0xFF && layout.alpha.mask == 0;
    uchar* const bits = image->bits();
    const qsizetype bytesPerLine = image->bytesPerLine();
    for (qint64 r = 0; r < layout.height; ++r) {
        const std::uint8_t* row = file.at(layout.dataOffset + r * rowBytes);
        const qint64 y = layout.topDown ? r : layout.height - 1 - r;
        auto* out = reinterpret_cast<QRgb*>(bits + y * bytesPerLine);
        switch (layout.bitCount) {
        case 1:
            decodeRow<1>(row, layout, out);
            break;
        case 4:
            decodeRow<4>(row, layout, out);
            break;
        case 8:
            decodeRow<8>(row, layout, out);
            break;
        case 16:
            decodeRow<16>(row, layout, out);
            break;
        case 24:
            decodeRow<24>(row, layout, out);
            break;
        default:
            if (standard32)
                decodeStandard32Row(row, layout.width, out);
            else
                decodeRow<32>(row, layout, out);
        }
    }
}

// Run-length data, rows from the bottom up. Returns false when a command is cut off by the
// end of the data.
bool decodeRunLengths(const Bytes& file, const Layout& layout, QImage* image)
{
    image->fill(kSkipped);
    const bool four = layout.compression == Rle4;
    qint64 at = layout.dataOffset;
    const qint64 end = layout.dataEnd;
    qint64 x = 0;
    qint64 y = 0; // counted from the bottom row
    auto put = [&](unsigned index) {
        if (x < layout.width && y < layout.height)
            reinterpret_cast<QRgb*>(image->scanLine(int(layout.height - 1 - y)))[x]
                = paletteColor(layout, index);
        ++x;
    };
    while (at < end && y < layout.height) {
        if (end - at < 2)
            return false;
        const unsigned count = file.u8(at);
        const unsigned value = file.u8(at + 1);
        at += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count && x < layout.width; ++i)
                put(four ? (i % 2 ? value & 0x0F : value >> 4) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            return true;
        } else if (value == 2) { // move right and up
            if (end - at < 2)
                return false;
            x += file.u8(at);
            y += file.u8(at + 1);
            at += 2;
        } else { // `value` pixels stored as they are, padded to a 16-bit boundary
            const qint64 bytes = four ? (value + 1) / 2 : value;
            const qint64 padded = (bytes + 1) / 2 * 2;
            if (end - at < padded)
                return false;
            for (unsigned i = 0; i < value; ++i) {
                const unsigned byte = file.u8(at + (four ? i / 2 : i));
                put(four ? (i % 2 ? byte & 0x0F : byte >> 4) : byte);
            }
            at += padded;
        }
    }
    return true;
}

} // namespace

Status readBmpHeader(const QByteArray& bytes, qint64 fileSize, ImageHeader* header)
{
    const Bytes file(bytes, fileSize);
    Layout layout;
    const Status status = parse(file, &layout);
    if (status == Ok) {
        header->size = QSize(int(layout.width), int(layout.height));
        header->reach = layout.dataEnd;
    } else {
        header->truncated = file.isShort();
    }
    return status;
}

Status decodeBmp(const QByteArray& data, QImage* image)
{
    const Bytes file(data);
    Layout layout;
    if (const Status status = parse(file, &layout); status != Ok)
        return status;
    const bool runLengths = layout.compression == Rle8 || layout.compression == Rle4;
    const bool hasAlpha = runLengths || layout.alpha.mask != 0;
    QImage decoded = newDecodedImage(QSize(int(layout.width), int(layout.height)),
        hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (decoded.isNull())
        return OutOfMemory;
    if (runLengths) {
        if (!decodeRunLengths(file, layout, &decoded))
            return UnknownImageFormat;
    } else {
        decodeRows(file, layout, &decoded);
    }
    *image = std::move(decoded);
    return Ok;
}

} // namespace Gdiplus
