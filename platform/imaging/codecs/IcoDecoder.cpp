// SPDX-License-Identifier: MIT
#include "imaging/codecs/IcoDecoder.h"

#include "imaging/WorkCounters.h"
#include "imaging/codecs/ByteReader.h"
#include "imaging/codecs/DibReader.h"
#include "imaging/codecs/ImageBuffer.h"
#include "imaging/codecs/PngDecoder.h"
#include "imaging/codecs/Signatures.h"

#include <algorithm>
#include <cstdint>
#include <vector>

// An icon file is a 6-byte directory header (reserved 0, type 1, entry count), then one
// 16-byte entry per image (byte width, byte height, colour count, reserved, planes, bit
// count, data size, data offset), then the images' data. A cursor file is the same with
// type 2, and the hot spot's x and y in place of the planes and the bit count. The
// directory's idea of each image is ignored: an entry may say 256 x 256 around a PNG of
// any size, so the choice and every limit are decided from the image's own header (PNG
// IHDR, or BITMAPINFOHEADER).

namespace Imaging {

namespace {

constexpr qint64 kDirectoryHeader = 6;
constexpr qint64 kEntryBytes = 16;
constexpr qint64 kInfoHeaderBytes = 40;
constexpr qint64 kPngHeaderBytes = 33; // signature and IHDR

using Entry = IconEntryRecord;

// Reads the header of the entry's image in `file`. A bitmap is read to its own end, its
// colour rows and AND mask, even where the directory's size stops short of it (cursors
// whose size field leaves out the rows, as Pillow and browsers read them): the entry's
// size then becomes the bitmap's, within the file.
Status readEntryImage(const ByteReader& file, Entry* entry, bool* truncated, LoadReport* report)
{
    const ByteReader image = file.part(entry->offset, entry->size);
    if (image.available() < 8 && image.available() < image.size()) {
        *truncated = true;
        return UnknownImageFormat;
    }
    if (image.startsWith(kPngSignature)) {
        const QByteArray head = QByteArray::fromRawData(reinterpret_cast<const char*>(image.at(0)),
            qsizetype(std::min(image.available(), kPngHeaderBytes)));
        PngHeader& header = entry->pngHeader;
        const Status status = readEmbeddedPngHeader(head, entry->size, &header, report);
        if (header.truncated)
            *truncated = true;
        if (status != Ok)
            return status;
        entry->png = true;
        entry->imageSize = header.size;
        entry->depth = header.depth * header.channels;
        return Ok;
    }
    const ByteReader rest = file.part(entry->offset, file.size() - entry->offset);
    if (rest.available() < kInfoHeaderBytes) {
        *truncated = rest.available() < rest.size();
        return UnknownImageFormat;
    }
    Dib& dib = entry->dib;
    if (const Status status = readDib(rest, 0, 0, DibKind::IconImage, true, &dib, report);
        status != Ok)
        return status;
    // A size that ends where the colour rows do says the mask was left out; any other
    // short of the mask's end is read on to it, where the file holds all of it (as
    // applyAndMask reads it).
    const qint64 maskEnd = dib.dataEnd + (dib.width + 31) / 32 * 4 * dib.height;
    if (entry->size < maskEnd && entry->size != dib.dataEnd)
        entry->size = std::max(entry->size, std::min(maskEnd, rest.size()));
    entry->imageSize = QSize(int(dib.width), int(dib.height));
    entry->depth = dib.bitCount;
    return Ok;
}

// Reads the directory: every entry's place in the file, each inside the file, after the
// directory and apart from the others. `bytes` may be the beginning of the file.
Status readDirectory(const ByteReader& file, std::vector<Entry>* entries, bool* truncated)
{
    if (!file.startsWith(kIcoSignature) && !file.startsWith(kCurSignature)) {
        *truncated = file.isShort();
        return UnknownImageFormat;
    }
    if (!file.has(0, kDirectoryHeader)) {
        *truncated = file.isShort();
        return UnknownImageFormat;
    }
    const qint64 count = file.u16(4);
    const qint64 directoryEnd = kDirectoryHeader + count * kEntryBytes;
    if (count == 0 || directoryEnd > file.size())
        return UnknownImageFormat;
    if (directoryEnd > file.available()) {
        *truncated = true;
        return UnknownImageFormat;
    }
    entries->resize(static_cast<std::size_t>(count));
    for (qint64 i = 0; i < count; ++i) {
        const qint64 e = kDirectoryHeader + i * kEntryBytes;
        Entry& entry = (*entries)[std::size_t(i)];
        entry.size = file.u32(e + 8);
        entry.offset = file.u32(e + 12);
        if (entry.offset < directoryEnd || entry.size < kPngHeaderBytes
            || entry.offset > file.size() - entry.size)
            return UnknownImageFormat;
    }
    // Images follow one another; one that overlaps another means a corrupt directory.
    std::vector<const Entry*> byOffset;
    byOffset.reserve(entries->size());
    for (const Entry& entry : *entries)
        byOffset.push_back(&entry);
    std::sort(byOffset.begin(), byOffset.end(),
        [](const Entry* a, const Entry* b) { return a->offset < b->offset; });
    for (std::size_t i = 1; i < byOffset.size(); ++i) {
        if (byOffset[i]->offset < byOffset[i - 1]->offset + byOffset[i - 1]->size)
            return UnknownImageFormat;
    }
    return Ok;
}

// Finds the entry to show. `bytes` may be the beginning of a file of `fileSize` bytes.
Status chooseEntry(
    const QByteArray& bytes, qint64 fileSize, Entry* chosen, bool* truncated, LoadReport* report)
{
    countHeaderParsed();
    const ByteReader file(bytes, fileSize);
    std::vector<Entry> entries;
    if (const Status status = readDirectory(file, &entries, truncated); status != Ok)
        return status;

    // Every image header is read, so that a broken or oversized one is found whichever
    // entry would be chosen; a header past the bytes given asks for the whole file.
    const Entry* best = nullptr;
    Status failure = Ok;
    for (Entry& entry : entries) {
        const Status status = readEntryImage(file, &entry, truncated, report);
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

// The AND mask, a 1-bit row per image row from the bottom up, after the colour rows: a
// set bit makes its pixel transparent. A 32-bit image whose alpha is all 0 was written for
// systems without alpha: it is opaque, and its mask says what is transparent; one with
// alpha ignores the mask. A mask the data ends before is absent.
void applyAndMask(const ByteReader& image, const Dib& dib, QImage* decoded)
{
    bool anyAlpha = false;
    if (dib.bitCount == 32) {
        for (qint64 y = 0; y < dib.height && !anyAlpha; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(decoded->constScanLine(int(y)));
            for (qint64 x = 0; x < dib.width && !anyAlpha; ++x)
                anyAlpha = qAlpha(row[x]) != 0;
        }
        if (anyAlpha)
            return;
        for (qint64 y = 0; y < dib.height; ++y) {
            auto* row = reinterpret_cast<QRgb*>(decoded->scanLine(int(y)));
            for (qint64 x = 0; x < dib.width; ++x)
                row[x] |= 0xFF000000u;
        }
    }
    const qint64 maskStride = (dib.width + 31) / 32 * 4;
    if (dib.height > (image.size() - dib.dataEnd) / maskStride)
        return;
    for (qint64 r = 0; r < dib.height; ++r) {
        const std::uint8_t* row = image.at(dib.dataEnd + r * maskStride);
        auto* out = reinterpret_cast<QRgb*>(decoded->scanLine(int(dib.height - 1 - r)));
        for (qint64 x = 0; x < dib.width; ++x) {
            if (row[x / 8] & (0x80 >> (x % 8)))
                out[x] &= 0x00FFFFFFu;
        }
    }
}

Status decodeIconBitmap(const ByteReader& image, Dib dib, QImage* result)
{
    if (const Status status = loadDibPalette(image, &dib); status != Ok)
        return status;
    QImage decoded = newDecodedImage(QSize(int(dib.width), int(dib.height)), QImage::Format_ARGB32);
    if (decoded.isNull())
        return OutOfMemory;
    decodeDibPixels(image, dib, &decoded);
    applyAndMask(image, dib, &decoded);
    *result = std::move(decoded);
    return Ok;
}

} // namespace

Status readIcoHeader(
    const QByteArray& bytes, qint64 fileSize, IcoHeader* header, LoadReport* report)
{
    *header = IcoHeader();
    bool truncated = false;
    const Status status = chooseEntry(bytes, fileSize, &header->chosen, &truncated, report);
    if (status != Ok) {
        *header = IcoHeader();
        header->truncated = truncated;
        return status;
    }
    header->size = header->chosen.imageSize;
    header->depth = header->chosen.depth;
    // The decode reads the chosen entry's image only, which the directory places.
    header->reach = header->chosen.offset + header->chosen.size;
    return Ok;
}

Status decodeIco(const QByteArray& file, QImage* image, LoadReport* report)
{
    IcoHeader header;
    if (const Status status = readIcoHeader(file, file.size(), &header, report); status != Ok)
        return status;
    return decodeIco(file, header, image, report);
}

Status decodeIco(const QByteArray& file, const IcoHeader& header, QImage* image, LoadReport* report)
{
    if (header.size.isEmpty())
        return InvalidParameter;
    const Entry& chosen = header.chosen;
    if (chosen.png)
        return decodePng(
            QByteArray::fromRawData(file.constData() + chosen.offset, qsizetype(chosen.size)),
            chosen.pngHeader, image, report);
    return decodeIconBitmap(ByteReader(file).part(chosen.offset, chosen.size), chosen.dib, image);
}

} // namespace Imaging
