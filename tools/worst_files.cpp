// SPDX-License-Identifier: MIT
// Not a test: writes the costliest files each limit lets through, one folder per file and
// role, each with the sample picture in the other role, and pairs of them, for
// repaint-cost to measure (only those whose name holds NAME-PART, when given):
//   worst-files SAMPLES-FOLDER OUT-FOLDER [NAME-PART]
// The README's figures for the limits come from these.

#include "BmpWriter.h"
#include "GifWriter.h"
#include "JpegEntropyWriter.h"
#include "JpegWriter.h"
#include "PngWriter.h"
#include "imaging/ImageLimits.h"
#include "imaging/codecs/PngBounds.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <cstdio>
#include <functional>
#include <tuple>

using namespace Imaging;

namespace {

// Every other pixel a shape pixel, each row shifted by one: a run per two pixels.
QStringList alternatingArt(QSize size)
{
    QStringList art;
    const QString even = QString(".#").repeated(size.width() / 2 + 1).left(size.width());
    const QString odd = QString("#.").repeated(size.width() / 2 + 1).left(size.width());
    for (int y = 0; y < size.height(); ++y)
        art << (y % 2 ? odd : even);
    return art;
}

QImage noise(QSize size, std::uint32_t seed)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = random.generate() | 0xFF000000;
    }
    return image;
}

// A grey PNG of alternating black and white pixels.
QByteArray alternatingPng(QSize size)
{
    PngPicture picture;
    picture.size = size;
    picture.variant.colorType = 0;
    picture.variant.bitDepth = 8;
    picture.samples.resize(std::size_t(size.width()) * size.height());
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.samples[std::size_t(y) * size.width() + x] = (x + y) % 2 ? 255 : 0;
    return writePng(picture);
}

QByteArray noisyGif(QSize size)
{
    GifPicture picture;
    picture.screen = size;
    picture.frame = QRect(QPoint(0, 0), size);
    for (int i = 0; i < 256; ++i)
        picture.globalColors << qRgb(i, 255 - i, (i * 7) % 256);
    picture.indices.resize(qsizetype(size.width()) * size.height());
    QRandomGenerator random(503);
    for (char& index : picture.indices)
        index = char(random.bounded(256));
    return writeGif(picture);
}

// As many copies of `pattern` as fit in `bytes`, so that a flood fills the file limit.
QByteArray repeatedUpTo(const QByteArray& pattern, qint64 bytes)
{
    QByteArray out;
    out.reserve(qsizetype(bytes));
    while (out.size() + pattern.size() <= bytes)
        out += pattern;
    return out;
}

// Room left for a flood in a file of kMaxFileBytes, after a small image around it.
constexpr qint64 kFloodBytes = kMaxFileBytes - 4096;

// 1 x 1 GIF whose data is nothing but clear codes, at 9 bits (code size 8) or 2 (code
// size 1), in full sub-blocks, to the end of the file.
QByteArray gifOfClearCodes(int codeSize)
{
    // Eight 9-bit clear codes (256) fill 9 bytes; four 2-bit ones (2) fill one.
    const QByteArray codes
        = codeSize == 8 ? QByteArray::fromHex("000102040810204080") : QByteArray(1, char(0xAA));
    const QByteArray packed = repeatedUpTo(codes, kFloodBytes / 256 * 255);
    QByteArray file = gifScreen(QSize(1, 1), { qRgb(0, 0, 0), qRgb(255, 255, 255) })
        + gifFrameDescriptor(QRect(0, 0, 1, 1), {}, false) + char(codeSize);
    file.reserve(qsizetype(kMaxFileBytes));
    for (qsizetype at = 0; at < packed.size(); at += 255) {
        const QByteArray block = packed.mid(at, 255);
        file += char(block.size()) + block;
    }
    return file;
}

QByteArray tinyGifFrame()
{
    return gifFrameDescriptor(QRect(0, 0, 1, 1), {}, false) + gifLiteralData(QByteArray(1, 1))
        + gifTrailer();
}

// 1 x 1 GIF after a flood of empty extensions, or after one extension of 1-byte sub-blocks.
QByteArray gifAfterExtensions(bool oneExtension)
{
    const QByteArray screen = gifScreen(QSize(1, 1), { qRgb(0, 0, 0), qRgb(255, 255, 255) });
    if (oneExtension)
        return screen + QByteArray::fromHex("21fe")
            + repeatedUpTo(QByteArray::fromHex("0141"), kFloodBytes) + char(0) + tinyGifFrame();
    return screen + repeatedUpTo(QByteArray::fromHex("21fe00"), kFloodBytes) + tinyGifFrame();
}

// 4096 x 4096 GIF of noise at what the data bounds allow: a 9-bit code a pixel, a clear
// code every 128 pixels, in sub-blocks of 18 bytes.
QByteArray gifAtTheDataBounds()
{
    const QSize size(4096, 4096);
    QByteArray packed;
    packed.reserve(qsizetype(size.width()) * size.height() * 9 / 8 + 4096);
    std::uint32_t bits = 0;
    int count = 0;
    auto put = [&](int code) {
        bits |= std::uint32_t(code) << count;
        for (count += 9; count >= 8; count -= 8) {
            packed.append(char(bits & 0xFF));
            bits >>= 8;
        }
    };
    QRandomGenerator random(17);
    for (qint64 i = 0; i < qint64(size.width()) * size.height(); ++i) {
        if (i % 128 == 0)
            put(256);
        put(int(random.bounded(256)));
    }
    put(257);
    packed.append(char(bits & 0xFF));
    QList<QRgb> colors;
    for (int i = 0; i < 256; ++i)
        colors << qRgb(i, 255 - i, (i * 7) % 256);
    QByteArray file
        = gifScreen(size, colors) + gifFrameDescriptor(QRect(QPoint(), size), {}, false) + char(8);
    for (qsizetype at = 0; at < packed.size(); at += 18) {
        const QByteArray block = packed.mid(at, 18);
        file += char(block.size()) + block;
    }
    return file + char(0) + gifTrailer();
}

// 1 x 1 grey PNG with a flood of empty chunks of `type` between IHDR and its image data.
QByteArray pngAfterEmptyChunks(const QByteArray& type)
{
    return pngSignature() + pngIhdr(1, 1, 8, 0) + repeatedUpTo(pngChunk(type, {}), kFloodBytes)
        + pngChunk("IDAT", zlibCompressed(QByteArray(2, 0))) + pngChunk("IEND", {});
}

// 1 x 1 grey PNG whose zlib stream holds empty fixed-code deflate blocks up to the file
// limit, then the row in a final stored block.
QByteArray pngOfEmptyDeflateBlocks()
{
    // Four empty blocks of 10 bits each (not final, fixed codes, end of block) in 5 bytes.
    QByteArray stream = QByteArray::fromHex("7801")
        + repeatedUpTo(QByteArray::fromHex("0208208000"), kFloodBytes);
    stream += QByteArray::fromHex("010200fdff0080"); // final, stored: filter 0, pixel 0x80
    stream += QByteArray::fromHex("00820081"); // Adler-32 of 00 80
    return pngSignature() + pngIhdr(1, 1, 8, 0) + pngChunk("IDAT", stream) + pngChunk("IEND", {});
}

// 16-bit RGBA noise of 2048 x 3072 (48 MiB of rows, each filtered with Paeth, the costliest
// to undo) at every PNG bound at once: 32 MiB of an unknown chunk before the image data;
// the rows in stored deflate blocks with empty ones between them up to the compressed
// data the rows warrant; all of it in IDAT chunks small enough to reach kMaxPngChunks.
QByteArray pngAtTheBounds()
{
    const int width = 2048;
    const int height = int(kMaxPngRowBytes / (width * 8));
    const qsizetype rowBytes = 1 + qsizetype(width) * 8;
    QByteArray rows(rowBytes * height, Qt::Uninitialized);
    QRandomGenerator random(1717);
    for (int y = 0; y < height; ++y) {
        char* row = rows.data() + y * rowBytes;
        row[0] = 4; // Paeth
        for (qsizetype i = 1; i < rowBytes; ++i)
            row[i] = char(random.bounded(256));
    }
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (char c : rows) {
        a = (a + std::uint8_t(c)) % 65521;
        b = (b + a) % 65521;
    }
    const qint64 warranted
        = rows.size() * kPngCompressedPercent / 100 + height * kPngCompressedBytesPerRow;
    const qsizetype pieces = (rows.size() + 65534) / 65535;
    const qsizetype emptyFives = (warranted - rows.size() - pieces * 5 - 6) / 5 / pieces;
    QByteArray stream = QByteArray::fromHex("7801");
    stream.reserve(qsizetype(warranted) + 1024);
    for (qsizetype at = 0, n = 0; at < rows.size(); at += 65535, ++n) {
        const auto length = std::uint16_t(std::min<qsizetype>(65535, rows.size() - at));
        stream += QByteArray::fromHex("0208208000").repeated(emptyFives); // 4 empty blocks
        stream.append(char(n == pieces - 1 ? 1 : 0)); // stored, final for the last
        stream.append(char(length & 0xFF)).append(char(length >> 8));
        stream.append(char(~length & 0xFF)).append(char(std::uint16_t(~length) >> 8));
        stream += rows.mid(at, length);
    }
    const std::uint32_t adler = b << 16 | a;
    for (int shift = 24; shift >= 0; shift -= 8)
        stream.append(char(adler >> shift));

    QByteArray file = pngSignature() + pngIhdr(width, std::uint32_t(height), 16, 6)
        + pngChunk("quIt", QByteArray(qsizetype(kMaxPngMetadataBytes) - 1024, 'q'));
    const qsizetype idatSize = stream.size() / (kMaxPngChunks - 16) + 1;
    file.reserve(stream.size() + stream.size() / idatSize * 12 + qsizetype(kMaxPngMetadataBytes));
    for (qsizetype at = 0; at < stream.size(); at += idatSize)
        file += pngChunk("IDAT", stream.mid(at, idatSize));
    return file + pngChunk("IEND", {});
}

// A restart-marked 4:2:0 noise picture after `segments` marker segments of `marker`, each
// as long as a segment can be: Huffman tables (240 AC tables of 255 codes each, redefined
// again and again before the file's own) or application data.
QByteArray restartJpegAfterSegments(int marker, int segments)
{
    const QByteArray jpeg
        = writeJpeg(noise(QSize(1024, 768), 4), { JpegVariant::YCbCr, 2, 2, 90, false, 1 });
    QByteArray payload;
    if (marker == 0xC4) {
        QByteArray table(17, 0);
        table[8] = char(255); // 255 codes of 8 bits
        for (int v = 0; v < 255; ++v)
            table += char(v);
        for (int i = 0; payload.size() + table.size() <= 65533; ++i) {
            table[0] = char(0x10 | (i % 4));
            payload += table;
        }
    } else {
        payload = QByteArray(65533, 0);
    }
    return jpeg.left(2) + jpegMarker(marker, payload).repeated(segments) + jpeg.mid(2);
}

// `file` with `count` bytes of its entropy-coded data, `fromEnd` bytes before its end,
// made codes the tables do not have; no marker is touched.
QByteArray damagedNearEnd(QByteArray file, qsizetype fromEnd, int count)
{
    for (qsizetype at = file.size() - fromEnd; count > 0; ++at) {
        if (uchar(file[at]) == 0xFF || uchar(file[at - 1]) == 0xFF || uchar(file[at + 1]) == 0xFF)
            continue;
        file[at] = char(0xFE);
        --count;
    }
    return file;
}

bool put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

// Writes `bytes` into `folder` as the picture or as the bitmap, with the sample file in
// the other role.
bool writeFolder(const QDir& samples, const QString& folder, bool picture, const QByteArray& bytes)
{
    QDir().mkpath(folder);
    const QString mine = picture ? "051946.jpg" : "503.bmp";
    const QString other = picture ? "503.bmp" : "051946.jpg";
    QFile::remove(QDir(folder).filePath(other));
    return put(QDir(folder).filePath(mine), bytes)
        && QFile::copy(samples.filePath(other), QDir(folder).filePath(other));
}

using Maker = std::function<QByteArray()>;

using Files = QList<std::pair<const char*, Maker>>;
using Pairs = QList<std::tuple<const char*, Maker, Maker>>;

// The files, each written twice, as the picture and as the bitmap with the sample in the
// other role, and the pairs, each file in its role; they are made one at a time, as some
// fill the file limit.
std::pair<Files, Pairs> worstFiles()
{
    const QSize square(4096, 4096); // kMaxPixels
    const int widest = int(kMaxSide);
    const int narrow = int(kMaxPixels / kMaxSide);
    const auto rgba16Rows = int(kMaxPngRowBytes / (2048 * 8));
    const Maker tallest = [=] { return writeBmp(alternatingArt(QSize(narrow, widest)), { 1 }); };
    const Maker refinements = [] { return writeRefiningJpeg(QSize(4736, 4736), 32, 13, 8); };
    const Maker chunkFlood = [] { return pngAfterEmptyChunks("quIt"); };
    const Maker extensionFlood = [] { return gifAfterExtensions(false); };
    const Maker tableFlood = [] { return restartJpegAfterSegments(0xC4, 700); };
    const Maker applicationFlood = [] { return restartJpegAfterSegments(0xE1, 700); };
    const Maker denseRestarts = [] { return writeDenseRestartJpeg(QSize(16384, 12344), 50, 1); };
    // The costliest the coefficient bound lets through: 25 MiB of 50 or 63 coefficients a
    // block, as many coefficients as 4 a byte allows.
    const Maker denseAtTheBound = [] { return writeDenseRestartJpeg(QSize(16384, 6544), 50, 1); };
    const Maker densest = [] { return writeDenseRestartJpeg(QSize(16384, 5448), 63, 1); };
    // Damage in the last MCU row: the last band notices it last.
    const Maker damagedRestarts = [] {
        return damagedNearEnd(writeDenseRestartJpeg(QSize(16384, 12344), 50, 1), 4096, 64);
    };
    const Files files {
        { "bmp-32bit-alternating-4096x4096",
            [=] { return writeBmp(alternatingArt(square), { 32 }); } },
        { "bmp-1bit-alternating-4096x4096",
            [=] { return writeBmp(alternatingArt(square), { 1 }); } },
        { "bmp-1bit-alternating-tallest", tallest },
        { "bmp-1bit-alternating-widest",
            [=] { return writeBmp(alternatingArt(QSize(widest, narrow)), { 1 }); } },
        { "bmp-2x2-then-256MiB",
            [] {
                return writeBmp({ "#.", ".#" }, { 24 }) + QByteArray(kFloodBytes, 'x');
            } },
        { "png-grey-alternating-4096x4096", [=] { return alternatingPng(square); } },
        { "png-16bit-rgba-noise-48MiB-rows-at-every-bound", pngAtTheBounds },
        { "png-16bit-rgba-noise-48MiB-rows",
            [=] {
                return writePng(noisyPngPicture(QSize(2048, rgba16Rows), { 6, 16 }, 51946));
            } },
        // Noise at the highest quality, as large as the file limits allow.
        { "jpeg-q100-noise-47MiB",
            [] {
                return writeJpeg(noise(QSize(3400, 3400), 1), { JpegVariant::YCbCr, 1, 1, 100 });
            } },
        { "jpeg-progressive-q100-noise-23MiB",
            [] {
                return writeJpeg(
                    noise(QSize(2850, 2850), 2), { JpegVariant::YCbCr, 1, 1, 100, true });
            } },
        { "gif-noise-4096x4096", [=] { return noisyGif(square); } },
        { "gif-noise-4096x4096-at-the-data-bounds", gifAtTheDataBounds },
        // What the bounds on records and work stop, as large as the file limits let them be.
        { "gif-1x1-clear-codes-9bit-256MiB", [] { return gifOfClearCodes(8); } },
        { "gif-1x1-clear-codes-2bit-256MiB", [] { return gifOfClearCodes(1); } },
        { "gif-empty-extensions-256MiB", extensionFlood },
        { "gif-extension-of-1-byte-sub-blocks-256MiB", [] { return gifAfterExtensions(true); } },
        { "png-1x1-empty-unknown-chunks-256MiB", chunkFlood },
        { "png-1x1-empty-idat-chunks-256MiB", [] { return pngAfterEmptyChunks("IDAT"); } },
        { "png-1x1-empty-deflate-blocks-256MiB", pngOfEmptyDeflateBlocks },
        { "jpeg-cmyk-16384x16384-10-ac-a-block",
            [] { return writeDenseCmykJpeg(QSize(16384, 16384), 10); } },
        { "jpeg-cmyk-11584x11584-10-ac-a-block",
            [] { return writeDenseCmykJpeg(QSize(11584, 11584), 10); } },
        { "jpeg-progressive-4736x4736-21-refinements", refinements },
        { "jpeg-empty-comments-47MiB",
            [] {
                const QByteArray jpeg = writeJpeg(noise(QSize(64, 64), 3), {});
                return jpeg.left(2) + QByteArray::fromHex("fffe0002").repeated((47 << 20) / 4)
                    + jpeg.mid(2);
            } },
        // Restart-marked files, which the decoder splits into bands decoded side by side.
        { "jpeg-restart-700-table-segments-46MiB", tableFlood },
        { "jpeg-restart-700-application-segments-46MiB", applicationFlood },
        { "jpeg-restart-grey-16384x12344-50-ac-a-block-restart-every-block", denseRestarts },
        { "jpeg-restart-grey-16384x12344-50-ac-a-block-damaged-last-row", damagedRestarts },
        { "jpeg-restart-grey-16384x16384-38-ac-a-block-restart-every-block",
            [] { return writeDenseRestartJpeg(QSize(16384, 16384), 38, 1); } },
        { "jpeg-restart-grey-16384x12344-50-ac-a-block-restart-every-row",
            [] { return writeDenseRestartJpeg(QSize(16384, 12344), 50, 2048); } },
        // The costliest of those shapes the scan budget and the coefficient bound let through.
        { "jpeg-restart-grey-16384x6544-50-ac-a-block-at-the-coefficient-bound", denseAtTheBound },
        { "jpeg-restart-grey-16384x5448-63-ac-a-block-at-the-coefficient-bound", densest },
        { "jpeg-restart-grey-16384x16384-10-ac-a-block",
            [] { return writeDenseRestartJpeg(QSize(16384, 16384), 10, 1); } },
        { "jpeg-cmyk-8192x8192-10-ac-a-block",
            [] { return writeDenseCmykJpeg(QSize(8192, 8192), 10); } },
        { "jpeg-progressive-4736x4736-at-the-scan-budget",
            [] { return writeRefiningJpeg(QSize(4736, 4736), 63, 2, 5); } },
    };
    // Both names at once: the costliest picture beside the costliest bitmap.
    const Pairs pairs {
        { "pair-png-chunk-flood-and-gif-extension-flood", chunkFlood, extensionFlood },
        { "pair-jpeg-refinements-and-bmp-tallest", refinements, tallest },
        { "pair-gif-at-the-data-bounds-and-bmp-tallest", gifAtTheDataBounds, tallest },
        { "pair-png-at-every-bound-and-bmp-tallest", pngAtTheBounds, tallest },
        { "pair-jpeg-restart-table-flood-and-bmp-tallest", tableFlood, tallest },
        { "pair-jpeg-restart-table-flood-twice", tableFlood, tableFlood },
        { "pair-jpeg-restart-application-flood-and-bmp-tallest", applicationFlood, tallest },
        { "pair-jpeg-restart-dense-and-bmp-tallest", denseRestarts, tallest },
        { "pair-jpeg-restart-at-the-coefficient-bound-and-bmp-tallest", denseAtTheBound, tallest },
        { "pair-jpeg-restart-densest-at-the-coefficient-bound-and-bmp-tallest", densest, tallest },
        { "pair-jpeg-restart-damaged-last-row-and-bmp-tallest", damagedRestarts, tallest },
    };
    return { files, pairs };
}

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s SAMPLES-FOLDER OUT-FOLDER [NAME-PART]\n", argv[0]);
        return 2;
    }
    const QDir samples(QString::fromLocal8Bit(argv[1]));
    const QDir out(QString::fromLocal8Bit(argv[2]));
    const QString only = argc == 4 ? QString::fromLocal8Bit(argv[3]) : QString();
    const auto [files, pairs] = worstFiles();
    for (const auto& [name, make] : files) {
        if (!QString::fromLatin1(name).contains(only))
            continue;
        const QByteArray bytes = make();
        for (const bool picture : { true, false }) {
            const QString folder
                = out.filePath(QStringLiteral("%1.%2").arg(name, picture ? "picture" : "bitmap"));
            if (!writeFolder(samples, folder, picture, bytes)) {
                std::fprintf(stderr, "worst-files: cannot write into %s\n", qPrintable(folder));
                return 1;
            }
        }
        std::printf("%s: %lld bytes\n", name, static_cast<long long>(bytes.size()));
    }
    for (const auto& [name, picture, bitmap] : pairs) {
        if (!QString::fromLatin1(name).contains(only))
            continue;
        const QString folder = out.filePath(QString::fromLatin1(name));
        QDir().mkpath(folder);
        if (!put(QDir(folder).filePath("051946.jpg"), picture())
            || !put(QDir(folder).filePath("503.bmp"), bitmap())) {
            std::fprintf(stderr, "worst-files: cannot write into %s\n", qPrintable(folder));
            return 1;
        }
        std::printf("%s\n", name);
    }
    return 0;
}
