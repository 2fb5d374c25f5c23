// SPDX-License-Identifier: MIT
#include "imaging/codecs/DibReader.h"

#include "imaging/ImageLimits.h"
#include "imaging/LoadReport.h"
#include "imaging/WorkCounters.h"

#include <QScopeGuard>
#include <QtEndian>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace Imaging {

namespace {

constexpr QRgb kOutOfPalette = 0xFF000000;
constexpr QRgb kSkipped = 0x00000000;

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

// Offsets in the info header.
namespace core {
constexpr qint64 kWidth = 4, kHeight = 6, kPlanes = 8, kBitCount = 10;
}
namespace info {
constexpr qint64 kWidth = 4, kHeight = 8, kPlanes = 12, kBitCount = 14, kCompression = 16,
                 kImageSize = 20, kColorsUsed = 32, kMasks = 40, kAlphaMask = 52;
}

// What the info header says, before it is checked.
struct InfoHeader
{
    qint64 at = 0; // where it starts in the view
    qint64 headerSize = 0;
    qint64 width = 0;
    qint64 height = 0; // negative for top-down rows; an icon's is doubled
    int planes = 0;
    int bitCount = 0;
    std::uint32_t compression = Dib::Rgb;
    std::uint32_t imageSize = 0;
    std::uint32_t colorsUsed = 0;
    bool core() const { return headerSize == Os2Core; }
};

bool knownHeaderSize(qint64 size, DibKind kind)
{
    if (kind == DibKind::IconImage)
        return size >= Windows3;
    switch (size) {
    case Os2Core:
    case Windows3:
    case WithMasks:
    case WithAlphaMask:
    case Os2Version2:
    case Version4:
    case Version5:
        return true;
    default:
        return false;
    }
}

Status readInfoHeader(const ByteReader& bytes, qint64 at, DibKind kind, InfoHeader* header)
{
    if (!bytes.has(at, 4))
        return UnknownImageFormat;
    header->at = at;
    header->headerSize = bytes.u32(at);
    if (!knownHeaderSize(header->headerSize, kind) || !bytes.has(at, header->headerSize))
        return UnknownImageFormat;
    if (header->core()) {
        header->width = bytes.u16(at + core::kWidth);
        header->height = bytes.u16(at + core::kHeight);
        header->planes = bytes.u16(at + core::kPlanes);
        header->bitCount = bytes.u16(at + core::kBitCount);
        return Ok;
    }
    header->width = bytes.i32(at + info::kWidth);
    header->height = bytes.i32(at + info::kHeight);
    header->planes = bytes.u16(at + info::kPlanes);
    header->bitCount = bytes.u16(at + info::kBitCount);
    header->compression = bytes.u32(at + info::kCompression);
    header->imageSize = bytes.u32(at + info::kImageSize);
    header->colorsUsed = bytes.u32(at + info::kColorsUsed);
    return Ok;
}

// The depth and compression a kind allows.
bool depthAndCompressionAllowed(const InfoHeader& header, DibKind kind)
{
    const int bits = header.bitCount;
    if (kind == DibKind::IconImage)
        return header.compression == Dib::Rgb
            && (bits == 1 || bits == 4 || bits == 8 || bits == 24 || bits == 32);
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return false;
    switch (header.compression) {
    case Dib::Rgb:
        return true;
    case Dib::Rle8:
    case Dib::Rle4:
        return bits == (header.compression == Dib::Rle8 ? 8 : 4) && header.height > 0;
    case Dib::BitFields:
    case Dib::AlphaBitFields:
        // OS/2 2.x uses 3 for its Huffman coding, which the drawing API does not read.
        return header.headerSize != Os2Version2 && (bits == 16 || bits == 32);
    default:
        return false;
    }
}

// The size, depth and compression, each on its own and together; gives the image's rows.
Status checkGeometry(const InfoHeader& header, DibKind kind, qint64* rows, LoadReport* report)
{
    if (header.width <= 0 || header.height == 0
        || header.height == std::numeric_limits<std::int32_t>::min() || header.planes != 1)
        return UnknownImageFormat;
    if (kind == DibKind::IconImage && (header.height < 0 || header.height % 2 != 0))
        return UnknownImageFormat;
    if (!depthAndCompressionAllowed(header, kind))
        return UnknownImageFormat;
    *rows = kind == DibKind::IconImage ? header.height / 2 : std::abs(header.height);
    return checkImageLimits({ header.width, *rows }, report);
}

// The channel masks: in the header from version 2 on, otherwise right after a Windows 3
// header; fixed ones for 16 and 32 bits without BITFIELDS (with an icon's 32-bit alpha).
// `*afterHeader` moves past masks stored after the header.
Status readMasks(
    const ByteReader& bytes, const InfoHeader& header, DibKind kind, qint64* afterHeader, Dib* dib)
{
    std::uint32_t masks[4] = { 0, 0, 0, 0 };
    const qint64 at = header.at;
    if (header.compression == Dib::BitFields || header.compression == Dib::AlphaBitFields) {
        if (header.headerSize >= WithMasks) {
            for (int i = 0; i < 3; ++i)
                masks[i] = bytes.u32(at + info::kMasks + 4 * i);
            if (header.headerSize >= WithAlphaMask)
                masks[3] = bytes.u32(at + info::kAlphaMask);
        } else {
            const int count = header.compression == Dib::AlphaBitFields ? 4 : 3;
            if (!bytes.has(*afterHeader, 4 * count))
                return UnknownImageFormat;
            for (int i = 0; i < count; ++i)
                masks[i] = bytes.u32(*afterHeader + 4 * i);
            *afterHeader += 4 * count;
        }
    } else if (header.bitCount == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else if (header.bitCount == 32) {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
        masks[3] = kind == DibKind::IconImage ? 0xFF000000 : 0;
    }
    const std::uint32_t depthMask
        = header.bitCount == 32 ? 0xFFFFFFFF : (std::uint32_t(1) << header.bitCount) - 1;
    for (int i = 0; i < 4; ++i) {
        if (!DibChannel(masks[i]).contiguous() || (masks[i] & ~depthMask))
            return UnknownImageFormat;
        for (int j = i + 1; j < 4; ++j)
            if (masks[i] & masks[j])
                return UnknownImageFormat;
    }
    dib->red = DibChannel(masks[0]);
    dib->green = DibChannel(masks[1]);
    dib->blue = DibChannel(masks[2]);
    dib->alpha = DibChannel(masks[3]);
    return Ok;
}

// How many palette entries there are: as many as the header says, at most the depth
// allows (an icon's may not say more); OS/2 1.x has as many 3-byte entries as fit
// before the pixel data.
Status paletteCount(
    const InfoHeader& header, DibKind kind, qint64 at, qint64 dataOffset, qint64* count)
{
    *count = 0;
    if (header.bitCount > 8)
        return Ok;
    const qint64 fullSize = qint64(1) << header.bitCount;
    if (kind == DibKind::IconImage && header.colorsUsed > fullSize)
        return UnknownImageFormat;
    const qint64 said = header.core() ? (dataOffset - at) / 3
                                      : (header.colorsUsed ? header.colorsUsed : fullSize);
    *count = std::min(said, fullSize);
    return *count > 0 ? Ok : UnknownImageFormat;
}

Status readPalette(const ByteReader& bytes, const InfoHeader& header, qint64 at, qint64 count,
    bool headerOnly, Dib* dib)
{
    dib->paletteOffset = at;
    dib->paletteCount = count;
    dib->paletteEntryBytes = header.core() ? 3 : 4;
    if (headerOnly)
        return at <= bytes.size() - count * dib->paletteEntryBytes ? Ok : UnknownImageFormat;
    return loadDibPalette(bytes, dib);
}

// A file's rows that the file ends before, said as where each ends. Only a file's: an
// icon image's view is its directory entry, whose decoder says what is wrong with it.
void reportRowsCutOff(const ByteReader& bytes, const Dib& dib, DibKind kind, LoadReport* report)
{
    if (kind != DibKind::File)
        return;
    // The rows' end may not fit in 64 bits (a stride times a height the header chose).
    const double rowsEnd = double(dib.dataOffset) + double(dib.rowBytes()) * double(dib.height);
    reportDamaged(report, ImageFormat::Bmp,
        dib.dataOffset > bytes.size()
            ? QStringLiteral(
                "truncated: the file ends at byte %1, before its pixel data at byte %2")
                  .arg(bytes.size())
                  .arg(dib.dataOffset)
            : QStringLiteral("truncated: the file ends at byte %1, within its pixel data, which "
                             "ends at byte %2")
                  .arg(bytes.size())
                  .arg(rowsEnd, 0, 'f', 0));
}

// Where the colour rows end: run-length data says its size (or runs to the end of the
// view), rows padded to 32 bits take exactly their size. Data cut short is refused.
Status findDataEnd(
    const ByteReader& bytes, const InfoHeader& header, DibKind kind, Dib* dib, LoadReport* report)
{
    if (dib->runLengths()) {
        dib->dataEnd = header.imageSize ? dib->dataOffset + header.imageSize : bytes.size();
    } else {
        // Compared by division: a stride times a height the header chose may not fit.
        if (dib->dataOffset >= header.at
            && (dib->dataOffset > bytes.size()
                || dib->height > (bytes.size() - dib->dataOffset) / dib->rowBytes())) {
            reportRowsCutOff(bytes, *dib, kind, report);
            return UnknownImageFormat;
        }
        if (dib->dataOffset < header.at)
            return UnknownImageFormat;
        dib->dataEnd = dib->dataOffset + dib->rowBytes() * dib->height;
    }
    if (dib->dataOffset < header.at || dib->dataEnd < dib->dataOffset
        || dib->dataEnd > bytes.size())
        return UnknownImageFormat;
    return Ok;
}

QRgb paletteColor(const Dib& dib, unsigned index)
{
    return index < unsigned(dib.palette.size()) ? dib.palette[index] : kOutOfPalette;
}

// One row of uncompressed pixels. The bit count is a template parameter so that the
// per-pixel loop has no branch on it.
template <int Bits> void decodeRow(const std::uint8_t* row, const Dib& dib, QRgb* out)
{
    const qint64 width = dib.width;
    if constexpr (Bits <= 8) {
        // Palette indices, most significant bits first within each byte.
        constexpr unsigned kMask = (1u << Bits) - 1;
        for (qint64 x = 0; x < width; ++x) {
            const qint64 bit = x * Bits;
            out[x] = paletteColor(dib, (row[bit / 8] >> (8 - Bits - bit % 8)) & kMask);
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
            out[x] = qRgba(dib.red.value(pixel, 0), dib.green.value(pixel, 0),
                dib.blue.value(pixel, 0), dib.alpha.value(pixel, 255));
        }
    }
}

// A 32-bit row with the standard masks is already in the image's layout, but for the
// alpha byte when there is no alpha mask.
void decodeStandard32Row(const std::uint8_t* row, qint64 width, bool alpha, QRgb* out)
{
    std::memcpy(out, row, std::size_t(width) * 4);
    if (!alpha)
        for (qint64 x = 0; x < width; ++x)
            out[x] |= 0xFF000000;
}

void decodeRows(const ByteReader& bytes, const Dib& dib, QImage* image)
{
    const qint64 rowBytes = dib.rowBytes();
    const bool standard32 = dib.bitCount == 32 && dib.red.mask == 0xFF0000
        && dib.green.mask == 0xFF00 && dib.blue.mask == 0xFF
        && (dib.alpha.mask == 0 || dib.alpha.mask == 0xFF000000);
    uchar* const bits = image->bits();
    const qsizetype bytesPerLine = image->bytesPerLine();
    for (qint64 r = 0; r < dib.height; ++r) {
        const std::uint8_t* row = bytes.at(dib.dataOffset + r * rowBytes);
        const qint64 y = dib.topDown ? r : dib.height - 1 - r;
        auto* out = reinterpret_cast<QRgb*>(bits + y * bytesPerLine);
        switch (dib.bitCount) {
        case 1:
            decodeRow<1>(row, dib, out);
            break;
        case 4:
            decodeRow<4>(row, dib, out);
            break;
        case 8:
            decodeRow<8>(row, dib, out);
            break;
        case 16:
            decodeRow<16>(row, dib, out);
            break;
        case 24:
            decodeRow<24>(row, dib, out);
            break;
        default:
            if (standard32)
                decodeStandard32Row(row, dib.width, dib.alpha.mask != 0, out);
            else
                decodeRow<32>(row, dib, out);
        }
    }
}

// Run-length data, rows from the bottom up. Returns false when a command is cut off by the
// end of the data. A run or an absolute block that goes past the right edge is cut off
// there: only the pixels inside are written, so no command costs more than the pixels it
// produces and its own bytes.
bool decodeRunLengths(const ByteReader& bytes, const Dib& dib, QImage* image)
{
    image->fill(kSkipped);
    const bool four = dib.compression == Dib::Rle4;
    qint64 at = dib.dataOffset;
    const qint64 end = dib.dataEnd;
    qint64 x = 0;
    qint64 y = 0; // counted from the bottom row
    auto row = [&] { return reinterpret_cast<QRgb*>(image->scanLine(int(dib.height - 1 - y))); };
    qint64 steps = 0; // pixels the loops below step through: at most the image's
    const auto counted = qScopeGuard([&] { countRunLengthSteps(steps); });
    while (at < end && y < dib.height) {
        if (end - at < 2)
            return false;
        const unsigned count = bytes.u8(at);
        const unsigned value = bytes.u8(at + 1);
        at += 2;
        if (count > 0) {
            const qint64 inside = std::clamp<qint64>(dib.width - x, 0, count);
            QRgb* out = row();
            for (qint64 i = 0; i < inside; ++i, ++x)
                out[x] = paletteColor(dib, four ? (i % 2 ? value & 0x0F : value >> 4) : value);
            steps += inside;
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
            x += bytes.u8(at);
            y += bytes.u8(at + 1);
            at += 2;
        } else { // `value` pixels stored as they are, padded to a 16-bit boundary
            const qint64 stored = four ? (value + 1) / 2 : value;
            const qint64 padded = (stored + 1) / 2 * 2;
            if (end - at < padded)
                return false;
            const qint64 inside = std::clamp<qint64>(dib.width - x, 0, value);
            QRgb* out = row();
            for (qint64 i = 0; i < inside; ++i) {
                const unsigned byte = bytes.u8(at + (four ? i / 2 : i));
                out[x + i] = paletteColor(dib, four ? (i % 2 ? byte & 0x0F : byte >> 4) : byte);
            }
            steps += inside;
            x += value;
            at += padded;
        }
    }
    return true;
}

} // namespace

Status loadDibPalette(const ByteReader& bytes, Dib* dib)
{
    const qint64 entrySize = dib->paletteEntryBytes;
    if (!bytes.has(dib->paletteOffset, dib->paletteCount * entrySize))
        return UnknownImageFormat;
    dib->palette.clear();
    dib->palette.reserve(dib->paletteCount);
    for (qint64 i = 0; i < dib->paletteCount; ++i) {
        const qint64 entry = dib->paletteOffset + i * entrySize;
        dib->palette.append(qRgb(bytes.u8(entry + 2), bytes.u8(entry + 1), bytes.u8(entry)));
    }
    return Ok;
}

DibChannel::DibChannel(std::uint32_t m)
    : mask(m)
    , shift(m ? std::countr_zero(m) : 0)
    , max(m ? (std::uint64_t(m) >> std::countr_zero(m)) : 0)
{
}

Status readDib(const ByteReader& bytes, qint64 infoAt, qint64 dataOffset, DibKind kind,
    bool headerOnly, Dib* dib, LoadReport* report)
{
    InfoHeader header;
    if (const Status status = readInfoHeader(bytes, infoAt, kind, &header); status != Ok)
        return status;
    if (const Status status = checkGeometry(header, kind, &dib->height, report); status != Ok)
        return status;
    qint64 afterHeader = infoAt + header.headerSize;
    if (const Status status = readMasks(bytes, header, kind, &afterHeader, dib); status != Ok)
        return status;
    qint64 count = 0;
    if (const Status status = paletteCount(header, kind, afterHeader, dataOffset, &count);
        status != Ok)
        return status;
    if (const Status status = readPalette(bytes, header, afterHeader, count, headerOnly, dib);
        status != Ok)
        return status;
    dib->width = header.width;
    dib->topDown = header.height < 0;
    dib->bitCount = header.bitCount;
    dib->compression = header.compression;
    dib->dataOffset
        = kind == DibKind::IconImage ? afterHeader + count * dib->paletteEntryBytes : dataOffset;
    return findDataEnd(bytes, header, kind, dib, report);
}

bool decodeDibPixels(const ByteReader& bytes, const Dib& dib, QImage* image)
{
    if (dib.runLengths())
        return decodeRunLengths(bytes, dib, image);
    decodeRows(bytes, dib, image);
    return true;
}

} // namespace Imaging
