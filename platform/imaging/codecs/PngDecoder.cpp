// SPDX-License-Identifier: MIT
#include "imaging/codecs/PngDecoder.h"

#include "imaging/LoadReport.h"
#include "imaging/WorkCounters.h"
#include "imaging/codecs/ImageBuffer.h"
#include "imaging/codecs/Signatures.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <png.h>
#include <span>
#include <zlib.h>

// libpng reports every error through our error function, which jumps back to the setjmp
// of the step that called it. The steps that call libpng (readInfo, readRows) are plain
// functions: no object with a destructor lives in them, so the jump skips nothing that
// needs cleaning up. The image is made between the steps.
// All of libpng's memory comes from our allocator, which counts it and refuses to go past
// kMaxDecoderMemoryBytes; the output pixels are allocated by us and counted apart.

namespace Imaging {

namespace {

constexpr int kSignatureBytes = 8;
constexpr int kHeaderBytes = kSignatureBytes + 8 + 13 + 4; // signature, IHDR with its CRC
// Chunks libpng still allocates for (PLTE, tRNS) are at most 768 bytes; nothing we read
// needs more, and a chunk that asks for more is refused before it is read.
constexpr png_alloc_size_t kChunkMallocMax = 64 * 1024;
constexpr png_uint_32 kChunkCacheMax = 16;
constexpr std::int64_t kDeflateMaxRatio = 1032;
// Each block from our allocator carries its size in front, so that freeing can count.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

std::uint32_t bigEndian32(const unsigned char* p)
{
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8
        | std::uint32_t(p[3]);
}

bool validDepth(int colorType, int depth)
{
    switch (colorType) {
    case 0: // grey
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3: // palette
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    case 2: // truecolour
    case 4: // grey with alpha
    case 6: // truecolour with alpha
        return depth == 8 || depth == 16;
    default:
        return false;
    }
}

// Everything the libpng callbacks share; plain data, so it may live across a longjmp.
struct PngRead
{
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    std::size_t at = 0;
    std::int64_t bytesInUse = 0;
    std::int64_t bytesPeak = 0;
    bool outOfMemory = false; // our allocator refused or failed
    // libpng, after the last row, inflates whatever compressed data follows until the
    // stream ends (a few KB of it can stand for gigabytes), so the first read it asks for
    // once the image is complete is refused instead.
    bool onLastRow = false; // inside the call for the last row of the last pass
    bool interlaced = false;
    png_uint_32 height = 0;
    bool imageComplete = false;
    // The chunks read so far, each counted as its length and type are read, and the IDAT
    // data read, against kMaxPngChunks and the compressed bytes the rows warrant.
    std::size_t nextChunk = kSignatureBytes; // where the next chunk's length and type are
    std::size_t idatEnd = 0; // where the current chunk's data ends, when it is an IDAT
    std::int64_t chunks = 0;
    std::int64_t idatBytes = 0;
    std::int64_t maxIdatBytes = 0;
    std::int64_t metadataBytes = 0; // data of the chunks other than IDAT
    bool overLimit = false;
    std::int64_t refusedBytes = 0; // our allocator refused: what would have been in use
    LoadReport* report = nullptr; // the load's, for the limits counted as libpng reads
    // libpng's first error and where in the file it was, for the load report once the
    // decode has failed: the stop after the last row is an error that is a success.
    char error[128] = {};
    std::size_t errorAt = 0;
    std::jmp_buf jump;
};

void onError(png_structp png, png_const_charp message)
{
    auto* read = static_cast<PngRead*>(png_get_error_ptr(png));
    if (!read->error[0] && message) {
        std::strncpy(read->error, message, sizeof read->error - 1);
        read->errorAt = read->at;
    }
    std::longjmp(read->jump, 1);
}

void onWarning(png_structp, png_const_charp) { }

png_voidp allocate(png_structp png, png_alloc_size_t bytes)
{
    auto* read = static_cast<PngRead*>(png_get_mem_ptr(png));
    if (bytes > png_alloc_size_t(kMaxDecoderMemoryBytes)
        || read->bytesInUse > kMaxDecoderMemoryBytes - std::int64_t(bytes)) {
        read->outOfMemory = true;
        // In use with the block refused, for the report; a block past the limit on its own
        // may be past what the figure can hold.
        read->refusedBytes = bytes > png_alloc_size_t(kMaxDecoderMemoryBytes)
            ? std::int64_t(std::min<png_alloc_size_t>(bytes, INT64_MAX))
            : read->bytesInUse + std::int64_t(bytes);
        return nullptr;
    }
    auto* block = static_cast<unsigned char*>(std::malloc(kBlockHeader + bytes));
    if (!block) {
        read->outOfMemory = true;
        return nullptr;
    }
    std::memcpy(block, &bytes, sizeof bytes);
    read->bytesInUse += std::int64_t(bytes);
    read->bytesPeak = std::max(read->bytesPeak, read->bytesInUse);
    return block + kBlockHeader;
}

void release(png_structp png, png_voidp pointer)
{
    if (!pointer)
        return;
    auto* read = static_cast<PngRead*>(png_get_mem_ptr(png));
    auto* block = static_cast<unsigned char*>(pointer) - kBlockHeader;
    png_alloc_size_t bytes;
    std::memcpy(&bytes, block, sizeof bytes);
    read->bytesInUse -= std::int64_t(bytes);
    std::free(block);
}

// libpng reads a file strictly in order: a chunk's length and type in one read of 8
// bytes, its data in one or more reads, its CRC in one. So the reads that start where the
// next chunk does are its header, and those up to the end of an IDAT's data are its data.
void countChunkBytes(PngRead* read, png_structp png, std::size_t count)
{
    if (read->at == read->nextChunk && count >= 8) {
        const std::size_t length = bigEndian32(read->data + read->at);
        const bool idat = std::memcmp(read->data + read->at + 4, "IDAT", 4) == 0;
        read->nextChunk = read->at + 12 + std::min<std::size_t>(length, PNG_UINT_31_MAX);
        read->idatEnd = idat ? read->at + 8 + length : 0;
        if (!idat) // what the file holds of it: a length past the end is an error of its own
            read->metadataBytes += std::int64_t(std::min(length, read->size - read->at - 8));
        if (overLimit(read->report, "PNG chunks", ++read->chunks, kMaxPngChunks)
            || overLimit(
                read->report, "PNG metadata bytes", read->metadataBytes, kMaxPngMetadataBytes)) {
            read->overLimit = true;
            png_error(png, "too many chunks, or too much in them");
        }
    } else if (read->at < read->idatEnd) {
        read->idatBytes += std::int64_t(std::min(count, read->idatEnd - read->at));
        if (overLimit(
                read->report, "PNG compressed image data", read->idatBytes, read->maxIdatBytes)) {
            read->overLimit = true;
            png_error(png, "more image data than the rows warrant");
        }
    }
}

void readBytes(png_structp png, png_bytep out, std::size_t count)
{
    auto* read = static_cast<PngRead*>(png_get_io_ptr(png));
    if (read->onLastRow
        && (read->interlaced ? png_get_current_pass_number(png) >= 7
                             : png_get_current_row_number(png) >= read->height)) {
        read->imageComplete = true;
        png_error(png, "past the image");
    }
    if (count > read->size - read->at)
        png_error(png, "cut off");
    countChunkBytes(read, png, count);
    std::memcpy(out, read->data + read->at, count);
    read->at += count;
    countDecoderBytesRead(std::int64_t(count));
}

struct Layout
{
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool hasAlpha = false;
    int passes = 1;
};

// Reads up to the first IDAT and sets the transformations that turn any PNG into 8-bit
// BGRA rows. Returns false when libpng reported an error.
bool readInfo(PngRead* read, png_structp png, png_infop info, Layout* layout)
{
    if (setjmp(read->jump))
        return false;
    png_set_read_fn(png, read, readBytes);
    const auto maxSide = png_uint_32(std::min<std::int64_t>(kMaxPixels, PNG_UINT_31_MAX));
    png_set_user_limits(png, maxSide, maxSide);
    png_set_chunk_cache_max(png, kChunkCacheMax);
    png_set_chunk_malloc_max(png, kChunkMallocMax);
    // Everything but IHDR, PLTE, tRNS, IDAT and IEND is skipped without being read into
    // memory, so a compressed text or profile is never inflated.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    // An ancillary chunk with a bad CRC (tRNS is the one still read) is dropped, with a
    // warning nobody hears; a critical one is an error.
    png_set_crc_action(png, PNG_CRC_DEFAULT, PNG_CRC_WARN_DISCARD);
    png_read_info(png, info);

    const int colorType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    layout->width = png_get_image_width(png, info);
    layout->height = png_get_image_height(png, info);
    layout->hasAlpha = (colorType & PNG_COLOR_MASK_ALPHA) != 0 || transparency;

    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    if (transparency)
        png_set_tRNS_to_alpha(png);
    if (depth == 16)
        png_set_scale_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    png_set_bgr(png);
    if (!layout->hasAlpha)
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    layout->passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    return png_get_rowbytes(png, info) == std::size_t(layout->width) * 4;
}

// Reads every row, pass after pass for an interlaced image, into the image at `pixels`.
// Rows are addressed from `stride` rather than from a table of row pointers, which for a
// tall image of one pixel's width would be twice the size of the image. Compressed data
// after the last row is not read, nor are the chunks after it: nothing past the image is
// wanted, so the stop at the first read past it is a success.
bool readRows(
    PngRead* read, png_structp png, const Layout* layout, unsigned char* pixels, qsizetype stride)
{
    if (setjmp(read->jump))
        return read->imageComplete;
    read->interlaced = layout->passes > 1;
    read->height = layout->height;
    for (int pass = 0; pass < layout->passes; ++pass) {
        for (png_uint_32 y = 0; y < layout->height; ++y) {
            read->onLastRow = pass == layout->passes - 1 && y == layout->height - 1;
            png_read_row(png, pixels + qsizetype(y) * stride, nullptr);
        }
    }
    return true;
}

// libpng checks a chunk's CRC when it moves on to the next one; reading stops within the
// chunk that holds the end of the image, so that chunk's CRC is checked here: false when
// it is present and wrong. A file that ends within that chunk has decoded all its rows.
bool lastChunkIntact(const unsigned char* data, std::size_t size, std::size_t readUpTo)
{
    std::size_t start = kSignatureBytes;
    while (start + 8 <= size) {
        const std::size_t length = bigEndian32(data + start);
        if (length > PNG_UINT_31_MAX)
            return false;
        const std::size_t end = start + 12 + length;
        if (readUpTo <= end) {
            if (end > size)
                return true;
            return crc32(crc32(0, nullptr, 0), data + start + 4, uInt(4 + length))
                == bigEndian32(data + end - 4);
        }
        start = end;
    }
    return true;
}

// The most compressed image data a file of this IHDR may have (see kPngCompressedPercent): from
// the bytes its rows inflate to, pass after pass when interlaced, each row with its filter
// byte; a pass with no pixels has no rows.
std::int64_t maxCompressedBytes(const unsigned char* ihdr)
{
    const std::int64_t width = bigEndian32(ihdr + 8);
    const std::int64_t height = bigEndian32(ihdr + 12);
    const int colorType = ihdr[17];
    const std::int64_t bitsPerPixel = std::int64_t(ihdr[16])
        * (colorType == 2        ? 3
                : colorType == 4 ? 2
                : colorType == 6 ? 4
                                 : 1);
    struct Pass
    {
        int x, y, dx, dy;
    };
    static constexpr Pass kWhole[] { { 0, 0, 1, 1 } };
    static constexpr Pass kAdam7[] { { 0, 0, 8, 8 }, { 4, 0, 8, 8 }, { 0, 4, 4, 8 }, { 2, 0, 4, 4 },
        { 0, 2, 2, 4 }, { 1, 0, 2, 2 }, { 0, 1, 1, 2 } };
    std::int64_t inflated = 0;
    std::int64_t rows = 0;
    for (const Pass& pass :
        ihdr[20] ? std::span<const Pass>(kAdam7) : std::span<const Pass>(kWhole)) {
        const std::int64_t across = width > pass.x ? (width - pass.x + pass.dx - 1) / pass.dx : 0;
        const std::int64_t down = height > pass.y ? (height - pass.y + pass.dy - 1) / pass.dy : 0;
        if (across == 0)
            continue;
        inflated += down * (1 + (across * bitsPerPixel + 7) / 8);
        rows += down;
    }
    return inflated * kPngCompressedPercent / 100 + rows * kPngCompressedBytesPerRow
        + kPngFreeCompressedBytes;
}

} // namespace

Status readPngHeader(
    const QByteArray& bytes, qint64 fileSize, PngHeader* header, LoadReport* report)
{
    countHeaderParsed();
    return readEmbeddedPngHeader(bytes, fileSize, header, report);
}

Status readEmbeddedPngHeader(
    const QByteArray& bytes, qint64 fileSize, PngHeader* header, LoadReport* report)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype have = bytes.size();
    if (!kPngSignature.startsWith(bytes.first(std::min<qsizetype>(have, kSignatureBytes))))
        return UnknownImageFormat;
    if (have < kHeaderBytes) {
        header->truncated = have < fileSize;
        return UnknownImageFormat;
    }
    const unsigned char* ihdr = p + kSignatureBytes;
    if (bigEndian32(ihdr) != 13 || std::memcmp(ihdr + 4, "IHDR", 4) != 0)
        return UnknownImageFormat;
    if (crc32(crc32(0, nullptr, 0), ihdr + 4, 4 + 13) != bigEndian32(ihdr + 8 + 13))
        return UnknownImageFormat;
    const std::uint32_t width = bigEndian32(ihdr + 8);
    const std::uint32_t height = bigEndian32(ihdr + 12);
    const int depth = ihdr[16];
    const int colorType = ihdr[17];
    if (width == 0 || height == 0 || width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX
        || !validDepth(colorType, depth) || ihdr[18] != 0 || ihdr[19] != 0 || ihdr[20] > 1)
        return UnknownImageFormat;
    const int channelCount = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
    const std::int64_t packedRow = (std::int64_t(width) * channelCount * depth + 7) / 8;
    if (const Status status
        = checkImageLimits({ width, height, kMaxPixels, "pixels decoded whole", packedRow,
                               kMaxPngRowBytes, "PNG rows inflated" },
            report);
        status != Ok)
        return status;
    // Deflate expands at most 1032 times, so a file too short to hold its rows even at that
    // ratio is refused before pixel memory is allocated for it.
    const std::int64_t rowBytes = 1 + (std::int64_t(width) * channelCount * depth + 7) / 8;
    if (fileSize < INT64_MAX / kDeflateMaxRatio && rowBytes > fileSize * kDeflateMaxRatio / height)
        return UnknownImageFormat;
    header->size = QSize(int(width), int(height));
    header->depth = depth;
    header->channels = channelCount;
    // The signature, every chunk's length, type and CRC, the metadata and the image data.
    header->maxCompressedBytes = maxCompressedBytes(ihdr);
    header->reach
        = kSignatureBytes + kMaxPngChunks * 12 + kMaxPngMetadataBytes + header->maxCompressedBytes;
    return Ok;
}

Status decodePng(const QByteArray& file, QImage* image, LoadReport* report)
{
    PngHeader header;
    if (const Status status = readPngHeader(file, file.size(), &header, report); status != Ok)
        return status;
    return decodePng(file, header, image, report);
}

Status decodePng(const QByteArray& file, const PngHeader& header, QImage* image, LoadReport* report)
{
    if (header.size.isEmpty())
        return InvalidParameter;

    PngRead read;
    read.data = reinterpret_cast<const unsigned char*>(file.constData());
    read.size = std::size_t(file.size());
    read.maxIdatBytes = header.maxCompressedBytes;
    read.report = report;
    png_structp png = png_create_read_struct_2(
        PNG_LIBPNG_VER_STRING, &read, onError, onWarning, &read, allocate, release);
    if (!png)
        return OutOfMemory;
    png_infop info = png_create_info_struct(png);

    Status status = UnknownImageFormat;
    Layout layout;
    QImage decoded;
    bool rowsRead = false;
    if (info && readInfo(&read, png, info, &layout)
        && QSize(int(layout.width), int(layout.height)) == header.size) {
        // newDecodedImage does not throw, so libpng's state is always destroyed below.
        decoded = newDecodedImage(
            header.size, layout.hasAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        if (decoded.isNull()) {
            status = OutOfMemory;
        } else {
            rowsRead = readRows(&read, png, &layout, decoded.bits(), decoded.bytesPerLine());
            if (rowsRead && lastChunkIntact(read.data, read.size, read.at))
                status = Ok;
        }
    }
    // An allocation libpng could do without (png_malloc_warn) may fail in a decode that
    // still succeeds; only a failed decode is put down to memory.
    if ((read.outOfMemory || read.overLimit) && status != Ok) {
        if (read.refusedBytes > 0)
            reportOverLimit(
                report, "decoder working memory", read.refusedBytes, kMaxDecoderMemoryBytes);
        status = OutOfMemory;
    } else if (status == UnknownImageFormat && rowsRead) {
        reportDamaged(
            report, ImageFormat::Png, QStringLiteral("the chunk of its last rows has a wrong CRC"));
    } else if (status == UnknownImageFormat && read.error[0]) {
        reportDamaged(report, ImageFormat::Png,
            QStringLiteral("libpng: %1, near byte %2")
                .arg(QString::fromLatin1(read.error))
                .arg(read.errorAt));
    }
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    countDecoderBytesPeak(read.bytesPeak);
    if (status == Ok)
        *image = std::move(decoded);
    return status;
}

} // namespace Imaging
