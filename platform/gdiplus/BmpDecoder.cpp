// SPDX-License-Identifier: MIT
#include "BmpDecoder.h"

#include "ImageLimits.h"

#include <QList>
#include <bit>
#include <cstdint>
#include <limits>

namespace Gdiplus {

namespace {

// The numbers are those stored in the header's compression field, so the raw 32-bit value can be
// compared with them directly. parse refuses any other value.
enum Compression : std::uint32_t
{
    Rgb = 0,
    Rle8 = 1,
    Rle4 = 2,
    BitFields = 3,
    AlphaBitFields = 6
};

constexpr qint64 kFileHeaderSize = 14;
// Opaque black for an index beyond a palette shorter than the bit depth allows.
constexpr QRgb kOutOfPalette = 0xFF000000;
// Transparent, for pixels that run-length data never sets.
constexpr QRgb kSkipped = 0x00000000;

// Little-endian reads over a byte array it does not own, which must outlive it. The readers check
// nothing, so a caller has to establish the range first, normally with has().
class Bytes
{
public:
    explicit Bytes(const QByteArray& data)
        : m_data(reinterpret_cast<const std::uint8_t*>(data.constData()))
        , m_size(data.size())
    {
    }
    qint64 size() const { return m_size; }
    bool has(qint64 at, qint64 count) const
    {
        // Subtracting from the size, instead of adding at and count, cannot overflow once count is
        // known not to be negative. For 54 bytes, has(14, 40) holds and has(15, 40) does not.
        return at >= 0 && count >= 0 && at <= m_size - count;
    }
    std::uint8_t u8(qint64 at) const { return m_data[at]; }
    std::uint16_t u16(qint64 at) const { return std::uint16_t(m_data[at] | m_data[at + 1] << 8); }
    std::uint32_t u32(qint64 at) const
    {
        // The upper half is widened to unsigned before the shift, so its top bit never lands in
        // the sign bit of an int.
        return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16;
    }
    std::int32_t i32(qint64 at) const { return std::int32_t(u32(at)); }
    const std::uint8_t* at(qint64 offset) const { return m_data + offset; }

private:
    const std::uint8_t* m_data;
    qint64 m_size;
};

// One colour channel of a 16 or 32-bit pixel. Mask 0x07E0 gives shift 5 and max 63; an empty mask
// gives zero for both.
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
    // max + 1 is a power of two only when the mask has no gaps. Bits 101 give max 5, and 6 & 5 is
    // 4, so that mask fails.
    bool contiguous() const { return mask == 0 || ((max + 1) & max) == 0; }
    // The channel as 8 bits, rounded to nearest; `absent` when the mask is empty.
    int value(std::uint32_t pixel, int absent) const
    {
        if (!mask)
            return absent;
        // Adding max before dividing by 2 * max rounds to nearest: 16 of 31 gives 8191 / 62 = 132.
        // The 64-bit type leaves room for the product even with a 32-bit channel, and the early
        // return keeps max from being zero here.
        const std::uint64_t v = (pixel & mask) >> shift;
        return int((v * 255 * 2 + max) / (2 * max));
    }
};

// What parse learned from the headers. The row decoder reads the file through it without bounds
// checks, relying on parse having shown that the pixel data lies within the file.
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

// Checks the headers and fills the layout. Malformed or unsupported files give UnknownImageFormat,
// too many pixels OutOfMemory. On failure only the palette may have been touched, as the other
// fields are set at the very end.
Status parse(const Bytes& file, Layout* layout)
{
    // The four extra bytes cover the header size field, read just below.
    if (!file.has(0, kFileHeaderSize + 4) || file.u8(0) != 'B' || file.u8(1) != 'M')
        return UnknownImageFormat;
    const qint64 dataOffset = file.u32(10);
    const qint64 headerSize = file.u32(kFileHeaderSize);
    const bool core = headerSize == 12; // OS/2 1.x
    const bool os2v2 = headerSize == 64;
    if (!core && !os2v2 && headerSize != 40 && headerSize != 52 && headerSize != 56
        && headerSize != 108 && headerSize != 124)
        return UnknownImageFormat;
    // Once the whole header is known to be present, the reads at fixed offsets below need no
    // checks of their own.
    if (!file.has(kFileHeaderSize, headerSize))
        return UnknownImageFormat;

    const qint64 h = kFileHeaderSize;
    qint64 width, height;
    int planes, bitCount;
    std::uint32_t compression = Rgb, imageSize = 0, colorsUsed = 0;
    // The 12-byte header has unsigned 16-bit dimensions, so it cannot describe a top-down picture,
    // and it has no compression or colour count.
    if (core) {
        width = file.u16(h + 4);
        height = file.u16(h + 6);
        planes = file.u16(h + 8);
        bitCount = file.u16(h + 10);
    } else {
        width = file.i32(h + 4);
        height = file.i32(h + 8);
        planes = file.u16(h + 12);
        bitCount = file.u16(h + 14);
        compression = file.u32(h + 16);
        imageSize = file.u32(h + 20);
        colorsUsed = file.u32(h + 32);
    }
    // A negative height means top-down rows. The lowest 32-bit value is refused because its
    // positive counterpart does not fit the int that QImage takes.
    if (width <= 0 || height == 0 || height == std::numeric_limits<std::int32_t>::min()
        || planes != 1)
        return UnknownImageFormat;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24
        && bitCount != 32)
        return UnknownImageFormat;
    const bool topDown = height < 0;
    height = topDown ? -height : height;

    switch (compression) {
    case Rgb:
        break;
    case Rle8:
    case Rle4:
        // Each run-length coding goes with one bit depth and is accepted only with rows from the
        // bottom up.
        if (bitCount != (compression == Rle8 ? 8 : 4) || topDown)
            return UnknownImageFormat;
        break;
    case BitFields:
    case AlphaBitFields:
        // OS/2 2.x uses 3 for its Huffman coding, which the drawing API does not read.
        if (os2v2 || (bitCount != 16 && bitCount != 32))
            return UnknownImageFormat;
        break;
    default:
        return UnknownImageFormat;
    }
    // Both factors are below or at 2^31, so the 64-bit product cannot overflow. The limit is
    // applied before any palette or pixel work.
    if (width * height > kMaxPixels)
        return OutOfMemory;

    // Masks: in the header from version 2 on, otherwise right after a 40-byte header.
    qint64 afterHeader = h + headerSize;
    // Red, green, blue, alpha. An alpha mask left at zero makes the picture opaque.
    std::uint32_t masks[4] = { 0, 0, 0, 0 };
    if (compression == BitFields || compression == AlphaBitFields) {
        if (headerSize >= 52) {
            for (int i = 0; i < 3; ++i)
                masks[i] = file.u32(h + 40 + 4 * i);
            if (headerSize >= 56)
                masks[3] = file.u32(h + 52);
        } else {
            const int count = compression == AlphaBitFields ? 4 : 3;
            if (!file.has(afterHeader, 4 * count))
                return UnknownImageFormat;
            for (int i = 0; i < count; ++i)
                masks[i] = file.u32(afterHeader + 4 * i);
            afterHeader += 4 * count;
        }
    } else if (bitCount == 16) {
        // Without masks, 16 bits means five per channel and 32 bits means eight. The spare high
        // bits are ignored, not read as alpha.
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (bitCount == 32) {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    }
    // Shifting a 32-bit one by 32 is undefined, so that depth has its own case; 16 bits give
    // 0xFFFF.
    const std::uint32_t depthMask
        = bitCount == 32 ? 0xFFFFFFFF : (std::uint32_t(1) << bitCount) - 1;
    // A mask may be empty, but it must not have gaps, reach beyond the pixel's bits or share a bit
    // with another.
    for (int i = 0; i < 4; ++i) {
        if (!Channel(masks[i]).contiguous() || (masks[i] & ~depthMask))
            return UnknownImageFormat;
        for (int j = i + 1; j < 4; ++j)
            if (masks[i] & masks[j])
                return UnknownImageFormat;
    }

    if (bitCount <= 8) {
        const qint64 entrySize = core ? 3 : 4;
        const qint64 fullSize = qint64(1) << bitCount;
        // The 12-byte header has no colour count, so the space between header and pixels decides:
        // with pixels at 794, (794 - 26) / 3 = 256. Elsewhere a count of zero means the full
        // palette.
        qint64 count
            = core ? (dataOffset - afterHeader) / entrySize : (colorsUsed ? colorsUsed : fullSize);
        // Entries beyond what the depth can index are left unread. A core file whose pixels start
        // too early yields a count of zero or less and is refused.
        count = std::min(count, fullSize);
        if (count <= 0 || !file.has(afterHeader, count * entrySize))
            return UnknownImageFormat;
        layout->palette.reserve(count);
        for (qint64 i = 0; i < count; ++i) {
            const qint64 at = afterHeader + i * entrySize;
            // Entries are stored blue, green, red; the fourth byte of the longer form is not used.
            layout->palette.append(qRgb(file.u8(at + 2), file.u8(at + 1), file.u8(at)));
        }
    }

    qint64 dataEnd;
    if (compression == Rle8 || compression == Rle4) {
        // Run-length data has no size that follows from the dimensions, so the header's size is
        // used, or the rest of the file when that is zero.
        dataEnd = imageSize ? dataOffset + imageSize : file.size();
    } else {
        // Rows are padded to 32 bits: 13 pixels at 24 bits are 312 bits, which become 40 bytes.
        // decodeRows must use the same formula, or it would read outside the range checked here.
        const qint64 rowBytes = (width * bitCount + 31) / 32 * 4;
        dataEnd = dataOffset + rowBytes * height;
    }
    if (dataOffset < kFileHeaderSize || dataEnd < dataOffset || dataEnd > file.size())
        return UnknownImageFormat; // pixel data cut short

    layout->width = width;
    layout->height = height;
    layout->topDown = topDown;
    layout->bitCount = bitCount;
    layout->compression = compression;
    layout->dataOffset = dataOffset;
    layout->dataEnd = dataEnd;
    layout->red = Channel(masks[0]);
    layout->green = Channel(masks[1]);
    layout->blue = Channel(masks[2]);
    layout->alpha = Channel(masks[3]);
    return Ok;
}

QRgb paletteColor(const Layout& layout, unsigned index)
{
    return index < unsigned(layout.palette.size()) ? layout.palette[index] : kOutOfPalette;
}

void decodeRows(const Bytes& file, const Layout& layout, QImage* image)
{
    const qint64 rowBytes = (layout.width * layout.bitCount + 31) / 32 * 4;
    for (qint64 r = 0; r < layout.height; ++r) {
        const std::uint8_t* row = file.at(layout.dataOffset + r * rowBytes);
        const int y = int(layout.topDown ? r : layout.height - 1 - r);
        auto* out = reinterpret_cast<QRgb*>(image->scanLine(y));
        for (qint64 x = 0; x < layout.width; ++x) {
            switch (layout.bitCount) {
            case 1:
            case 4:
            case 8: {
                // Pixels are packed from the high bits down. At 4 bits, x = 2 gives bit 8, so byte
                // 1 shifted by 4; x = 3 gives bit 12, so byte 1 unshifted.
                const qint64 bit = x * layout.bitCount;
                const unsigned index = (row[bit / 8] >> (8 - layout.bitCount - bit % 8))
                    & ((1u << layout.bitCount) - 1);
                out[x] = paletteColor(layout, index);
                break;
            }
            case 24:
                out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                break;
            default: {
                const std::uint32_t pixel = layout.bitCount == 16
                    ? std::uint32_t(row[2 * x] | row[2 * x + 1] << 8)
                    : std::uint32_t(row[4 * x]) | std::uint32_t(row[4 * x + 1]) << 8
                        | std::uint32_t(row[4 * x + 2]) << 16 | std::uint32_t(row[4 * x + 3]) << 24;
                // A colour without a mask reads as 0, and alpha without a mask as fully opaque.
                out[x] = qRgba(layout.red.value(pixel, 0), layout.green.value(pixel, 0),
                    layout.blue.value(pixel, 0), layout.alpha.value(pixel, 255));
            }
            }
        }
    }
}

// Run-length data, rows from the bottom up. Returns false when a command is cut off by the
// end of the data.
bool decodeRunLengths(const Bytes& file, const Layout& layout, QImage* image)
{
    // Moves, short lines and an early end can leave pixels unset, so the picture starts out
    // transparent.
    image->fill(kSkipped);
    const bool four = layout.compression == Rle4;
    qint64 at = layout.dataOffset;
    const qint64 end = layout.dataEnd;
    qint64 x = 0;
    qint64 y = 0; // counted from the bottom row
    auto put = [&](unsigned index) {
        // Pixels outside the picture are dropped, while x still advances past the right edge.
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
            // A run stops at the right edge and its remainder is lost, not wrapped to the next
            // row. With 4 bits the two halves alternate, high first: value 0x12 with count 3 gives
            // 1, 2, 1.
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
            // In the 4-bit form, five pixels take 3 bytes and are padded to 4. The padding must be
            // present too, and skipping it keeps the next command aligned.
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
    // Data that ends between two commands is accepted without an end-of-bitmap mark.
    return true;
}

} // namespace

// Runs the same checks as a full decode, including the pixel data's extent, but decodes no pixels.
// The size is left alone on failure.
Status readBmpSize(const QByteArray& data, QSize* size)
{
    Layout layout;
    const Status status = parse(Bytes(data), &layout);
    if (status == Ok)
        *size = QSize(int(layout.width), int(layout.height));
    return status;
}

// Decodes into a local picture and moves it out only on success, so the caller's image is
// unchanged on any failure.
Status decodeBmp(const QByteArray& data, QImage* image)
{
    const Bytes file(data);
    Layout layout;
    if (const Status status = parse(file, &layout); status != Ok)
        return status;
    const bool runLengths = layout.compression == Rle8 || layout.compression == Rle4;
    const bool hasAlpha = runLengths || layout.alpha.mask != 0;
    QImage decoded(int(layout.width), int(layout.height),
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
