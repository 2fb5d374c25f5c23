// SPDX-License-Identifier: MIT
#include "CapturedOutput.h"
#include "PngWriter.h"
#include "imaging/ImageLimits.h"
#include "imaging/LoadReport.h"
#include "imaging/WorkCounters.h"
#include "imaging/codecs/PngDecoder.h"

#include <QBuffer>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <random>
#include <unistd.h>

using namespace Imaging;

namespace {

// The independent model of what a stored sample shows as: 16 bits rounded to nearest,
// fewer than 8 bits stretched over the full range.
int eightBits(std::uint16_t value, int depth)
{
    // Adding 32767, just under half the divisor, makes the integer division round to nearest: 128
    // gives 65407 / 65535 = 0, while 129 gives 65662 / 65535 = 1. The largest product, 65535 *
    // 255, still fits an int.
    if (depth == 16)
        return (value * 255 + 32767) / 65535;
    // The divisor is the largest sample of that depth (1, 3, 15 or 255). Each divides 255 exactly,
    // so nothing is rounded: a 2-bit 1 becomes 255 / 3 = 85, and 8-bit samples pass through
    // unchanged.
    return value * 255 / ((1 << depth) - 1);
}

// Works from the stored samples alone, which lie row by row with a pixel's channels side by side,
// so that nothing of the decoder's own arithmetic enters the expected value.
QRgb expectedPixel(const PngPicture& p, int x, int y)
{
    const PngVariant& v = p.variant;
    const int channels = pngChannels(v.colorType);
    const std::uint16_t* s = &p.samples[std::size_t((y * p.size.width() + x) * channels)];
    switch (v.colorType) {
    case 3:
        // Palette entries are returned with the alpha they hold. An index past the end shows as
        // opaque black instead of being an error.
        return s[0] < p.palette.size() ? p.palette[s[0]] : qRgb(0, 0, 0);
    case 0: {
        const int g = eightBits(s[0], v.bitDepth);
        // The match is made on the stored sample, not on g. At 16 bits 0 and 100 both show as 0,
        // yet only the one equal to the transparent value gets alpha 0. The grey itself is kept
        // under that alpha, so the decoder has to keep it too.
        return qRgba(g, g, g, v.transparency && s[0] == p.transparent[0] ? 0 : 255);
    }
    case 4: {
        const int g = eightBits(s[0], v.bitDepth);
        return qRgba(g, g, g, eightBits(s[1], v.bitDepth));
    }
    case 2: {
        // One colour is transparent, so all three stored samples have to match; a pixel that
        // shares only one or two of them stays opaque.
        const bool clear = v.transparency && s[0] == p.transparent[0] && s[1] == p.transparent[1]
            && s[2] == p.transparent[2];
        return qRgba(eightBits(s[0], v.bitDepth), eightBits(s[1], v.bitDepth),
            eightBits(s[2], v.bitDepth), clear ? 0 : 255);
    }
    default:
        return qRgba(eightBits(s[0], v.bitDepth), eightBits(s[1], v.bitDepth),
            eightBits(s[2], v.bitDepth), eightBits(s[3], v.bitDepth));
    }
}

// The first pixel that differs, as "x,y decoded expected", or an empty string.
QString firstDifference(const QImage& image, const PngPicture& picture)
{
    // The bounds come from the picture, so a larger image would pass on its top left part alone.
    // everyVariant() compares the sizes before it calls this.
    for (int y = 0; y < picture.size.height(); ++y) {
        for (int x = 0; x < picture.size.width(); ++x) {
            const QRgb want = expectedPixel(picture, x, y);
            // pixel() gives an unpremultiplied ARGB value, with alpha 255 for RGB32, so one
            // comparison serves both output formats.
            const QRgb got = image.pixel(x, y);
            if (got != want)
                return QString("%1,%2 %3 %4")
                    .arg(x)
                    .arg(y)
                    .arg(got, 8, 16, QChar('0'))
                    .arg(want, 8, 16, QChar('0'));
        }
    }
    return {};
}

// PNG stores its chunk lengths, and zlib its Adler-32 sum, with the highest byte first. Each cast
// to char keeps only the low 8 bits of the shifted value.
QByteArray bigEndian32(std::uint32_t v)
{
    QByteArray out;
    out.append(char(v >> 24)).append(char(v >> 16)).append(char(v >> 8)).append(char(v));
    return out;
}

// The image data of `rows` rows of `rowBytes` bytes, filter 0, all zero, then `extra`
// zero bytes past the image, compressed as one stream.
QByteArray zeroRows(int rows, int rowBytes, qsizetype extra = 0)
{
    // The one added to rowBytes is the filter byte in front of each row: 16 rows of 16 bytes make
    // 16 * 17 = 272 bytes.
    return zlibCompressed(QByteArray(qsizetype(rows) * (rowBytes + 1) + extra, '\0'));
}

// Damages the checksum of one chunk and nothing else. chunkStart is the offset of the chunk's
// length field, not of its type: 8 for IHDR, right after the signature, and 33 for the chunk that
// follows it. The file is taken by value, so the caller's copy stays whole.
QByteArray withCrcBroken(QByteArray file, int chunkStart)
{
    // Each byte goes through quint8 first, because a plain char may be signed and a byte of 0x80
    // or more would then fill the higher bits with ones.
    const std::uint32_t length = std::uint32_t(quint8(file[chunkStart])) << 24
        | std::uint32_t(quint8(file[chunkStart + 1])) << 16
        | std::uint32_t(quint8(file[chunkStart + 2])) << 8 | quint8(file[chunkStart + 3]);
    // The CRC comes after 4 bytes of length, 4 of type and the data. XOR with a nonzero value
    // changes the byte whatever it was, so the stored sum can't stay the same.
    file[chunkStart + 8 + int(length)] = char(file[chunkStart + 8 + int(length)] ^ 0x55);
    return file;
}

// A zlib stream of `emptyBlocks` empty stored blocks, then `data` in a final stored block;
// deflate's format written out by hand (RFC 1950 and 1951), with its Adler-32 sum.
QByteArray storedBlocks(qsizetype emptyBlocks, const QByteArray& data)
{
    // The two bytes of a zlib header, read as one big-endian number, must be a multiple of 31:
    // 0x7801 is 30721 = 31 * 991.
    QByteArray stream = QByteArray::fromHex("7801");
    // Two header bytes, five for each empty block, five in front of the final block's data, and
    // four for the checksum.
    stream.reserve(2 + emptyBlocks * 5 + 5 + data.size() + 4);
    for (qsizetype i = 0; i < emptyBlocks; ++i)
        stream += QByteArray::fromHex("000000ffff"); // not final, stored, length 0
    // A stored block has a 16-bit length, so data may be at most 65535 bytes; the callers pass
    // 272.
    const auto length = std::uint16_t(data.size());
    // The 1 sets the final-block bit and leaves the type at stored. Length and complement go low
    // byte first, unlike the checksum: 272 is 0x0110, written 10 01 and then ef fe.
    stream.append(char(1)).append(char(length & 0xFF)).append(char(length >> 8));
    stream.append(char(~length & 0xFF)).append(char(std::uint16_t(~length) >> 8));
    // The sum covers only inflated bytes, so the empty blocks don't count. For 272 zeros a stays 1
    // and b grows by 1 a byte to 272, which gives 0x01100001.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (char c : data) {
        a = (a + std::uint8_t(c)) % 65521;
        b = (b + a) % 65521;
    }
    return stream + data + bigEndian32(b << 16 | a);
}

// A zlib stream of exactly `bytes` bytes standing for `data`: empty blocks, then `data` in
// a final stored block. Empty stored blocks take 5 bytes each; one to three empty blocks of
// fixed codes (10 bits each) before them shift the stream by 1, 2 or 4 bytes, which with
// them reaches every length but those 3 more than a multiple of 5. Empty when `bytes`
// cannot be reached.
QByteArray zlibOfLength(qsizetype bytes, const QByteArray& data)
{
    for (int fixed = 0; fixed < 4; ++fixed) {
        const qsizetype aligned = (10 * fixed + 3 + 7) / 8; // up to the first stored block's LEN
        const qsizetype rest = bytes - 2 - aligned - 4 - data.size() - 4;
        if (rest < 0 || rest % 5 != 0)
            continue;
        QByteArray packed;
        std::uint32_t bits = 0;
        int count = 0;
        auto put = [&](std::uint32_t value, int width) {
            bits |= value << count;
            for (count += width; count >= 8; count -= 8) {
                packed.append(char(bits & 0xFF));
                bits >>= 8;
            }
        };
        for (int i = 0; i < fixed; ++i)
            put(0b010, 3), put(0, 7); // not final, fixed codes; end of block (code 256)
        QByteArray stream = QByteArray::fromHex("7801");
        const qsizetype empty = rest / 5;
        put(empty == 0 ? 1 : 0, 3); // the first stored block's header
        if (count > 0)
            put(0, 8 - count);
        stream += packed;
        for (qsizetype i = 0; i < empty; ++i) {
            if (i > 0)
                stream.append(char(0));
            stream += QByteArray::fromHex("0000ffff");
        }
        const auto length = std::uint16_t(data.size());
        if (empty > 0)
            stream.append(char(1));
        stream.append(char(length & 0xFF)).append(char(length >> 8));
        stream.append(char(~length & 0xFF)).append(char(std::uint16_t(~length) >> 8));
        std::uint32_t a = 1;
        std::uint32_t b = 0;
        for (char c : data) {
            a = (a + std::uint8_t(c)) % 65521;
            b = (b + a) % 65521;
        }
        return stream + data + bigEndian32(b << 16 | a);
    }
    return {};
}

// A 16 x 16 grey image of zeros with `chunks` placed between IHDR and IDAT.
QByteArray smallGreyWith(const QByteArray& chunks)
{
    // Signature and IHDR take 8 + 25 bytes, so the inserted chunks begin at offset 33. They are
    // pasted in as they are, which lets a caller pass a malformed one.
    return pngSignature() + pngIhdr(16, 16, 8, 0) + chunks + pngChunk("IDAT", zeroRows(16, 16))
        + pngChunk("IEND", {});
}

// A compressed text chunk whose text inflates to `inflated` bytes.
QByteArray zTxtBomb(qsizetype inflated)
{
    // Kept between calls, since the data rows ask for the same 8 MiB text about a thousand times
    // and compressing it once is enough.
    static QHash<qsizetype, QByteArray> made;
    if (!made.contains(inflated))
        made[inflated] = zlibCompressed(QByteArray(inflated, 'a'));
    // The explicit 9 keeps the two zero bytes, the keyword's terminator and the compression
    // method; without a length the array would end at the first of them.
    return pngChunk("zTXt", QByteArray("Comment\0\0", 9) + made[inflated]);
}

} // namespace

class tst_PngDecoder : public QObject
{
    Q_OBJECT

private slots:
    void everyVariant_data();
    void everyVariant();
    void sixteenBitsRoundToNearest();
    void writtenByQt();
    void paletteIndexPastThePalette();
    void damagedTransparencyIsDropped();
    void hostileFiles_data();
    void hostileFiles();
    void compressedDataBoundedAtItsEdge_data();
    void compressedDataBoundedAtItsEdge();
};

void tst_PngDecoder::everyVariant_data()
{
    QTest::addColumn<PngVariant>("variant");
    struct Type
    {
        int colorType;
        const char* name;
        QList<int> depths;
        bool canHaveTrns;
    };
    // The depths are those PNG permits for each colour type. With both interlace settings, and
    // with tRNS on and off where it may occur, they make 52 rows.
    const QList<Type> types { { 0, "grey", { 1, 2, 4, 8, 16 }, true },
        { 2, "truecolour", { 8, 16 }, true }, { 3, "palette", { 1, 2, 4, 8 }, true },
        { 4, "grey+alpha", { 8, 16 }, false }, { 6, "truecolour+alpha", { 8, 16 }, false } };
    for (const Type& t : types) {
        for (int depth : t.depths) {
            for (bool interlaced : { false, true }) {
                for (bool trns : { false, true }) {
                    // PNG forbids tRNS in the two types that already store alpha for each pixel.
                    if (trns && !t.canHaveTrns)
                        continue;
                    const QByteArray name = QByteArray(t.name) + ' ' + QByteArray::number(depth)
                        + "-bit" + (interlaced ? " interlaced" : "") + (trns ? " with tRNS" : "");
                    QTest::newRow(name.constData())
                        << PngVariant { t.colorType, depth, interlaced, trns };
                }
            }
        }
    }
}

void tst_PngDecoder::everyVariant()
{
    QFETCH(PngVariant, variant);
    // Odd sizes, so that Adam7's passes and the packing of small samples end mid-byte.
    const PngPicture picture = noisyPngPicture(QSize(13, 11), variant, 1234);
    const QByteArray file = writePng(picture);

    PngHeader header;
    QCOMPARE(readPngHeader(file.left(40), file.size(), &header), Ok);
    QCOMPARE(header.size, QSize(13, 11));

    resetWorkCounters();
    CapturedOutput silence;
    QImage image;
    QCOMPARE(decodePng(file, &image), Ok);
    QCOMPARE(silence.printed(), QString());
    const bool alpha = variant.colorType == 4 || variant.colorType == 6 || variant.transparency;
    QCOMPARE(image.format(), alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    QCOMPARE(image.size(), picture.size);
    QCOMPARE(firstDifference(image, picture), QString());
    QCOMPARE(workCounters().pixelsAllocated, 13 * 11);
}

void tst_PngDecoder::sixteenBitsRoundToNearest()
{
    // Every 16-bit grey value once, in a 256 x 256 image.
    PngPicture picture;
    picture.size = QSize(256, 256);
    picture.variant = { 0, 16 };
    // The counter is an int because a 16-bit one would wrap before reaching 65536. Pixel x,y holds
    // y * 256 + x, so a reported position names the failing value.
    for (int v = 0; v < 65536; ++v)
        picture.samples.push_back(std::uint16_t(v));
    QImage image;
    QCOMPARE(decodePng(writePng(picture), &image), Ok);
    QCOMPARE(firstDifference(image, picture), QString());
}

void tst_PngDecoder::writtenByQt()
{
    // Another encoder's file: Qt's, from noise with every alpha.
    QImage source(37, 23, QImage::Format_ARGB32);
    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(99);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            source.setPixel(x, y, random());
    QByteArray file;
    QBuffer buffer(&file);
    buffer.open(QIODevice::WriteOnly);
    QVERIFY(source.save(&buffer, "PNG"));
    QImage image;
    QCOMPARE(decodePng(file, &image), Ok);
    QCOMPARE(image.format(), QImage::Format_ARGB32);
    // The noise is unpremultiplied, so this holds only if colours under a low alpha come through
    // unrounded.
    QCOMPARE(image, source);
}

void tst_PngDecoder::paletteIndexPastThePalette()
{
    // Two palette entries, pixels 0, 1, 5 and 255: the last two are past the palette.
    const QByteArray rows = QByteArray::fromHex("00"
                                                "000105ff");
    // tRNS has one byte for two palette entries: entry 0 gets alpha 0x80, and entry 1, having
    // none, stays opaque.
    const QByteArray file = pngSignature() + pngIhdr(4, 1, 8, 3)
        + pngChunk("PLTE",
            QByteArray::fromHex("ff0000"
                                "00ff00"))
        + pngChunk("tRNS", "\x80") + pngChunk("IDAT", zlibCompressed(rows)) + pngChunk("IEND", {});
    CapturedOutput silence;
    QImage image;
    QCOMPARE(decodePng(file, &image), Ok);
    QCOMPARE(silence.printed(), QString());
    const QList<QRgb> want { qRgba(255, 0, 0, 0x80), qRgb(0, 255, 0), qRgb(0, 0, 0),
        qRgb(0, 0, 0) };
    QList<QRgb> got;
    for (int x = 0; x < 4; ++x)
        got.append(image.pixel(x, 0));
    QCOMPARE(got, want);
}

void tst_PngDecoder::damagedTransparencyIsDropped()
{
    // Grey 0 would be transparent, but the tRNS chunk's CRC is wrong: it is not used.
    const QByteArray start = pngSignature() + pngIhdr(2, 1, 8, 0);
    // start ends where tRNS begins, so its size is the chunk offset to damage. The two zero bytes
    // name grey 0 as a 16-bit value, and the row is a filter byte followed by the pixels 0 and
    // 0x80.
    const QByteArray file
        = withCrcBroken(start + pngChunk("tRNS", QByteArray(2, '\0')), int(start.size()))
        + pngChunk("IDAT", zlibCompressed(QByteArray::fromHex("000080"))) + pngChunk("IEND", {});
    CapturedOutput silence;
    QImage image;
    QCOMPARE(decodePng(file, &image), Ok);
    QCOMPARE(silence.printed(), QString());
    // The dropped chunk must not influence the choice of format either; had it been used, this
    // would be ARGB32 and the first pixel clear.
    QCOMPARE(image.format(), QImage::Format_RGB32);
    QCOMPARE(image.pixel(0, 0), qRgb(0, 0, 0));
    QCOMPARE(image.pixel(1, 0), qRgb(0x80, 0x80, 0x80));
}

void tst_PngDecoder::hostileFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("maxPixels");
    // The status must match exactly, while the pixel, memory and read columns are upper bounds.
    QTest::addColumn<qint64>("maxDecoderBytes"); // libpng's working memory at its peak
    QTest::addColumn<qint64>("maxBytesRead"); // of the file, by libpng; -1 for all of it

    // libpng's own structures, zlib's window and two rows of a small image.
    const qint64 smallWork = 128 * 1024;
    const qint64 all = -1;

    // Inflated, these texts would take 160 MiB, so staying under smallWork shows that they are not
    // expanded into memory.
    QByteArray bombs;
    for (int i = 0; i < 20; ++i)
        bombs += zTxtBomb(8 << 20);
    QTest::newRow("20 zTXt chunks inflating to 8 MB each")
        << smallGreyWith(bombs) << int(Ok) << qint64(256) << smallWork << all;
    QByteArray many;
    for (int i = 0; i < 999; ++i)
        many += zTxtBomb(8 << 20);
    QTest::newRow("999 zTXt chunks inflating to 8 MB each")
        << smallGreyWith(many) << int(Ok) << qint64(256) << smallWork << all;
    const QByteArray profile = zlibCompressed(QByteArray(8 << 20, 'p'));
    QTest::newRow("iCCP profile inflating to 8 MB")
        << smallGreyWith(pngChunk("iCCP", QByteArray("icc\0\0", 5) + profile)) << int(Ok)
        << qint64(256) << smallWork << all;
    // After the keyword and its terminator come the compression flag 1, the method 0 and two empty
    // strings, language and translated keyword, each only a terminator: 12 bytes in all.
    QTest::newRow("compressed iTXt inflating to 8 MB")
        << smallGreyWith(pngChunk("iTXt", QByteArray("Comment\0\1\0\0\0", 12) + profile)) << int(Ok)
        << qint64(256) << smallWork << all;
    QTest::newRow("unknown chunk of 4 MB")
        << smallGreyWith(pngChunk("quIt", QByteArray(4 << 20, 'q'))) << int(Ok) << qint64(256)
        << smallWork << all;
    QTest::newRow("CRC error in a tEXt chunk")
        << withCrcBroken(smallGreyWith(pngChunk("tEXt", "Title\0x")), 33) << int(Ok) << qint64(256)
        << smallWork << all;
    // Only a length and a type are inserted, so the real IDAT and IEND are taken for this chunk's
    // data and the file runs out before the chunk does.
    QTest::newRow("chunk length past the end of the file")
        << smallGreyWith(bigEndian32(0x7FFFFFF0) + "teXt") << int(UnknownImageFormat) << qint64(256)
        << smallWork << all;

    // The stream goes on for 32 MB past the 16 rows, in 1 KB IDAT chunks: libpng stops
    // reading at the end of the chunk that holds the last row.
    const QByteArray bomb = zeroRows(16, 16, 32 << 20);
    QByteArray bombChunks;
    for (qsizetype at = 0; at < bomb.size(); at += 1024)
        bombChunks += pngChunk("IDAT", bomb.mid(at, 1024));
    const QByteArray zlibBomb
        = pngSignature() + pngIhdr(16, 16, 8, 0) + bombChunks + pngChunk("IEND", {});
    QTest::newRow("IDAT inflating 32 MB past the image")
        << zlibBomb << int(Ok) << qint64(256) << smallWork << qint64(16 * 1024);
    // Deflate shrinks at most about 1032 to 1, so 32 MiB still takes over 32,000 bytes. With all
    // of them in one chunk, the 16 KiB bound holds only if reading stops inside the chunk.
    QTest::newRow("one IDAT chunk inflating 32 MB past the image")
        << pngSignature() + pngIhdr(16, 16, 8, 0) + pngChunk("IDAT", bomb) + pngChunk("IEND", {})
        << int(Ok) << qint64(256) << smallWork << qint64(16 * 1024);

    // Records libpng and zlib step through without output. 16 x 16 grey rows inflate to
    // 272 bytes, which warrant 340 + 16 * 64 + 64 KiB of compressed data.
    static_assert(kMaxPngChunks < 300000);
    // An empty chunk is 12 bytes: length, type and CRC. The bound allows one chunk past the limit,
    // and 64 bytes for the signature and IHDR.
    const qint64 chunkWalk = (kMaxPngChunks + 1) * 12 + 64;
    QByteArray emptyChunks;
    for (int i = 0; i < 300000; ++i)
        emptyChunks += pngChunk("quIt", {});
    QTest::newRow("300000 empty unknown chunks before the image data")
        << smallGreyWith(emptyChunks) << int(OutOfMemory) << qint64(0) << smallWork << chunkWalk;
    QByteArray emptyIdats;
    for (int i = 0; i < 300000; ++i)
        emptyIdats += pngChunk("IDAT", {});
    // Up to 256 pixels are allowed here, unlike in the row before, because the image may already
    // exist once the first IDAT has been met.
    QTest::newRow("300000 empty IDAT chunks before the image data")
        << smallGreyWith(emptyIdats) << int(OutOfMemory) << qint64(256) << smallWork << chunkWalk;
    const QByteArray zeros(16 * 17, '\0');
    const qint64 warranted = 272 * kPngCompressedPercent / 100 + 16 * kPngCompressedBytesPerRow
        + kPngFreeCompressedBytes;
    // 100000 blocks of 5 bytes are 500,000 bytes, far over the 66,900 warranted. The 10000 of the
    // next row make 50,283 with the header, the rows and the checksum, and so pass.
    QTest::newRow("100000 empty deflate blocks before the rows")
        << pngSignature() + pngIhdr(16, 16, 8, 0) + pngChunk("IDAT", storedBlocks(100000, zeros))
            + pngChunk("IEND", {})
        << int(OutOfMemory) << qint64(256) << smallWork << warranted + 64;
    QTest::newRow("10000 empty deflate blocks before the rows, within what they warrant")
        << pngSignature() + pngIhdr(16, 16, 8, 0) + pngChunk("IDAT", storedBlocks(10000, zeros))
            + pngChunk("IEND", {})
        << int(Ok) << qint64(256) << smallWork << warranted + 64;
    QByteArray metadata;
    const QByteArray mebibyte = pngChunk("quIt", QByteArray(1 << 20, 'q'));
    // The shift binds tighter than the comparison, so this adds one chunk more than the limit has
    // mebibytes.
    for (qint64 i = 0; i <= kMaxPngMetadataBytes >> 20; ++i)
        metadata += mebibyte;
    QTest::newRow("a mebibyte of unknown chunks more than the metadata limit")
        << smallGreyWith(metadata) << int(OutOfMemory) << qint64(0) << smallWork
        << qint64(kMaxPngMetadataBytes + (2 << 20));
    QByteArray rowIdats;
    for (int i = 0; i < 2000; ++i)
        rowIdats += pngChunk("IDAT", {});
    QTest::newRow("2000 empty IDAT chunks before the image data")
        << smallGreyWith(rowIdats) << int(Ok) << qint64(256) << smallWork << all;

    const QByteArray good = writePng(noisyPngPicture(QSize(64, 64), { 6, 8 }, 3));
    QTest::newRow("cut off in IDAT") << good.left(good.size() / 2) << int(UnknownImageFormat)
                                     << qint64(64 * 64) << smallWork << all;
    // IEND is 12 bytes long. Without it all rows are still there, so the decode succeeds.
    QTest::newRow("cut off before IEND")
        << good.left(good.size() - 12) << int(Ok) << qint64(64 * 64) << smallWork << all;
    // Zero in the last three columns means the file is turned down from its header, before libpng
    // reads or allocates anything.
    QTest::newRow("CRC error in IHDR")
        << withCrcBroken(good, 8) << int(UnknownImageFormat) << qint64(0) << qint64(0) << qint64(0);
    QTest::newRow("CRC error in IDAT") << withCrcBroken(good, 33) << int(UnknownImageFormat)
                                       << qint64(64 * 64) << smallWork << all;
    const QByteArray oneIdat = pngSignature() + pngIhdr(16, 16, 8, 0)
        + pngChunk("IDAT", zeroRows(16, 16)) + pngChunk("IEND", {});
    // All rows can be inflated before the CRC is reached, yet the damage still has to fail the
    // decode. In the next row the damaged chunk follows the last row of the image, and the result
    // is Ok.
    QTest::newRow("CRC error in the only IDAT")
        << withCrcBroken(oneIdat, 33) << int(UnknownImageFormat) << qint64(256) << smallWork << all;
    QTest::newRow("CRC error in the IDAT after the image") << withCrcBroken(
        oneIdat.left(oneIdat.size() - 12) + pngChunk("IDAT", zeroRows(1, 1)) + pngChunk("IEND", {}),
        int(oneIdat.size()) - 12) << int(Ok) << qint64(256) << smallWork
                                                           << all;
    // 10,000,000,000 pixels don't fit in 32 bits, so the size check must count in a wider type.
    QTest::newRow("IHDR 100000 x 100000")
        << pngSignature() + pngIhdr(100000, 100000, 8, 6) + pngChunk("IDAT", zeroRows(1, 4))
        << int(OutOfMemory) << qint64(0) << qint64(0) << qint64(0);
    QByteArray garbage(4000, '\0');
    std::mt19937 random(4);
    for (char& c : garbage)
        c = char(random());
    QTest::newRow("IDAT that is not deflate data")
        << pngSignature() + pngIhdr(16, 16, 8, 0) + pngChunk("IDAT", garbage) + pngChunk("IEND", {})
        << int(UnknownImageFormat) << qint64(256) << smallWork << all;
    QTest::newRow("no IDAT") << pngSignature() + pngIhdr(16, 16, 8, 0) + pngChunk("IEND", {})
                             << int(UnknownImageFormat) << qint64(0) << smallWork << all;
    QTest::newRow("palette image without PLTE")
        << pngSignature() + pngIhdr(16, 16, 8, 3) + pngChunk("IDAT", zeroRows(16, 16))
            + pngChunk("IEND", {})
        << int(UnknownImageFormat) << qint64(0) << smallWork << all;
    // 900 bytes make 300 colours of 3 bytes, over the 256 a palette may have.
    QTest::newRow("PLTE of 300 entries")
        << pngSignature() + pngIhdr(16, 16, 8, 3) + pngChunk("PLTE", QByteArray(900, 'x'))
            + pngChunk("IDAT", zeroRows(16, 16)) + pngChunk("IEND", {})
        << int(UnknownImageFormat) << qint64(0) << smallWork << all;
    // One row as wide as kMaxPixels allows, at 16 bits RGBA: libpng's two row buffers are
    // over kMaxDecoderMemoryBytes, which our allocator refuses before the image is made.
    // The file is just long enough for its rows at deflate's highest ratio.
    const qint64 widest = std::min<qint64>(kMaxPixels, 0x7FFFFFFF);
    // A pixel takes 8 bytes, 4 channels of 2. The row is added only while the two limits make its
    // buffers too large; otherwise the expected status would not follow.
    if (2 * 8 * widest > kMaxDecoderMemoryBytes) {
        const qint64 rowBytes = 1 + 8 * widest;
        QTest::newRow("one row of kMaxPixels 16-bit pixels: row buffers over the budget")
            << pngSignature() + pngIhdr(std::uint32_t(widest), 1, 16, 6)
                + pngChunk("IDAT", QByteArray(rowBytes / 1032 + 1, 'x'))
            << int(OutOfMemory) << qint64(0) << qint64(kMaxDecoderMemoryBytes) << all;
    }
    // Rows whose filter byte is 7: no such filter.
    QTest::newRow("unknown row filter") << pngSignature() + pngIhdr(4, 2, 8, 0)
            + pngChunk("IDAT",
                zlibCompressed(QByteArray::fromHex("0700000000"
                                                   "0700000000")))
            + pngChunk("IEND", {}) << int(UnknownImageFormat)
                                        << qint64(8) << smallWork << all;
}

void tst_PngDecoder::hostileFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(int, status);
    QFETCH(qint64, maxPixels);
    QFETCH(qint64, maxDecoderBytes);
    QFETCH(qint64, maxBytesRead);

    resetWorkCounters();
    CapturedOutput silence;
    // The 1 x 1 image is a marker: a failed decode must leave the caller's image alone, which its
    // size shows afterwards.
    QImage image(1, 1, QImage::Format_RGB32);
    const Status decoded = decodePng(file, &image);
    // Compared before the status, so the decoder has to stay silent on failures as well.
    QCOMPARE(silence.printed(), QString());
    QCOMPARE(int(decoded), status);
    if (status != Ok)
        QCOMPARE(image.size(), QSize(1, 1));
    QVERIFY2(workCounters().pixelsAllocated <= maxPixels,
        qPrintable(QString::number(workCounters().pixelsAllocated)));
    QVERIFY2(workCounters().decoderBytesPeak <= maxDecoderBytes,
        qPrintable(QString::number(workCounters().decoderBytesPeak)));
    // The -1 rows skip this check, since they may read the whole file.
    if (maxBytesRead >= 0)
        QVERIFY2(workCounters().decoderBytesRead <= maxBytesRead,
            qPrintable(QString::number(workCounters().decoderBytesRead)));
}

// 16 x 16 grey rows inflate to 16 * 17 = 272 bytes, which warrant 110 % of them (299), 64
// bytes a row (1024) and 64 KiB besides: 66859 bytes of image data. Exactly that much is
// read; a byte more is refused before libpng inflates it.
void tst_PngDecoder::compressedDataBoundedAtItsEdge_data()
{
    QTest::addColumn<qsizetype>("idatBytes");
    QTest::addColumn<int>("status");
    QTest::newRow("66859 bytes: what the rows warrant") << qsizetype(66859) << int(Ok);
    QTest::newRow("66860 bytes: one over") << qsizetype(66860) << int(OutOfMemory);
}

void tst_PngDecoder::compressedDataBoundedAtItsEdge()
{
    QFETCH(qsizetype, idatBytes);
    QFETCH(int, status);
    const QByteArray stream = zlibOfLength(idatBytes, QByteArray(16 * 17, '\0'));
    QCOMPARE(stream.size(), idatBytes);
    const QByteArray file
        = pngSignature() + pngIhdr(16, 16, 8, 0) + pngChunk("IDAT", stream) + pngChunk("IEND", {});
    CapturedOutput silence;
    QImage image;
    LoadReport report;
    QCOMPARE(int(decodePng(file, &image, &report)), status);
    QCOMPARE(silence.printed(), QString());
    if (status == Ok) {
        QCOMPARE(image.size(), QSize(16, 16));
        QCOMPARE(image.pixel(15, 15), qRgb(0, 0, 0));
        QCOMPARE(report.outcome, LoadReport::Outcome::None);
    } else {
        QCOMPARE(report.outcome, LoadReport::Outcome::OverLimit);
        QCOMPARE(report.what, QStringLiteral("PNG compressed image data"));
        QCOMPARE(report.figure, 66860);
        QCOMPARE(report.limit, 66859);
    }
}

// No application object is created. The moc output is included below because the Q_OBJECT class is
// defined in this source file, not in a header.
QTEST_APPLESS_MAIN(tst_PngDecoder)
#include "tst_pngdecoder.moc"
