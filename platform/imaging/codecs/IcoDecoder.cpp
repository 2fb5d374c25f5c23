// SPDX-License-Identifier: MIT
#include "imaging/codecs/IcoDecoder.h"

#include "imaging/ImageLimits.h"
#include "imaging/codecs/ImageBuffer.h"
#include "imaging/codecs/PngDecoder.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <vector>

// An icon file is a 6-byte directory header (reserved 0, type 1, entry count), then one
// 16-byte entry per image (byte width, byte height, colour count, reserved, planes, bit
// count, data size, data offset), then the images' data. The directory's idea of each
// image is ignored: an entry may say 256 x 256 around a PNG of any size, so the choice and
// every limit are decided from the image's own header (PNG IHDR, or BITMAPINFOHEADER).

namespace Imaging {

namespace {

constexpr qint64 kDirectoryHeader = 6;
constexpr qint64 kEntryBytes = 16;
constexpr qint64 kInfoHeaderBytes = 40;
constexpr qint64 kPngHeaderBytes = 33; // signature and IHDR

std::uint16_t u16(const unsigned char* p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}
std::uint32_t u32(const unsigned char* p)
{
    return std::uint32_t(u16(p)) | std::uint32_t(u16(p + 2)) << 16;
}

bool isPng(const unsigned char* p, qint64 available)
{
    static const unsigned char kSignature[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };
    return available >= 8 && std::equal(kSignature, kSignature + 8, p);
}

// A bitmap image inside an icon, as its BITMAPINFOHEADER describes it.
struct Dib
{
    qint64 width = 0;
    qint64 height = 0; // of the image: half the header's height
    int bitCount = 0;
    qint64 paletteOffset = 0;
    qint64 paletteCount = 0;
    qint64 colorOffset = 0;
    qint64 colorStride = 0;
    qint64 maskOffset = 0;
    qint64 maskStride = 0;
    bool hasMask = false;
};

Status readDib(const unsigned char* p, qint64 size, Dib* dib)
{
    const std::uint32_t headerSize = u32(p);
    const auto width = std::int32_t(u32(p + 4));
    const auto doubledHeight = std::int32_t(u32(p + 8));
    const int bitCount = u16(p + 14);
    const std::uint32_t clrUsed = u32(p + 32);
    if (headerSize < kInfoHeaderBytes || headerSize > size || width <= 0 || doubledHeight <= 0
        || doubledHeight % 2 != 0 || u16(p + 12) != 1 || u32(p + 16) != 0)
        return UnknownImageFormat;
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24 && bitCount != 32)
        return UnknownImageFormat;
    dib->width = width;
    dib->height = doubledHeight / 2;
    dib->bitCount = bitCount;
    if (dib->width * dib->height > kMaxPixels)
        return OutOfMemory;
    if (bitCount <= 8) {
        const qint64 full = qint64(1) << bitCount;
        if (clrUsed > full)
            return UnknownImageFormat;
        dib->paletteCount = clrUsed ? clrUsed : full;
    }
    dib->paletteOffset = headerSize;
    dib->colorOffset = dib->paletteOffset + 4 * dib->paletteCount;
    dib->colorStride = (dib->width * bitCount + 31) / 32 * 4;
    dib->maskStride = (dib->width + 31) / 32 * 4;
    // Compared by division: a stride times a height the header chose may not fit 64 bits.
    if (dib->colorOffset > size || dib->height > (size - dib->colorOffset) / dib->colorStride)
        return UnknownImageFormat;
    dib->maskOffset = dib->colorOffset + dib->colorStride * dib->height;
    dib->hasMask = dib->height <= (size - dib->maskOffset) / dib->maskStride;
    return Ok;
}

struct Entry
{
    qint64 offset = 0;
    qint64 size = 0;
    bool png = false;
    qint64 pixels = 0;
    int depth = 0; // bits per pixel of the image itself
    QSize imageSize;
};

// Reads an entry's image header from `p` (`available` of its `size` bytes are given).
Status readEntryImage(const unsigned char* p, qint64 available, Entry* entry, bool* truncated)
{
    if (available < 8 && available < entry->size) {
        *truncated = true;
        return UnknownImageFormat;
    }
    if (isPng(p, available)) {
        const QByteArray head = QByteArray::fromRawData(
            reinterpret_cast<const char*>(p), qsizetype(std::min(available, kPngHeaderBytes)));
        ImageHeader header;
        const Status status = readPngHeader(head, entry->size, &header);
        if (header.truncated)
            *truncated = true;
        if (status != Ok)
            return status;
        static const int kChannels[7] = { 1, 0, 3, 1, 2, 0, 4 };
        entry->png = true;
        entry->imageSize = header.size;
        entry->depth = p[24] * kChannels[p[25]];
        return Ok;
    }
    if (available < kInfoHeaderBytes) {
        *truncated = available < entry->size;
        return UnknownImageFormat;
    }
    Dib dib;
    if (const Status status = readDib(p, entry->size, &dib); status != Ok)
        return status;
    entry->imageSize = QSize(int(dib.width), int(dib.height));
    entry->depth = dib.bitCount;
    return Ok;
}

// Finds the entry to show. `bytes` may be the beginning of a file of `fileSize` bytes.
Status chooseEntry(const QByteArray& bytes, qint64 fileSize, Entry* chosen, bool* truncated)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qint64 have = bytes.size();
    static const unsigned char kStart[4] = { 0, 0, 1, 0 };
    for (qint64 i = 0; i < std::min<qint64>(have, 4); ++i) {
        if (p[i] != kStart[i])
            return UnknownImageFormat;
    }
    if (have < kDirectoryHeader) {
        *truncated = have < fileSize;
        return UnknownImageFormat;
    }
    const qint64 count = u16(p + 4);
    const qint64 directoryEnd = kDirectoryHeader + count * kEntryBytes;
    if (count == 0 || directoryEnd > fileSize)
        return UnknownImageFormat;
    if (directoryEnd > have) {
        *truncated = true;
        return UnknownImageFormat;
    }

    std::vector<Entry> entries;
    try {
        entries.resize(std::size_t(count));
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    }
    for (qint64 i = 0; i < count; ++i) {
        const unsigned char* e = p + kDirectoryHeader + i * kEntryBytes;
        Entry& entry = entries[std::size_t(i)];
        entry.size = u32(e + 8);
        entry.offset = u32(e + 12);
        if (entry.offset < directoryEnd || entry.size < kPngHeaderBytes
            || entry.offset > fileSize - entry.size)
            return UnknownImageFormat;
    }
    // Images follow one another; one that overlaps another means a corrupt directory.
    std::vector<const Entry*> byOffset;
    try {
        byOffset.reserve(entries.size());
    } catch (const std::bad_alloc&) {
        return OutOfMemory;
    }
    for (const Entry& entry : entries)
        byOffset.push_back(&entry);
    std::sort(byOffset.begin(), byOffset.end(),
        [](const Entry* a, const Entry* b) { return a->offset < b->offset; });
    for (std::size_t i = 1; i < byOffset.size(); ++i) {
        if (byOffset[i]->offset < byOffset[i - 1]->offset + byOffset[i - 1]->size)
            return UnknownImageFormat;
    }

    // Every image header is read, so that a broken or oversized one is found whichever
    // entry would be chosen; a header past the bytes given asks for the whole file.
    const Entry* best = nullptr;
    Status failure = Ok;
    for (Entry& entry : entries) {
        const qint64 available = std::clamp<qint64>(have - entry.offset, 0, entry.size);
        const Status status
            = readEntryImage(p + std::min(entry.offset, have), available, &entry, truncated);
        if (*truncated)
            return UnknownImageFormat;
        if (status != Ok) {
            // A broken header outranks a size over the limit, as broken data is the
            // stronger verdict on the file.
            if (failure != UnknownImageFormat)
                failure = status;
            continue;
        }
        entry.pixels = qint64(entry.imageSize.width()) * entry.imageSize.height();
        if (!best || entry.pixels > best->pixels
            || (entry.pixels == best->pixels && entry.depth > best->depth))
            best = &entry;
    }
    if (failure != Ok)
        return failure;
    *chosen = *best;
    return Ok;
}

QRgb paletteColor(const unsigned char* palette, qint64 count, unsigned index)
{
    if (index >= count)
        return qRgb(0, 0, 0);
    const unsigned char* c = palette + 4 * index;
    return qRgb(c[2], c[1], c[0]);
}

Status decodeDib(const unsigned char* p, qint64 size, QImage* image)
{
    Dib dib;
    if (const Status status = readDib(p, size, &dib); status != Ok)
        return status;
    QImage decoded = newDecodedImage(QSize(int(dib.width), int(dib.height)), QImage::Format_ARGB32);
    if (decoded.isNull())
        return OutOfMemory;

    const unsigned char* palette = p + dib.paletteOffset;
    bool anyAlpha = false;
    for (qint64 r = 0; r < dib.height; ++r) {
        const unsigned char* row = p + dib.colorOffset + r * dib.colorStride;
        auto* out = reinterpret_cast<QRgb*>(decoded.scanLine(int(dib.height - 1 - r)));
        for (qint64 x = 0; x < dib.width; ++x) {
            switch (dib.bitCount) {
            case 24:
                out[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                break;
            case 32:
                out[x] = qRgba(row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]);
                anyAlpha = anyAlpha || row[4 * x + 3] != 0;
                break;
            default: {
                const qint64 bit = x * dib.bitCount;
                const unsigned index
                    = (row[bit / 8] >> (8 - dib.bitCount - bit % 8)) & ((1u << dib.bitCount) - 1);
                out[x] = paletteColor(palette, dib.paletteCount, index);
            }
            }
        }
    }
    // A 32-bit image whose alpha is all 0 was written for systems without alpha: it is
    // opaque, and its mask says what is transparent.
    if (dib.bitCount == 32 && !anyAlpha) {
        for (qint64 y = 0; y < dib.height; ++y) {
            auto* out = reinterpret_cast<QRgb*>(decoded.scanLine(int(y)));
            for (qint64 x = 0; x < dib.width; ++x)
                out[x] |= 0xFF000000u;
        }
    }
    if (dib.hasMask && (dib.bitCount < 32 || !anyAlpha)) {
        for (qint64 r = 0; r < dib.height; ++r) {
            const unsigned char* row = p + dib.maskOffset + r * dib.maskStride;
            auto* out = reinterpret_cast<QRgb*>(decoded.scanLine(int(dib.height - 1 - r)));
            for (qint64 x = 0; x < dib.width; ++x) {
                if (row[x / 8] & (0x80 >> (x % 8)))
                    out[x] &= 0x00FFFFFFu;
            }
        }
    }
    *image = std::move(decoded);
    return Ok;
}

} // namespace

Status readIcoHeader(const QByteArray& bytes, qint64 fileSize, ImageHeader* header)
{
    Entry chosen;
    bool truncated = false;
    const Status status = chooseEntry(bytes, fileSize, &chosen, &truncated);
    header->truncated = truncated;
    if (status == Ok)
        header->size = chosen.imageSize;
    return status;
}

Status decodeIco(const QByteArray& file, QImage* image)
{
    Entry chosen;
    bool truncated = false;
    if (const Status status = chooseEntry(file, file.size(), &chosen, &truncated); status != Ok)
        return status;
    const char* data = file.constData() + chosen.offset;
    if (chosen.png)
        return decodePng(QByteArray::fromRawData(data, qsizetype(chosen.size)), image);
    return decodeDib(reinterpret_cast<const unsigned char*>(data), chosen.size, image);
}

} // namespace Imaging
