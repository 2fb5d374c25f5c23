// SPDX-License-Identifier: MIT
// The contract every decoder keeps, one table keyed by format: what its header reader says
// of whole files, of beginnings and of broken headers, that every seed file decodes whole
// and, where the format can, reduced, and for BMP and CUR, which the other suites reach
// only through the panel or the icon reader, their direct rows. The formats' own suites
// keep what only one format has (its variants, its work bounds, its hostile files).

#include "ArtPalette.h"
#include "BmpLayouts.h"
#include "BmpWriter.h"
#include "CapturedOutput.h"
#include "GifWriter.h"
#include "IcoWriter.h"
#include "JpegWriter.h"
#include "PngWriter.h"
#include "SeedFiles.h"
#include "TestSupport.h"
#include "imaging/FormatTable.h"
#include "imaging/ImageLimits.h"
#include "imaging/Recognition.h"
#include "imaging/WorkCounters.h"
#include "imaging/codecs/BmpDecoder.h"
#include "imaging/codecs/GifDecoder.h"
#include "imaging/codecs/IcoDecoder.h"
#include "imaging/codecs/JpegDecoder.h"
#include "imaging/codecs/PngDecoder.h"

#include <QTest>

using namespace Imaging;

// Qt Test stores a row's values by meta-type, so the format must be declared before
// addColumn<ImageFormat> and QFETCH use it. The macro specialises a Qt template, hence its place
// outside both namespaces and the fully qualified name.
Q_DECLARE_METATYPE(Imaging::ImageFormat)

namespace {

// Each format's header reader, as the engine's table holds it.
Status readHeader(ImageFormat format, const QByteArray& bytes, qint64 fileSize, ImageHeader* h)
{
    FormatHeader header;
    // The header is copied out whatever the status is, because header() also compares size and
    // truncated for beginnings that are refused.
    const Status status = formatEntry(format).readHeader(bytes, fileSize, &header, nullptr);
    *h = commonHeader(header);
    return status;
}

// Each format's decoder of a whole file, reading its header for itself.
Status decodeWhole(ImageFormat format, const QByteArray& file, QImage* image)
{
    // JPEG alone takes a scale here. 8 gives the full size, which seedFiles() checks against the
    // header; a reduced picture is asked for there with 4. Icons and cursors share one decoder,
    // which tells them apart by the file itself.
    switch (format) {
    case ImageFormat::Bmp:
        return decodeBmp(file, image);
    case ImageFormat::Jpeg:
        return decodeJpeg(file, 8, image);
    case ImageFormat::Png:
        return decodePng(file, image);
    case ImageFormat::Gif:
        return decodeGif(file, image);
    case ImageFormat::Ico:
    case ImageFormat::Cur:
        return decodeIco(file, image);
    }
    // Reached only by a value that is none of the enumerators. With no default in the switch,
    // compilers can warn when a new format is not handled.
    return InvalidParameter;
}

// `fileSize` is passed apart from `bytes` so that a row can hand over just the beginning of a
// longer file. When the two agree and the status is a refusal, header() runs the whole decoder on
// the bytes too. The defaults suit a plain refusal: no size, and no request for more bytes.
void addHeaderRow(ImageFormat format, const char* name, const QByteArray& bytes, qint64 fileSize,
    Status status, QSize size = {}, bool truncated = false)
{
    // The values are streamed in the order header_data() adds its columns, and with the same
    // types; the status goes in as int because its column is int.
    QTest::addRow("%s: %s", formatName(format), name)
        << format << bytes << fileSize << int(status) << size << truncated;
}

// A gradient, so that JPEG's blocks are not all alike.
QImage gradient(QSize size)
{
    // Red grows with x and green with y, while blue stays at 128. The division truncates and the
    // last column is width - 1, so 67 columns end at 255 * 66 / 67 = 251, not 255.
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(255 * x / size.width(), 255 * y / size.height(), 128));
    return image;
}

// Returns -1 when the marker is absent. The callers add to the result without testing it, so they
// must ask only for a marker their file has.
qsizetype firstSegment(const QByteArray& jpeg, int marker)
{
    for (const JpegSegment& segment : jpegSegments(jpeg))
        if (segment.marker == marker)
            return segment.offset;
    return -1;
}

// The file is taken by value, so the caller's copy keeps its size and one baseline picture can
// serve several rows.
QByteArray withJpegSize(QByteArray file, QSize size)
{
    setJpegSize(&file, size);
    return file;
}

// Each PNG row is a filter byte followed by its pixel bytes, hence the + 1; a zero filter byte
// means the row is stored unfiltered. One row of 4 bytes is 5 zeros before compression. Widening
// `rows` first keeps the product out of int.
QByteArray zeroPngRows(int rows, int rowBytes)
{
    return zlibCompressed(QByteArray(qsizetype(rows) * (rowBytes + 1), '\0'));
}

// The art's colours are each 0 or 255 in every channel, so every depth and mask stores
// them exactly.
const QStringList kArt { "..##..r.", ".rgb.#..", "ycw#...b", "..#.#rgw", "#...y..c" };
// kArt with four pixels made transparent: two in the top row, the first of the third row and the
// last of the bottom row.
const QStringList kClear { "..tt..r.", ".rgb.#..", "tcw#...b", "..#.#rgw", "#...y..t" };

void bmpHeaderRows()
{
    const auto bmp = ImageFormat::Bmp;
    // At 8 bits the palette is 256 entries of 4 bytes, so the pixel data starts at 14 + 40 + 1024
    // = 1078. The cuts below are counted from this layout.
    const QByteArray file = writeBmp(kArt, { 8 });
    const qint64 n = file.size();
    const QSize size(8, 5);
    addHeaderRow(bmp, "whole file", file, n, Ok, size);
    // The reader needs everything up to the palette's end and nothing after it: 1078 bytes are
    // enough, while a cut 100 bytes into the palette asks for more.
    addHeaderRow(
        bmp, "headers and palette of a longer file", file.left(14 + 40 + 1024), n, Ok, size);
    addHeaderRow(
        bmp, "file header of a longer file", file.left(14), n, UnknownImageFormat, {}, true);
    addHeaderRow(bmp, "cut in the palette of a longer file", file.left(14 + 40 + 100), n,
        UnknownImageFormat, {}, true);
    // The same 154 bytes as in the row before, now given as the whole file. There is nothing more
    // to ask for, so `truncated` stays false and header() also tries the decode.
    addHeaderRow(bmp, "cut in the palette, the whole file", file.left(14 + 40 + 100), 154,
        UnknownImageFormat);
    // The header reader compares the pixel data the header calls for with the file size, so one
    // missing byte is refused before any row is decoded.
    addHeaderRow(bmp, "pixel data shorter than the header says", file.left(n - 1), n - 1,
        UnknownImageFormat);
    // A wrong signature is final: though 1000 bytes are promised, the reader must not ask for
    // them.
    addHeaderRow(bmp, "a PNG", pngSignature(), 1000, UnknownImageFormat);
    QByteArray wide = file;
    // Offset 18 holds the width and offset 22 the height, both little-endian. The file is far too
    // short for the patched sizes, yet OutOfMemory is expected, so the limits have to be tested
    // before the length of the pixel data.
    putU32(&wide, 18, 70000);
    addHeaderRow(bmp, "70000 wide", wide, n, OutOfMemory);
    QByteArray square = file;
    // 4097 x 4096 is 16781312 pixels, 4096 more than a square of 4096. Each side alone is modest,
    // so it is the pixel count that refuses.
    putU32(&square, 18, 4097);
    putU32(&square, 22, 4096);
    addHeaderRow(bmp, "one column over kMaxPixels", square, n, OutOfMemory);
    QByteArray topDown = file;
    // A negative height marks rows stored top to bottom. The reader must report its absolute
    // value, 8 x 5, not -5.
    putU32(&topDown, 22, std::uint32_t(-5));
    addHeaderRow(bmp, "top-down rows", topDown, n, Ok, size);
}

void jpegHeaderRows()
{
    const auto jpeg = ImageFormat::Jpeg;
    // Neither side is a multiple of 8 or 16, so the last blocks reach past the picture. With 2 x 2
    // sampling the coded units are 16 x 16, which makes 5 across and 3 down for 67 x 45.
    const QImage source = gradient(QSize(67, 45));
    const QByteArray baseline = writeJpeg(source, { JpegVariant::YCbCr, 2, 2 });
    const QByteArray progressive = writeJpeg(source, { JpegVariant::Gray, 1, 1, 90, true });
    const qint64 n = baseline.size();
    const QSize size = source.size();
    addHeaderRow(jpeg, "baseline, whole", baseline, n, Ok, size);
    addHeaderRow(jpeg, "progressive, whole", progressive, progressive.size(), Ok, size);
    // A scan header for three components is 14 bytes: marker 2, length 2, count 1, three
    // components of 2 each, and 3 closing parameters. The cut falls just before the coded data.
    addHeaderRow(jpeg, "beginning up to the first scan's header",
        baseline.left(firstSegment(baseline, 0xDA) + 14), n, Ok, size);
    // 60 KB of APP1 before the frame: the first 4 KB cannot say the size.
    const QByteArray bigApp
        = baseline.left(2) + jpegMarker(0xE1, QByteArray(60000, 'x')) + baseline.mid(2);
    addHeaderRow(jpeg, "first 4 KB of a file with a 60 KB APP1 before SOF", bigApp.left(4096),
        bigApp.size(), UnknownImageFormat, {}, true);
    addHeaderRow(jpeg, "the whole of that file", bigApp, bigApp.size(), Ok, size);
    QByteArray manyApps = baseline.left(2);
    // 64 segments of 65000 bytes make 4160000 bytes, with the markers running through APP0 to
    // APP15 four times. A segment's 16-bit length counts its own two bytes, so a payload may be
    // 65533 at most.
    for (int i = 0; i < 64; ++i)
        manyApps += jpegMarker(0xE0 + i % 16, QByteArray(65000, char(i)));
    manyApps += baseline.mid(2);
    addHeaderRow(
        jpeg, "4 MB of APP markers before SOF, whole", manyApps, manyApps.size(), Ok, size);
    // Six bytes into SOF cover the marker, the length, the precision and one byte of the height,
    // so the frame is found but its size cannot be read yet.
    const qsizetype inSof = firstSegment(baseline, 0xC0) + 6;
    addHeaderRow(jpeg, "cut inside SOF, beginning of a longer file", baseline.left(inSof), n,
        UnknownImageFormat, {}, true);
    addHeaderRow(
        jpeg, "cut inside SOF, the whole file", baseline.left(inSof), inSof, UnknownImageFormat);
    addHeaderRow(jpeg, "SOI of a longer file", baseline.left(2), n, UnknownImageFormat, {}, true);
    addHeaderRow(
        jpeg, "one byte of a longer file", baseline.left(1), n, UnknownImageFormat, {}, true);
    // Nothing read from a longer file is a beginning like any other and asks for more; an empty
    // file, in the next row, is refused outright.
    addHeaderRow(jpeg, "nothing of a longer file", {}, n, UnknownImageFormat, {}, true);
    addHeaderRow(jpeg, "empty file", {}, 0, UnknownImageFormat);
    // The length is given explicitly because the literal holds zero bytes, at which a plain
    // conversion from a C string would stop.
    addHeaderRow(
        jpeg, "a bitmap", QByteArray("BM\x36\x00\x00\x00\x00\x00", 8), 1000, UnknownImageFormat);
    addHeaderRow(jpeg, "a PNG signature", pngSignature(), 1000, UnknownImageFormat);
    // A zero side makes the header invalid, while sides that are merely too large are a matter of
    // limits: the first gives UnknownImageFormat, the second OutOfMemory. 65500 x 65500 is
    // 4290250000 pixels, more than a 32-bit signed integer holds.
    addHeaderRow(jpeg, "width 0", withJpegSize(baseline, QSize(0, 45)), n, UnknownImageFormat);
    addHeaderRow(jpeg, "height 0", withJpegSize(baseline, QSize(67, 0)), n, UnknownImageFormat);
    addHeaderRow(
        jpeg, "65500 x 65500", withJpegSize(baseline, QSize(65500, 65500)), n, OutOfMemory);
    addHeaderRow(jpeg, "two components, no known colour",
        writeJpeg(source, { JpegVariant::TwoComponents, 1, 1 }), n, UnknownImageFormat);
    // The filler has no 0xFF byte, so nothing in it can pass for a marker; the reader has to skip
    // all 300 bytes to reach the next real one.
    const QByteArray garbage = baseline.left(2) + QByteArray(300, 'g') + baseline.mid(2);
    addHeaderRow(jpeg, "garbage after SOI, then the picture", garbage, garbage.size(), Ok, size);
    // A single scan needs no coefficient buffers: the size and its blocks decide. Grey
    // of 16384 x 16384 is 2048 x 2048 blocks; in 4:2:0 half as many again.
    const QSize big(16384, 16384);
    // The expectation is worked out from the limits, so the row stays right when they change. The
    // larger of the two pixel limits counts here, since a header may be accepted for a picture
    // that can only be decoded reduced.
    const bool greyFits
        = qint64(big.width()) * big.height() <= std::max(kMaxPixels, kMaxReducedSourcePixels)
        && qint64(2048) * 2048 * kJpegSingleScanBlockCost <= kMaxJpegScanBlocks;
    addHeaderRow(jpeg, "baseline grey 16384 x 16384",
        withJpegSize(writeJpeg(source, { JpegVariant::Gray, 1, 1 }), big), n,
        greyFits ? Ok : OutOfMemory, greyFits ? big : QSize());
    // 4:2:0 adds two colour planes of a quarter each: 4194304 * 3 / 2 = 6291456 blocks. Should the
    // budget grow past their cost, the build stops here instead of the row below failing.
    static_assert(qint64(2048) * 2048 * 3 / 2 * kJpegSingleScanBlockCost > kMaxJpegScanBlocks);
    addHeaderRow(jpeg, "baseline 4:2:0 16384 x 16384: more blocks than the budget",
        withJpegSize(baseline, big), n, OutOfMemory);
}

void pngHeaderRows()
{
    const auto png = ImageFormat::Png;
    const QByteArray good = writePng(noisyPngPicture(QSize(300, 200), { 6, 8 }, 5));
    const qint64 whole = good.size();
    addHeaderRow(png, "whole file", good, whole, Ok, QSize(300, 200));
    // 33 bytes are the signature's 8 and the whole IHDR chunk: length 4, type 4, data 13, CRC 4.
    // The size is known only once the CRC has been read, so 32 bytes still ask for more.
    addHeaderRow(png, "first 33 bytes", good.left(33), whole, Ok, QSize(300, 200));
    // The cuts fall before and inside the signature, right after it, between the width and the
    // height in IHDR, and one byte before the end of its CRC.
    for (int cut : { 0, 1, 8, 20, 32 }) {
        const QByteArray name = "first " + QByteArray::number(cut) + " bytes of a longer file";
        addHeaderRow(png, name.constData(), good.left(cut), whole, UnknownImageFormat, {}, true);
    }
    addHeaderRow(png, "a 20-byte file", good.left(20), 20, UnknownImageFormat);
    addHeaderRow(png, "another format", QByteArray("BM\0\0\0\0", 6), 1000, UnknownImageFormat);
    QByteArray brokenCrc = good;
    // XOR with a value other than zero changes the byte whatever the writer put there.
    brokenCrc[8 + 8 + 13] = char(brokenCrc[8 + 8 + 13] ^ 0x55); // IHDR's CRC
    addHeaderRow(png, "CRC error in IHDR", brokenCrc, whole, UnknownImageFormat);
    QByteArray longIhdr = good;
    // Byte 11 is the low byte of the chunk's big-endian length, which is 13 in a valid IHDR.
    longIhdr[11] = 14;
    addHeaderRow(png, "IHDR of 14 bytes", longIhdr, whole, UnknownImageFormat);
    // Pixel data for a single 8-bit RGBA pixel: one filter byte and four channels.
    const QByteArray idat = pngChunk("IDAT", zeroPngRows(1, 4));
    struct Bad
    {
        const char* name;
        std::uint32_t width, height;
        int depth, colorType, interlace;
    };
    // Each row breaks one rule of IHDR. A width of 2^31 is the first value past PNG's range and
    // would turn negative in a signed 32-bit integer. The files are given at their full length, so
    // header() checks that the decoder refuses them too.
    for (const Bad& b : { Bad { "width 0", 0, 1, 8, 6, 0 }, Bad { "height 0", 1, 0, 8, 6, 0 },
             Bad { "width 2^31", 0x80000000u, 1, 8, 6, 0 },
             Bad { "truecolour of 4 bits", 1, 1, 4, 2, 0 },
             Bad { "palette of 16 bits", 1, 1, 16, 3, 0 }, Bad { "colour type 5", 1, 1, 8, 5, 0 },
             Bad { "bit depth 3", 1, 1, 3, 0, 0 }, Bad { "interlace method 2", 1, 1, 8, 6, 2 } }) {
        const QByteArray file
            = pngSignature() + pngIhdr(b.width, b.height, b.depth, b.colorType, b.interlace) + idat;
        addHeaderRow(png, b.name, file, file.size(), UnknownImageFormat);
    }
    // The limits are on pixels, on either side, and on the bytes the rows inflate to; the
    // file size given is large enough for the rows.
    const auto limitRow = [&](const char* name, std::uint32_t width, std::uint32_t height,
                              int depth, int colorType, Status status) {
        // A file size of 2^40 bytes rules out a refusal because the file is too short for its
        // rows, leaving the limits alone to decide. It also differs from the length of the bytes,
        // so header() does not start a decode.
        addHeaderRow(png, name, pngSignature() + pngIhdr(width, height, depth, colorType),
            qint64(1) << 40, status, status == Ok ? QSize(int(width), int(height)) : QSize());
    };
    const auto tallest = std::uint32_t(kMaxSide);
    limitRow("1 x kMaxSide", 1, tallest, 8, 0, Ok);
    limitRow("1 x kMaxSide + 1", 1, tallest + 1, 8, 0, OutOfMemory);
    limitRow("kMaxSide + 1 x 1", tallest + 1, 1, 8, 0, OutOfMemory);
    const auto width = std::uint32_t(kMaxPixels / 512);
    limitRow("kMaxPixels in 512 grey rows", width, 512, 8, 0, Ok);
    limitRow("kMaxPixels + a row in grey", width, 513, 8, 0, OutOfMemory);
    // An 8-bit RGBA row of 1024 pixels is 4096 bytes, and so is a 16-bit one of 512 pixels at 8
    // bytes each; one row count therefore serves all four rows.
    const auto rgbaRows = std::uint32_t(kMaxPngRowBytes / (4 * 1024));
    limitRow("RGBA rows of kMaxPngRowBytes", 1024, rgbaRows, 8, 6, Ok);
    limitRow("RGBA rows a row over kMaxPngRowBytes", 1024, rgbaRows + 1, 8, 6, OutOfMemory);
    limitRow("16-bit RGBA rows of kMaxPngRowBytes", 512, rgbaRows, 16, 6, Ok);
    limitRow("16-bit RGBA rows a row over kMaxPngRowBytes", 512, rgbaRows + 1, 16, 6, OutOfMemory);
    // 10000000000 pixels in a file that holds only its header: the limits must answer before the
    // check that the file could hold its rows, or the status would be UnknownImageFormat.
    const QByteArray huge = pngSignature() + pngIhdr(100000, 100000, 8, 6);
    addHeaderRow(png, "100000 x 100000", huge, huge.size(), OutOfMemory);
    // The largest square within the limits: no 60-byte file holds its rows.
    std::uint32_t side = 16384;
    // The product is taken in 64 bits, where a 32-bit one could wrap and end the loop early. Each
    // step halves the side and so quarters the pixels.
    while (qint64(side) * side > kMaxPixels)
        side /= 2;
    const QByteArray tiny = pngSignature() + pngIhdr(side, side, 8, 0) + idat;
    // Deflate expands by about 1032 to 1 at most, so some 60 bytes can yield only about 62 KB. The
    // reader can refuse from the file size alone, without inflating.
    addHeaderRow(png, "largest square in a 60-byte file", tiny, tiny.size(), UnknownImageFormat);
}

void gifHeaderRows()
{
    const auto gif = ImageFormat::Gif;
    GifPicture small;
    small.screen = QSize(6, 5);
    small.globalColors = { 0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF };
    small.frame = QRect(0, 0, 6, 5);
    for (int i = 0; i < 30; ++i)
        small.indices.append(char(i % 4));
    const QByteArray file = writeGif(small);
    const qint64 size = file.size();
    addHeaderRow(gif, "whole file", file, size, Ok, QSize(6, 5));
    // 13 bytes are the 6 of the signature and the 7 of the screen descriptor. The size is known
    // without the colour table, and one byte fewer asks for more.
    addHeaderRow(gif, "first 13 bytes of a longer file", file.left(13), size, Ok, QSize(6, 5));
    addHeaderRow(
        gif, "first 12 bytes of a longer file", file.left(12), size, UnknownImageFormat, {}, true);
    addHeaderRow(
        gif, "first 3 bytes of a longer file", file.left(3), size, UnknownImageFormat, {}, true);
    addHeaderRow(gif, "a 12-byte file", file.left(12), 12, UnknownImageFormat);
    // Three bytes are too few for a signature, but they already differ from it, so the reader
    // refuses instead of asking for more.
    addHeaderRow(gif, "not a GIF, short", QByteArray("BM6"), size, UnknownImageFormat);
    QByteArray version = file;
    // Byte 4 is the digit that separates GIF87a from GIF89a; any other digit there is refused.
    version[4] = '8';
    addHeaderRow(gif, "GIF88a", version, size, UnknownImageFormat);
    static_assert(std::int64_t(65535) * 65535 > kMaxGifPixels,
        "the rows below need a 65535 x 65535 screen over the limit");
    // The division rounds down, so one row more always passes the limit. The assertion above also
    // keeps this height at 65534 or less, so adding a row still fits the descriptor's 16-bit
    // field.
    const QSize largest(65535, int(kMaxGifPixels / 65535));
    addHeaderRow(gif, "largest screen within the limit", gifScreen(largest, {}), 100, Ok, largest);
    addHeaderRow(gif, "screen one row over the limit",
        gifScreen(QSize(65535, largest.height() + 1), {}), 100, OutOfMemory);
    addHeaderRow(gif, "screen 0 wide", gifScreen(QSize(0, 5), {}), 13, UnknownImageFormat);
    addHeaderRow(gif, "screen 0 high", gifScreen(QSize(5, 0), {}), 13, UnknownImageFormat);
}

// Icons and cursors share their rows: the directory differs in its type alone.
void iconHeaderRows(ImageFormat format)
{
    const int type = format == ImageFormat::Cur ? 2 : 1;
    const QByteArray png = writePng(noisyPngPicture(QSize(40, 30), { 6, 8 }, 2));
    // A small bitmap first and a larger PNG second. The expected 40 x 30 shows that the reader
    // reports the second image and does not stop at the first.
    const QByteArray two
        = writeIco({ { icoBitmapImage(kArt, { 8 }), 8, 5, 8, 4, 2 }, { png, 40, 30, 32 } }, type);
    const qint64 whole = two.size();
    addHeaderRow(format, "whole file", two, whole, Ok, QSize(40, 30));
    // The PNG is the last thing in the file, so its start is found from the end. 33 bytes more
    // take in its signature and IHDR.
    const int secondImage = int(two.size() - png.size());
    addHeaderRow(format, "up to the second image's IHDR", two.left(secondImage + 33), whole, Ok,
        QSize(40, 30));
    // The file header is 6 bytes and each directory entry 16, so two images put the end of the
    // directory at 38. Even the complete directory is not enough: the reader goes on to the
    // images' own headers, the first bitmap's included.
    for (const auto& [name, cut] : QList<QPair<const char*, int>> { { "first 3 bytes", 3 },
             { "header, not the directory", 6 }, { "half the directory", 6 + 16 + 8 },
             { "the directory only", 6 + 32 }, { "into the first bitmap's header", 6 + 32 + 20 },
             { "into the second image's IHDR", secondImage + 20 } })
        addHeaderRow(format, name, two.left(cut), whole, UnknownImageFormat, {}, true);
    addHeaderRow(format, "a PNG", pngSignature(), 1000, UnknownImageFormat);
    QByteArray otherType = two;
    otherType[2] = 3;
    addHeaderRow(format, "a directory of type 3", otherType, whole, UnknownImageFormat);
    // 65535 entries need a directory of 1 MB; six bytes of it ask for the rest.
    const QByteArray manyHead = QByteArray::fromHex(type == 2 ? "00000200ffff" : "00000100ffff");
    addHeaderRow(format, "65535 entries, first 6 bytes of 2 MB", manyHead, 2 << 20,
        UnknownImageFormat, {}, true);
    // 65535 entries take 6 + 65535 * 16 = 1048566 bytes. A file of 2 MB can hold that, so it is
    // asked for more; one of 100 bytes never can, so it is refused at once.
    addHeaderRow(format, "65535 entries in a 100-byte file", manyHead, 100, UnknownImageFormat);
    // A directory entry has one byte for the width, so 70000 cannot be written there and 0 stands
    // in its place. The width has to come from the bitmap's own header for the limit to apply.
    const QByteArray wide
        = writeIco({ { icoBitmapImage({ QString(70000, u'#') }, { 1 }), 0, 1, 1 } }, type);
    addHeaderRow(format, "bitmap 70000 x 1", wide, wide.size(), OutOfMemory);
}

// A BMP whose pixel data is `data`, run-length coded at 8 bits (or 4), for runs no encoder
// writes.
QByteArray withRunLengths(const QStringList& art, int bits, const QByteArray& data)
{
    // Compression 1 is run-length coding at 8 bits and 2 the same at 4 bits. The writer supplies
    // matching headers and palette; only the pixel data is replaced below.
    QByteArray file = writeBmp(art, { bits, std::uint32_t(bits == 8 ? 1 : 2) });
    // Bytes 10 and 11 are the low half of the offset to the pixel data, which is enough since
    // headers and palette come to little over 1 KB. The casts keep bytes above 127 from turning
    // negative.
    const int offset = int(quint8(file[10]) | quint8(file[11]) << 8);
    file = file.left(offset) + data;
    // Offset 2 holds the size of the file and offset 34 that of the pixel data. Both are written
    // after the data is swapped in, so that the headers agree with it and a refusal comes from the
    // commands alone.
    putU32(&file, 2, quint32(file.size()));
    putU32(&file, 34, quint32(data.size()));
    return file;
}

// Whether the decoded pixels are the art's, alpha included where the file keeps it; where
// the art is transparent ('t'), only the alpha is compared (run-length data leaves such
// pixels transparent black, an icon keeps their colour).
QString differenceFromArt(const QImage& image, const QStringList& art, bool keepsAlpha)
{
    const QImage expected = imageFromArt(art);
    // Sizes come first, so that the loops below read no pixel outside either image. An empty
    // result means no difference; otherwise the first one found is described.
    if (image.size() != expected.size())
        return QStringLiteral("size %1 x %2").arg(image.width()).arg(image.height());
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // A file that keeps no alpha must decode opaque, so each pixel is expected with its
            // art colour and alpha 255.
            const QRgb want
                = keepsAlpha ? expected.pixel(x, y) : (expected.pixel(x, y) | 0xFF000000);
            const bool same = keepsAlpha && qAlpha(want) == 0 ? qAlpha(image.pixel(x, y)) == 0
                                                              : image.pixel(x, y) == want;
            if (!same)
                return wrongPixel(QStringLiteral("pixel"), x, y, image.pixel(x, y), want);
        }
    return {};
}

} // namespace

// Qt Test runs the private slots in the order declared and pairs each with the slot of the same
// name plus _data, once for each row. A test and its data slot must be renamed together.
class tst_Decoders : public QObject
{
    Q_OBJECT

private slots:
    void header_data();
    void header();
    void seedFiles_data();
    void seedFiles();
    void seedCounts();
    void bmpDecodes_data();
    void bmpDecodes();
    void bmpRunLengthWorkIsThePixelsInside_data();
    void bmpRunLengthWorkIsThePixelsInside();
    void bmpRefuses_data();
    void bmpRefuses();
    void cursorIsAnIcon();
};

void tst_Decoders::header_data()
{
    QTest::addColumn<ImageFormat>("format");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<int>("status");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("truncated");
    bmpHeaderRows();
    jpegHeaderRows();
    pngHeaderRows();
    gifHeaderRows();
    iconHeaderRows(ImageFormat::Ico);
    iconHeaderRows(ImageFormat::Cur);
}

// A header reader says the size, asks for more of the file only when the file has more,
// prints nothing and allocates no pixel; a whole file it refuses, the decode refuses by
// itself as well, before allocating anything.
void tst_Decoders::header()
{
    QFETCH(ImageFormat, format);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, fileSize);
    QFETCH(int, status);
    QFETCH(QSize, size);
    QFETCH(bool, truncated);

    // The counters are shared by the whole process and keep adding up, so each row starts them
    // from zero. The reset and the capture both come before the reader runs.
    resetWorkCounters();
    CapturedOutput output;
    ImageHeader header;
    QCOMPARE(int(readHeader(format, bytes, fileSize, &header)), status);
    QCOMPARE(header.truncated, truncated);
    // A refused header must leave the size at its default, so no caller can pick up a half-read
    // one.
    QCOMPARE(header.size, status == Ok ? size : QSize());
    // Only a refused whole file goes to the decoder. A beginning could give another status there,
    // since the decoder takes no separate file size and would see a shorter file.
    if (bytes.size() == fileSize && status != Ok) {
        // A 1 x 1 image marks the output: if it still has that size afterwards, the decoder left
        // the caller's image alone on failure.
        QImage image(1, 1, QImage::Format_RGB32);
        QCOMPARE(int(decodeWhole(format, bytes, &image)), status);
        QCOMPARE(image.size(), QSize(1, 1));
        QCOMPARE(workCounters().decoderBytesPeak, 0);
    }
    QCOMPARE(output.printed(), QString());
    // Checked last, so it covers the reader and, for refused whole files, the decode as well.
    QCOMPARE(workCounters().pixelsAllocated, 0);
}

void tst_Decoders::seedFiles_data()
{
    QTest::addColumn<ImageFormat>("format");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QSize>("size"); // empty: the header's

    // The running number keeps row names distinct within a set. Rows given a default QSize, which
    // counts as empty, are compared only with the size their own header states.
    const auto add
        = [](ImageFormat format, const char* set, const QList<QByteArray>& seeds, QSize size) {
              int n = 0;
              for (const QByteArray& seed : seeds)
                  QTest::addRow("%s %s %d", formatName(format), set, n++) << format << seed << size;
          };
    add(ImageFormat::Jpeg, "writer seed", jpegSeedFiles(), QSize(37, 21));
    add(ImageFormat::Jpeg, "restart seed", jpegRestartSeedFiles(), QSize(256, 208));
    add(ImageFormat::Png, "writer seed", pngSeedFiles(), QSize(9, 7));
    add(ImageFormat::Gif, "writer seed", gifSeedFiles(), QSize());
    add(ImageFormat::Ico, "writer seed", icoSeedFiles(), QSize());
    add(ImageFormat::Cur, "writer seed", curSeedFiles(), QSize());
    // The leading :: is needed because inside this class plain `seedFiles` names the test slot,
    // which hides the global function that supplies the files.
    for (const FormatEntry& entry : formatTable())
        add(entry.format, "fuzz seed", ::seedFiles(entry.format), QSize());
}

// Every seed decodes whole, silently, to the size its header says (and its writer made);
// through the engine it is recognised as its format, and decoded reduced where the format
// can be (JPEG) and refused reduced where it cannot.
void tst_Decoders::seedFiles()
{
    QFETCH(ImageFormat, format);
    QFETCH(QByteArray, file);
    QFETCH(QSize, size);

    CapturedOutput output;
    ImageHeader header;
    QCOMPARE(int(readHeader(format, file, file.size(), &header)), int(Ok));
    if (!size.isEmpty())
        QCOMPARE(header.size, size);
    QImage image;
    QCOMPARE(int(decodeWhole(format, file, &image)), int(Ok));
    QCOMPARE(image.size(), header.size);

    // The second half takes the engine's route: recognition must find the format from the bytes
    // alone, and what it returns is all that decodeImage is given.
    EncodedImage encoded;
    QCOMPARE(int(recogniseImage(file, &encoded)), int(Ok));
    QCOMPARE(encoded.format, format);
    QImage reduced;
    const Status status = decodeImage(encoded, 4, &reduced);
    // The test does not name the formats that scale; canDecodeScaled says which branch applies.
    // The expected size, though, is JPEG's, so a second format that scales would need its own size
    // rule here.
    if (canDecodeScaled(encoded)) {
        QCOMPARE(int(status), int(Ok));
        QCOMPARE(reduced.size(), jpegScaledSize(header.size, 4));
    } else {
        QCOMPARE(int(status), int(InvalidParameter));
    }
    QCOMPARE(output.printed(), QString());
}

// seedFiles() passes just as well when a list shrinks, merely with fewer rows, so the lists are
// counted here. The PNG count is exact and has to follow when a seed is added or removed.
void tst_Decoders::seedCounts()
{
    QCOMPARE(pngSeedFiles().size(), 30);
    QVERIFY(jpegSeedFiles().size() >= 10);
    QVERIFY(gifSeedFiles().size() >= 10);
    QVERIFY(!curSeedFiles().isEmpty());
}

void tst_Decoders::bmpDecodes_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("art");
    QTest::addColumn<bool>("keepsAlpha");

    // Run-length files are compared with alpha whatever the layout says, since their data may
    // leave pixels undrawn and those decode as transparent.
    for (const BmpLayoutCase& layout : bmpLayoutCases())
        QTest::newRow(layout.name) << writeBmp(layout.art, layout.variant) << layout.art
                                   << (layout.keepsAlpha || layout.variant.compression == 1
                                          || layout.variant.compression == 2);

    // Hand-made run-length data (palette: '.', '#' in artPaletteOrder of the art), drawn
    // bottom row first. Runs and absolute blocks past the right edge are cut off there.
    const QStringList four { "..#.", "#..#" };
    // 0a01 draws ten '#' on the bottom row, of which four fit; 0000 ends the line. 0200 and 0101
    // draw two '.' and one '#' on the upper row, and the next 0000 leaves its last pixel
    // untouched, hence the 't'. 0001 ends the picture.
    QTest::newRow("RLE8 run past the right edge")
        << withRunLengths(four, 8, QByteArray::fromHex("0a01 0000 0200 0101 0000 0001"))
        << QStringList { "..#t", "####" } << true;
    // 0006 announces six literal pixels, one byte each. Four are drawn, but all six bytes must be
    // consumed, or the leftover 0101 would be read as another run. The upper row is never reached
    // and stays transparent.
    QTest::newRow("RLE8 absolute block past the right edge")
        << withRunLengths(four, 8, QByteArray::fromHex("0006 010101010101 0000 0001"))
        << QStringList { "tttt", "####" } << true;
    // c8 is 200 pixels at two to a byte, so 100 bytes follow and each 0x11 is two '#'. The decoder
    // must step over all 100, though two bytes fill the row.
    QTest::newRow("RLE4 absolute block of 200 past the right edge") << withRunLengths(four, 4,
        QByteArray::fromHex("00c8") + QByteArray(100, char(0x11))
            + QByteArray::fromHex("0000 0001")) << QStringList { "tttt", "####" }
                                                                    << true;
}

void tst_Decoders::bmpRunLengthWorkIsThePixelsInside_data()
{
    QTest::addColumn<QByteArray>("file");
    const QStringList four { "..#.", "#..#" };
    const QByteArray end = QByteArray::fromHex("0000 0001");
    // No command ends the line, so all the runs fall on the bottom row: 60000 * 255 is 15300000
    // pixels, of which four are inside.
    QTest::newRow("RLE8, 60000 runs of 255 on one row of 4")
        << withRunLengths(four, 8, QByteArray::fromHex("ff01").repeated(60000) + end);
    // 254 pixels take 127 bytes, and blocks are padded to an even length, hence 128. A decoder
    // that forgot the padding would lose its place in the data.
    QTest::newRow("RLE4, 30000 absolute blocks of 254 on one row of 4") << withRunLengths(
        four, 4, (QByteArray::fromHex("00fe") + QByteArray(128, char(0x11))).repeated(30000) + end);
    // 0002ff00 moves 255 to the right and none up. The first move already leaves the row, so
    // nothing is drawn. A column that simply kept counting would reach 60000 * 510 = 30600000.
    QTest::newRow("RLE8, 60000 moves right past the edge, each then a run of 255")
        << withRunLengths(four, 8, QByteArray::fromHex("0002ff00 ff01").repeated(60000) + end);
}

// Each command past the right edge is cut off there, so decoding steps through no more
// pixels than the image has, here 8, where stepping through every run would take millions.
void tst_Decoders::bmpRunLengthWorkIsThePixelsInside()
{
    QFETCH(QByteArray, file);
    QImage image;
    resetWorkCounters();
    QCOMPARE(int(decodeBmp(file, &image)), int(Ok));
    QCOMPARE(image.size(), QSize(4, 2));
    // The limit is the 4 x 2 pixels of the image. The count is passed as the message so that a
    // failure shows how far over it went.
    QVERIFY2(workCounters().runLengthSteps <= 8,
        qPrintable(QString::number(workCounters().runLengthSteps)));
}

void tst_Decoders::bmpDecodes()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, art);
    QFETCH(bool, keepsAlpha);
    QImage image;
    QCOMPARE(int(decodeBmp(file, &image)), int(Ok));
    // The pixel format is part of the contract: ARGB32 says the alpha means something, RGB32 that
    // the picture is opaque.
    QCOMPARE(image.format(), keepsAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const QString difference = differenceFromArt(image, art, keepsAlpha);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void tst_Decoders::bmpRefuses_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("byHeader"); // refused before any pixel memory

    const QByteArray base = writeBmp(kArt, { 8 });
    // Every change is made to a fresh copy of one valid file, so each row has only the fault it
    // names.
    const auto patched = [&](auto change) {
        QByteArray file = base;
        change(&file);
        return file;
    };
    const int unknown = int(UnknownImageFormat);
    QTest::newRow("cut in the file header") << base.left(10) << unknown << true;
    QTest::newRow("cut in the info header") << base.left(30) << unknown << true;
    QTest::newRow("cut in the palette") << base.left(14 + 40 + 100) << unknown << true;
    // The art takes five rows of 8 bytes, 40 in all. This cut leaves 10 of them, the next row 39.
    QTest::newRow("cut in the pixel data") << base.left(base.size() - 30) << unknown << true;
    QTest::newRow("last row one byte short") << base.left(base.size() - 1) << unknown << true;
    QTest::newRow("width zero") << patched([](QByteArray* f) { putU32(f, 18, 0); }) << unknown
                                << true;
    QTest::newRow("height zero") << patched([](QByteArray* f) { putU32(f, 22, 0); }) << unknown
                                 << true;
    // INT_MIN has no positive counterpart in 32 bits, so it must be refused before the sign is
    // dropped as for other top-down files.
    QTest::newRow("height INT_MIN")
        << patched([](QByteArray* f) { putU32(f, 22, 0x80000000u); }) << unknown << true;
    QTest::newRow("zero planes") << patched([](QByteArray* f) { putU16(f, 26, 0); }) << unknown
                                 << true;
    QTest::newRow("bit count 30000")
        << patched([](QByteArray* f) { putU16(f, 28, 30000); }) << unknown << true;
    QTest::newRow("header size of no version")
        << patched([](QByteArray* f) { putU32(f, 14, 41); }) << unknown << true;
    // Offset 30 is the compression. A run-length kind has to match the bit count, and 2 belongs to
    // 4 bits, not 8.
    QTest::newRow("RLE4 on 8 bits")
        << patched([](QByteArray* f) { putU32(f, 30, 2); }) << unknown << true;
    // Run-length data is defined for bottom-up files only, so it takes both fields together to
    // make the fault: compression 1 and a negative height.
    QTest::newRow("top-down RLE8") << patched([](QByteArray* f) {
        putU32(f, 30, 1);
        putU32(f, 22, std::uint32_t(-5));
    }) << unknown << true;
    QTest::newRow("BITFIELDS on 8 bits")
        << patched([](QByteArray* f) { putU32(f, 30, 3); }) << unknown << true;
    // 0401 is a complete run and the lone 00 half a command. The headers are consistent, so the
    // fault shows only while the commands are read; that is why `byHeader` is false here and in
    // the next row.
    QTest::newRow("RLE8 command cut off")
        << withRunLengths(kArt, 8, QByteArray::fromHex("0401 00")) << unknown << false;
    // Eight pixels at 4 bits need four bytes, and only two follow.
    QTest::newRow("RLE4 absolute block cut off")
        << withRunLengths(kArt, 4, QByteArray::fromHex("0008 1111")) << unknown << false;
    QTest::newRow("over the side")
        << patched([](QByteArray* f) { putU32(f, 18, 70000); }) << int(OutOfMemory) << true;
}

void tst_Decoders::bmpRefuses()
{
    QFETCH(QByteArray, file);
    QFETCH(int, status);
    QFETCH(bool, byHeader);
    resetWorkCounters();
    QImage image(1, 1, QImage::Format_RGB32);
    QCOMPARE(int(decodeBmp(file, &image)), status);
    // Holds for the rows refused halfway through the commands too: a partly drawn picture never
    // reaches the caller.
    QCOMPARE(image.size(), QSize(1, 1));
    if (byHeader)
        QCOMPARE(workCounters().pixelsAllocated, 0);
}

// A cursor's hot spots take the place of an icon's planes and bit count, and change
// nothing of what is drawn: the same images decode to the same pixels.
void tst_Decoders::cursorIsAnIcon()
{
    // Both entries hold the same art, one at 8 bits and one at 32, so the result does not depend
    // on which of them the decoder picks. The last two numbers of the first entry, 7 and 4, are a
    // hot spot inside the 8 x 5 picture.
    const QList<IcoEntry> entries { { icoBitmapImage(kClear, { 8 }), 8, 5, 8, 7, 4 },
        { icoBitmapImage(kClear, { 32 }), 8, 5, 32, 0, 0 } };
    QImage icon;
    QImage cursor;
    QCOMPARE(int(decodeIco(writeIco(entries, 1), &icon)), int(Ok));
    QCOMPARE(int(decodeIco(writeIco(entries, 2), &cursor)), int(Ok));
    QCOMPARE(cursor, icon);
    // Equality alone would also hold if both were decoded wrongly in the same way, so the cursor
    // is compared with the art as well, its transparent pixels by alpha.
    const QString difference = differenceFromArt(cursor, kClear, true);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// The guiless main creates a QCoreApplication, so the tests need no display; QImage works without
// one. The moc file is included after it because a Q_OBJECT class defined in a .cpp file needs its
// generated code in the same translation unit.
QTEST_GUILESS_MAIN(tst_Decoders)
#include "tst_decoders.moc"
