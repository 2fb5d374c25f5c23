// SPDX-License-Identifier: MIT
#include "imaging/codecs/GifDecoder.h"

#include "imaging/LoadReport.h"
#include "imaging/WorkCounters.h"
#include "imaging/codecs/ImageBuffer.h"
#include "imaging/codecs/Signatures.h"

#include <gif_lib.h>

#include <QRgb>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// giflib reads the file through a callback over the byte array and is walked one record at
// a time, so that nothing is allocated for a frame before its rectangle has been checked and
// nothing after the first frame is read at all. The only pixel memory is the canvas, which
// is allocated zeroed (transparent black, by newDecodedImage), so that the rows the frame
// does not reach need no pass of their own and pages of the canvas that are never written
// stay unresident; and one row of palette indices as wide as the frame (at most 65535
// bytes).

namespace Imaging {

namespace {

constexpr int kScreenDescriptorEnd = 13; // signature (6) and logical screen descriptor (7)
constexpr QRgb kOutOfPalette = 0xFF000000;
constexpr QRgb kTransparent = 0x00000000;
constexpr int kGraphicControlLabel = 0xF9;

// What giflib said of a file it refused; running out of memory is not the file's fault.
void reportGifError(LoadReport* report, int error)
{
    if (error == D_GIF_ERR_NOT_ENOUGH_MEM)
        return;
    const char* text = GifErrorString(error);
    reportDamaged(report, ImageFormat::Gif,
        QStringLiteral("giflib: %1").arg(QString::fromLatin1(text ? text : "unknown error")));
}

struct Source
{
    const GifByteType* data = nullptr;
    qint64 size = 0;
    qint64 position = 0;
    qint64 bytesRead = 0;
    bool terminatorAtEnd = false; // serve one zero byte past the end (see decode)
};

int readFromSource(GifFileType* gif, GifByteType* out, int length)
{
    auto* source = static_cast<Source*>(gif->UserData);
    const qint64 count = std::clamp<qint64>(source->size - source->position, 0, length);
    std::memcpy(out, source->data + source->position, size_t(count));
    source->position += count;
    source->bytesRead += count;
    if (count < length && source->terminatorAtEnd) {
        source->terminatorAtEnd = false;
        out[count] = 0;
        return int(count) + 1;
    }
    return int(count);
}

struct GifFile
{
    GifFileType* gif = nullptr;
    ~GifFile()
    {
        if (gif) {
            int error = 0;
            DGifCloseFile(gif, &error);
        }
    }
};

// The size from the first 13 bytes; shared by both entry points so that they agree.
Status screenSize(const QByteArray& bytes, QSize* size, LoadReport* report)
{
    countHeaderParsed();
    if (bytes.size() < kScreenDescriptorEnd)
        return UnknownImageFormat;
    if (!bytes.startsWith(kGif87aSignature) && !bytes.startsWith(kGif89aSignature))
        return UnknownImageFormat;
    const auto* b = reinterpret_cast<const std::uint8_t*>(bytes.constData());
    const qint64 width = b[6] | b[7] << 8;
    const qint64 height = b[8] | b[9] << 8;
    if (width == 0 || height == 0)
        return UnknownImageFormat;
    if (const Status status
        = checkImageLimits({ width, height, kMaxGifPixels, "GIF screen pixels" }, report);
        status != Ok)
        return status;
    *size = QSize(int(width), int(height));
    return Ok;
}

// The frame row stored at position `index` of the data: rows in order, or the four
// interlace passes (every 8th row from 0, every 8th from 4, every 4th from 2, every 2nd
// from 1).
int storedRow(int index, int height, bool interlaced)
{
    if (!interlaced)
        return index;
    static constexpr std::array<int, 4> kStart { 0, 4, 2, 1 };
    static constexpr std::array<int, 4> kStep { 8, 8, 4, 2 };
    for (int pass = 0; pass < 4; ++pass) {
        const int rows
            = height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
        if (index < rows)
            return kStart[pass] + index * kStep[pass];
        index -= rows;
    }
    return height; // not reached for index < height
}

// The records before the first frame: only a graphic control extension matters. Leaves
// giflib at the frame's descriptor; `*transparentIndex` is -1 when none is declared.
Status skipToFirstFrame(GifFileType* gif, const Source& source, int* transparentIndex,
    GifDecodeWork* work, LoadReport* report)
{
    *transparentIndex = -1;
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        const int result = DGifGetRecordType(gif, &record);
        work->bytesRead = source.bytesRead;
        if (result == GIF_ERROR || record == TERMINATE_RECORD_TYPE)
            return UnknownImageFormat; // no frame at all
        if (record == IMAGE_DESC_RECORD_TYPE)
            return Ok;
        if (record != EXTENSION_RECORD_TYPE)
            return UnknownImageFormat;
        int label = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &label, &block) == GIF_ERROR)
            return UnknownImageFormat;
        if (overLimit(
                report, "GIF extension blocks", ++work->extensionBlocks, kMaxGifExtensionBlocks))
            return OutOfMemory;
        if (label == kGraphicControlLabel) {
            // A later control extension replaces an earlier one; one of the wrong length
            // says nothing.
            *transparentIndex = (block && block[0] >= 4 && (block[1] & 1)) ? block[4] : -1;
        }
        while (block) {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR)
                return UnknownImageFormat;
            if (block
                && overLimit(report, "GIF extension blocks", ++work->extensionBlocks,
                    kMaxGifExtensionBlocks))
                return OutOfMemory;
        }
        work->bytesRead = source.bytesRead;
    }
}

// The frame's colours: its own table, else the screen's; indices past the table are
// opaque black, the transparent index transparent black.
std::array<QRgb, 256> frameColors(const GifFileType* gif, int transparentIndex)
{
    std::array<QRgb, 256> colors;
    colors.fill(kOutOfPalette);
    if (const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap) {
        for (int i = 0; i < std::min(map->ColorCount, 256); ++i)
            colors[i] = qRgb(map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue);
    }
    if (transparentIndex >= 0)
        colors[transparentIndex] = kTransparent;
    return colors;
}

// The code widths giflib reads the frame's data with: one bit more than the code size
// after each clear code, a bit more each time the codes read since then (this one
// included) pass the widest code, up to 12 bits.
struct CodeWidths
{
    explicit CodeWidths(int codeSize)
        : clear(1 << codeSize)
        , codeSize(codeSize)
    {
        restart();
    }
    void restart()
    {
        next = clear + 2;
        width = codeSize + 1;
        limit = 1 << width;
    }
    void counted()
    {
        if (next < 4097 && ++next > limit && width < 12) {
            limit <<= 1;
            ++width;
        }
    }
    const int clear;
    const int codeSize;
    int next = 0; // the code giflib would add to its table next
    int width = 0;
    int limit = 0;
};

qint64 maxClearCodes(qint64 pixels)
{
    return kGifFreeClearCodes + pixels / kGifPixelsPerClearCode;
}

qint64 maxSubBlocks(qint64 pixels)
{
    return kGifFreeSubBlocks + pixels / kGifPixelsPerSubBlock;
}

// The most bytes the frame's data may take for `pixels`, its sub-blocks' lengths included.
qint64 maxDataBytes(qint64 pixels)
{
    return (pixels + maxClearCodes(pixels)) * 12 / 8 + maxSubBlocks(pixels) + kGifFreeDataBytes;
}

// The most a decode reads of a file: the screen and its table; the records before the
// frame, each of at most 3 bytes and a full sub-block; the frame's descriptor, its table
// and code size; and its data, for the largest frame allowed.
qint64 maxFileBytes()
{
    return kScreenDescriptorEnd + 768 + qint64(kMaxGifExtensionBlocks) * (3 + 256) + 10 + 768 + 1
        + maxDataBytes(kMaxGifPixels) + 1;
}

// Where the bytes giflib reads of the frame's data end. A file that ends exactly where the
// frame's next sub-block would start lacks only the block terminator (and the trailer):
// giflib looks for the terminator as soon as it has the last pixel, and fails the last row
// when it is missing, so it is handed the zero.
struct DataEnd
{
    qint64 at = 0; // nothing at or past it is read
    bool terminator = false; // a block terminator is served at `at`
    int clearCodes = 0;
    int subBlocks = 0;
};

// Walks the frame's sub-blocks and codes ahead of giflib, as far as the data is worth
// reading for `pixels`: past kGifFreeClearCodes and one clear code per
// kGifPixelsPerClearCode pixels, or past the sub-blocks or the bytes allowed the same
// way, the data is ended there with a terminator. Each code other than a clear code gives at least
// one pixel, so the walk decodes codes only until it has seen as many as the frame has pixels (or
// the end code), and then only steps over sub-blocks until the terminator.
DataEnd frameDataEnd(const Source& source, qint64 pixels)
{
    const qint64 maxClears = maxClearCodes(pixels);
    const qint64 maxBlocks = maxSubBlocks(pixels);
    const qint64 maxEnd = source.position + maxDataBytes(pixels);
    CodeWidths codes(source.data[source.position - 1]); // the code size giflib just read
    qint64 pixelCodes = 0;
    bool allCodes = false; // every code giflib can use is behind
    std::uint32_t bits = 0;
    int bitCount = 0;
    DataEnd end;
    qint64 at = source.position; // the first sub-block, after the code size
    for (; at < source.size && source.data[at] != 0; at += 1 + source.data[at]) {
        const int length = source.data[at];
        if (end.subBlocks == maxBlocks || at + 1 + length > std::min(source.size, maxEnd))
            break;
        ++end.subBlocks;
        for (int i = 1; i <= length && !allCodes; ++i) {
            bits |= std::uint32_t(source.data[at + i]) << bitCount;
            for (bitCount += 8; bitCount >= codes.width && !allCodes;) {
                const int code = int(bits & ((1u << codes.width) - 1));
                bits >>= codes.width;
                bitCount -= codes.width;
                codes.counted();
                if (code == codes.clear && ++end.clearCodes > maxClears) {
                    end.at = at;
                    end.terminator = true;
                    return end;
                }
                if (code == codes.clear)
                    codes.restart();
                else
                    allCodes = code == codes.clear + 1 || ++pixelCodes >= pixels;
            }
        }
    }
    if (at < source.size && source.data[at] == 0)
        return { source.size, false, end.clearCodes, end.subBlocks }; // the terminator
    const bool cutInsideBlock = at < source.size && at + 1 + source.data[at] > source.size
        && end.subBlocks < maxBlocks && at + 1 + source.data[at] <= maxEnd;
    return { std::min(at, source.size), !cutInsideBlock, end.clearCodes, end.subBlocks };
}

// Decompresses the frame's rows onto the zeroed canvas, up to the last visible one.
// `*brokeOff` says that the data ended or broke before that.
void drawFrameRows(GifFileType* gif, Source& source, QSize screen, int transparentIndex,
    std::uint8_t* canvas, qint64 bytesPerLine, bool* brokeOff, GifDecodeWork* work)
{
    const GifImageDesc frame = gif->Image;
    const int visibleWidth = std::clamp(screen.width() - frame.Left, 0, frame.Width);
    const int visibleHeight = std::clamp(screen.height() - frame.Top, 0, frame.Height);
    const std::array<QRgb, 256> colors = frameColors(gif, transparentIndex);

    // The last position in the data whose row is visible: decoding stops after it.
    int lastVisible = -1;
    if (visibleWidth > 0) {
        for (int index = frame.Height - 1; index >= 0 && lastVisible < 0; --index) {
            if (storedRow(index, frame.Height, frame.Interlace) < visibleHeight)
                lastVisible = index;
        }
    }
    std::vector<GifPixelType> line(size_t(std::max(frame.Width, 1)));

    const DataEnd end = frameDataEnd(source, qint64(frame.Width) * frame.Height);
    source.size = end.at;
    source.terminatorAtEnd = end.terminator;
    work->clearCodes = end.clearCodes;
    work->dataSubBlocks = end.subBlocks;

    *brokeOff = false;
    for (int index = 0; index <= lastVisible; ++index) {
        if (DGifGetLine(gif, line.data(), frame.Width) == GIF_ERROR) {
            *brokeOff = true;
            break;
        }
        ++work->rowsDecoded;
        const int y = storedRow(index, frame.Height, frame.Interlace);
        if (y >= visibleHeight)
            continue;
        auto* out = reinterpret_cast<QRgb*>(canvas + (frame.Top + y) * bytesPerLine) + frame.Left;
        for (int x = 0; x < visibleWidth; ++x)
            out[x] = colors[line[x]];
    }
    work->bytesRead = source.bytesRead;
}

Status decode(
    const QByteArray& file, QSize screen, QImage* image, GifDecodeWork* work, LoadReport* report)
{
    Source source { reinterpret_cast<const GifByteType*>(file.constData()), file.size() };
    int error = 0;
    GifFile handle { DGifOpen(&source, readFromSource, &error) };
    work->bytesRead = source.bytesRead;
    if (!handle.gif) {
        reportGifError(report, error);
        return error == D_GIF_ERR_NOT_ENOUGH_MEM ? OutOfMemory : UnknownImageFormat;
    }
    GifFileType* gif = handle.gif;

    int transparentIndex = -1;
    if (const Status status = skipToFirstFrame(gif, source, &transparentIndex, work, report);
        status != Ok)
        return status;
    // giflib only reads the descriptor and the colour table here, and sets up the
    // decompression; the rectangle is checked before anything else is allocated.
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
        work->bytesRead = source.bytesRead;
        reportGifError(report, gif->Error);
        return gif->Error == D_GIF_ERR_NOT_ENOUGH_MEM ? OutOfMemory : UnknownImageFormat;
    }
    work->bytesRead = source.bytesRead;
    const GifImageDesc frame = gif->Image;
    if (const Status status = checkImageLimits(
            { frame.Width, frame.Height, kMaxGifPixels, "GIF frame pixels" }, report);
        status != Ok)
        return status;
    const bool covers = frame.Left == 0 && frame.Top == 0 && frame.Width >= screen.width()
        && frame.Height >= screen.height();

    QImage canvas = newDecodedImage(screen, QImage::Format_ARGB32, true);
    if (canvas.isNull())
        return OutOfMemory;
    bool brokeOff = false;
    drawFrameRows(gif, source, screen, transparentIndex, canvas.bits(), canvas.bytesPerLine(),
        &brokeOff, work);
    if (brokeOff && work->rowsDecoded == 0)
        return UnknownImageFormat;

    // Both formats keep 32 bits a pixel: an opaque frame is the same pixels, told so.
    if (transparentIndex < 0 && covers && !brokeOff)
        canvas.reinterpretAsFormat(QImage::Format_RGB32);
    *image = std::move(canvas);
    return Ok;
}

} // namespace

Status readGifHeader(
    const QByteArray& bytes, qint64 fileSize, GifHeader* header, LoadReport* report)
{
    // Only a beginning that could still be a GIF asks for more of the file.
    const QByteArray start = bytes.left(6);
    if (bytes.size() < kScreenDescriptorEnd && bytes.size() < fileSize
        && (kGif87aSignature.startsWith(start) || kGif89aSignature.startsWith(start))) {
        header->truncated = true;
        return UnknownImageFormat;
    }
    QSize size;
    const Status status = screenSize(bytes, &size, report);
    if (status == Ok) {
        header->size = size;
        header->reach = maxFileBytes();
    }
    return status;
}

Status decodeGif(const QByteArray& file, QImage* image, GifDecodeWork* work, LoadReport* report)
{
    QSize screen;
    if (const Status status = screenSize(file, &screen, report); status != Ok)
        return status;
    GifDecodeWork counted;
    const Status status = decode(file, screen, image, &counted, report);
    if (work)
        *work = counted;
    return status;
}

Status decodeGif(const QByteArray& file, const GifHeader& header, QImage* image, LoadReport* report)
{
    if (header.size.isEmpty())
        return InvalidParameter;
    GifDecodeWork counted;
    return decode(file, header.size, image, &counted, report);
}

} // namespace Imaging
