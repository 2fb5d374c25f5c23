// SPDX-License-Identifier: MIT
#include "CapturedOutput.h"
#include "GifWriter.h"
#include "imaging/ImageLimits.h"
#include "imaging/WorkCounters.h"
#include "imaging/codecs/GifDecoder.h"

#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <unistd.h>

using namespace Imaging;

// Tests the GIF decoder on files built in memory, checking the work and memory a decode takes as
// well as its pixels and status. Data slots build files from pictures or raw records and state the
// expected results; the matching check slots pass them through decodeQuietly, which gathers
// everything observable about one decode. Expected pixels come from gifExpectedPixels and are
// compared by firstDifference. The work counters outlive a single call, so they are reset before
// each measured one. The last slot calls decodeGif directly, because it needs an image that is
// filled beforehand.
Q_DECLARE_METATYPE(GifPicture)

namespace {

// One decode with everything it could print caught: Qt's messages, and whatever reaches
// standard error by any route.
struct Decoded
{
    Status status = Status(-1); // until the decoder says
    QImage image;
    GifDecodeWork work;
    qint64 pixelsAllocated = 0;
    QString printed;
};

// The capture starts before the decoder runs, and the counters are reset right before it, so that
// printed text and allocated pixels belong to this decode alone. The allocation count is copied
// out at once, before a later decode resets it.
Decoded decodeQuietly(const QByteArray& file)
{
    Decoded decoded;
    CapturedOutput output;
    resetWorkCounters();
    decoded.status = decodeGif(file, &decoded.image, &decoded.work);
    decoded.pixelsAllocated = workCounters().pixelsAllocated;
    decoded.printed = output.printed();
    return decoded;
}

// The first pixel that differs, as "x,y: #aarrggbb, expected #aarrggbb", or "" when none.
QString firstDifference(const QImage& image, const QList<QRgb>& expected)
{
    // The loops follow the image's own size, so a null image yields "" as if it matched. Callers
    // therefore check the status first. `expected` holds the rows from top to bottom and needs an
    // entry for each pixel of the image.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb got = image.pixel(x, y);
            const QRgb want = expected.at(qsizetype(y) * image.width() + x);
            if (got != want) {
                return QStringLiteral("%1,%2: #%3, expected #%4")
                    .arg(x)
                    .arg(y)
                    .arg(got, 8, 16, QChar(u'0'))
                    .arg(want, 8, 16, QChar(u'0'));
            }
        }
    }
    return {};
}

// Blue falls by one with each index, so no two of up to 256 colours are equal and a wrong index
// shows as a wrong colour. None is black either: blue reaches 0 only at index 255, where red is
// 203. Opaque black in a result thus cannot come from the table.
QList<QRgb> ramp(int count)
{
    QList<QRgb> colors;
    for (int i = 0; i < count; ++i)
        colors.append(qRgb((i * 53) & 0xFF, (i * 101 + 7) & 0xFF, 255 - i));
    return colors;
}

// Fixed-seed indices below `count`, so that every pixel of a fixture is checked.
QByteArray noise(int pixels, int count, std::uint32_t seed = 1)
{
    QByteArray indices(pixels, 0);
    for (int i = 0; i < pixels; ++i) {
        // The unsigned product wraps modulo 2^32, as this kind of generator expects. The index is
        // taken from bit 16 upward because the low bits of such a sequence repeat after very short
        // periods.
        seed = seed * 1103515245u + 12345u;
        indices[i] = char((seed >> 16) % std::uint32_t(count));
    }
    return indices;
}

// `colors` bounds the indices and not the table. Passing 2 with a 4-colour table leaves entries 2
// and 3 unused, while 5 with a 2-colour table yields indices that have no colour. The seed depends
// only on frame width and `colors`, so a fixture is the same on each run.
GifPicture picture(QSize screen, QList<QRgb> global, QRect frame, QList<QRgb> local, int colors)
{
    GifPicture p;
    p.screen = screen;
    p.globalColors = global;
    p.frame = frame;
    p.localColors = local;
    p.indices = noise(frame.width() * frame.height(), colors, quint32(frame.width() * 31 + colors));
    return p;
}

// Codes of `width` bits packed from the low bit up into sub-blocks of `blockSize` bytes,
// with no block terminator.
QByteArray codeBlocks(const QList<int>& codes, int width, int blockSize = 255)
{
    QByteArray packed;
    std::uint32_t bits = 0;
    int count = 0;
    for (int code : codes) {
        // At most 7 bits are left over from the previous code, so `bits` has room for the 12-bit
        // codes GIF allows. A code must fit in `width` bits, or its upper bits would mix with the
        // next one. Example: 256, 1, 257 at 9 bits become the bytes 00 03 04 04.
        bits |= std::uint32_t(code) << count;
        for (count += width; count >= 8; count -= 8) {
            packed.append(char(bits & 0xFF));
            bits >>= 8;
        }
    }
    // Codes rarely end on a byte boundary: the three above take 27 bits, so the last 3 go out in a
    // fourth byte filled up with zeros.
    if (count > 0)
        packed.append(char(bits & 0xFF));
    QByteArray blocks;
    // The length goes into a single byte and 0 would read as the terminator, so `blockSize` has to
    // be from 1 to 255. The last sub-block may be shorter than the others.
    for (qsizetype at = 0; at < packed.size(); at += blockSize) {
        const QByteArray block = packed.mid(at, blockSize);
        blocks.append(char(block.size())).append(block);
    }
    return blocks;
}

// 9 bits is the starting width for code size 8: 0 to 255 are literals, 256 is the clear code and
// 257 the end code. Callers must keep their sequences short enough between clear codes that the
// decoder's width does not grow.
QByteArray nineBitBlocks(const QList<int>& codes)
{
    return codeBlocks(codes, 9);
}

// Sub-blocks of one byte each: `count` of them, all zero.
QByteArray oneByteBlocks(int count)
{
    QByteArray blocks;
    blocks.reserve(qsizetype(count) * 2);
    for (int i = 0; i < count; ++i)
        blocks.append(char(1)).append(char(0));
    return blocks;
}

// A small ordinary file: 6 x 5, a 4-colour global table, literal data.
GifPicture small()
{
    return picture(QSize(6, 5), ramp(4), QRect(0, 0, 6, 5), {}, 4);
}

} // namespace

class tst_GifDecoder : public QObject
{
    Q_OBJECT

private slots:
    void decodesEveryVariant_data();
    void decodesEveryVariant();
    void truncatedFrameKeepsCompleteRows_data();
    void truncatedFrameKeepsCompleteRows();
    void hostileFiles_data();
    void hostileFiles();
    void frameDataIsBoundedByItsPixels_data();
    void frameDataIsBoundedByItsPixels();
    void clearCodesAreBoundedPerPixel_data();
    void clearCodesAreBoundedPerPixel();
    void onlyTheFirstFrameIsRead();
    void failureLeavesTheImageUntouched();
};

void tst_GifDecoder::decodesEveryVariant_data()
{
    QTest::addColumn<GifPicture>("picture");
    QTest::addColumn<bool>("byHand"); // written byte by byte rather than by giflib's encoder
    QTest::addColumn<int>("format");
    // RGB32 is expected where the frame covers the whole screen and no transparent index is
    // declared. An index declared but unused, or a screen pixel outside the frame, is enough for
    // ARGB32.
    const int rgb = QImage::Format_RGB32;
    const int argb = QImage::Format_ARGB32;
    const QSize screen(13, 11);
    const QRect whole(QPoint(0, 0), screen);

    for (int count : { 2, 4, 8, 16, 32, 64, 128, 256 }) {
        QTest::addRow("%d-colour global table", count)
            << picture(screen, ramp(count), whole, {}, count) << false << rgb;
    }
    QTest::newRow("local table over global")
        << picture(screen, ramp(2), whole, ramp(16), 16) << false << rgb;
    QTest::newRow("local table only") << picture(screen, {}, whole, ramp(8), 8) << false << rgb;
    // Interlaced rows are stored in four passes. With 11 rows the order is 0, 8, then 4, then 2,
    // 6, 10, then the odd rows. The 17-row picture ends one past a multiple of 8, so its first
    // pass has a third row, 16.
    GifPicture interlaced = picture(screen, ramp(16), whole, {}, 16);
    interlaced.interlaced = true;
    QTest::newRow("interlaced, 11 rows") << interlaced << false << rgb;
    GifPicture tall = picture(QSize(3, 17), ramp(4), QRect(0, 0, 3, 17), {}, 4);
    tall.interlaced = true;
    QTest::newRow("interlaced, 17 rows") << tall << false << rgb;
    GifPicture transparent = picture(screen, ramp(4), whole, {}, 4);
    transparent.transparentIndex = 2;
    QTest::newRow("transparent index") << transparent << false << argb;
    GifPicture unused = picture(screen, ramp(4), whole, {}, 2);
    unused.transparentIndex = 3;
    QTest::newRow("transparent index no pixel uses") << unused << false << argb;
    QTest::newRow("frame smaller than the screen")
        << picture(screen, ramp(16), QRect(3, 2, 6, 4), {}, 16) << false << argb;
    GifPicture old = picture(screen, ramp(4), whole, {}, 4);
    old.gif89 = false;
    QTest::newRow("GIF87a") << old << false << rgb;

    QTest::newRow("by hand: no colour table at all is opaque black")
        << picture(QSize(5, 3), {}, QRect(0, 0, 5, 3), {}, 256) << true << rgb;
    // Indices run from 0 to 4 but the table has only entries 0 and 1, so 2, 3 and 4 must come out
    // opaque black.
    QTest::newRow("by hand: indices past a 2-entry table are opaque black")
        << picture(QSize(8, 4), ramp(2), QRect(0, 0, 8, 4), {}, 5) << true << rgb;
    // Only columns 2 to 5 and rows 3 and 4 of the screen are covered, 4 x 2 of the frame's 9 x 7
    // pixels. The uncovered rest of the screen calls for ARGB32.
    QTest::newRow("by hand: frame reaching past the right and bottom edges")
        << picture(QSize(6, 5), ramp(16), QRect(2, 3, 9, 7), {}, 16) << true << argb;
    // The frame starts at row 2 of a 5-row screen, so only its rows 0, 1 and 2 are visible. Row 1
    // is stored eighth, after 0, 8, 4, 12, 2, 6 and 10: decoding cannot simply stop after the
    // first three stored rows.
    GifPicture clipped = picture(QSize(6, 5), ramp(16), QRect(1, 2, 4, 13), {}, 16);
    clipped.interlaced = true;
    QTest::newRow("by hand: interlaced frame cut off at the bottom") << clipped << true << argb;
    GifPicture largerFrame = picture(QSize(4, 4), ramp(4), QRect(0, 0, 6, 6), {}, 4);
    QTest::newRow("by hand: frame larger than the screen covers it") << largerFrame << true << rgb;
    // Index 6 has no entry in the 2-colour table, yet it occurs among the indices 0 to 7 and still
    // counts as transparent, hence ARGB32.
    GifPicture pastTable = picture(QSize(5, 5), ramp(2), QRect(0, 0, 5, 5), {}, 8);
    pastTable.transparentIndex = 6;
    QTest::newRow("by hand: transparent index past the table") << pastTable << true << argb;
}

void tst_GifDecoder::decodesEveryVariant()
{
    QFETCH(GifPicture, picture);
    QFETCH(bool, byHand);
    QFETCH(int, format);
    const QByteArray file = byHand ? writeGifByHand(picture) : writeGif(picture);

    const Decoded decoded = decodeQuietly(file);
    QCOMPARE(decoded.status, Ok);
    QCOMPARE(decoded.printed, QString());
    QCOMPARE(decoded.image.size(), picture.screen);
    QCOMPARE(int(decoded.image.format()), format);
    QCOMPARE(firstDifference(decoded.image, gifExpectedPixels(picture)), QString());
    QCOMPARE(decoded.pixelsAllocated, qint64(picture.screen.width()) * picture.screen.height());

    GifHeader header;
    QCOMPARE(readGifHeader(file, file.size(), &header), Ok);
    QCOMPARE(header.size, picture.screen);
    QVERIFY(!header.truncated);
}

void tst_GifDecoder::truncatedFrameKeepsCompleteRows_data()
{
    QTest::addColumn<GifPicture>("picture");
    QTest::addColumn<int>("cut"); // bytes cut off the end
    QTest::addColumn<int>("status");
    // 40 x 30 of literal data: 9 bits a pixel, so about 45 bytes a row.
    GifPicture plain = picture(QSize(40, 30), ramp(16), QRect(0, 0, 40, 30), {}, 16);
    GifPicture interlaced = plain;
    interlaced.interlaced = true;
    const int file = int(writeGifByHand(plain).size());
    // Bytes before the image data: 13 for signature and screen descriptor, 48 for 16 colours of 3
    // bytes, 10 for the frame descriptor. What follows is the code size byte, the sub-blocks,
    // their terminator and the trailer. The cuts below are measured from these two sizes.
    const int header = 13 + 48 + 10;

    QTest::newRow("only the trailer missing") << plain << 1 << int(Ok);
    QTest::newRow("block terminator and trailer missing") << plain << 2 << int(Ok);
    QTest::newRow("interlaced, block terminator and trailer missing") << interlaced << 2 << int(Ok);
    // About 1360 bytes of data hold the 1200 pixels, so a third of them leaves roughly 450 bytes,
    // or some 10 of the 30 rows.
    QTest::newRow("cut at a third of the data") << plain << (file - header) * 2 / 3 << int(Ok);
    QTest::newRow("interlaced, cut at a third of the data")
        << interlaced << (file - header) * 2 / 3 << int(Ok);
    // The last pass holds the 15 odd rows. 200 bytes are between 4 and 5 rows, so the cut falls
    // inside that pass and the missing rows lie between complete ones.
    QTest::newRow("interlaced, cut in the last pass") << interlaced << 200 << int(Ok);
    // This leaves the code size byte and 19 more, less than the 45 or so that one row needs.
    // Without a single complete row the decode has to fail rather than return an empty picture.
    QTest::newRow("cut inside the first row")
        << plain << file - header - 20 << int(UnknownImageFormat);
    QTest::newRow("cut after the code size")
        << plain << file - header - 1 << int(UnknownImageFormat);
    // Adding 5 makes the cut reach back before the data, leaving 5 of the descriptor's 10 bytes.
    // The next row keeps 30 bytes in all: the first 13 and 17 of the table's 48.
    QTest::newRow("cut inside the descriptor")
        << plain << file - header + 5 << int(UnknownImageFormat);
    QTest::newRow("cut inside the global table") << plain << file - 30 << int(UnknownImageFormat);
    QTest::newRow("only the screen descriptor") << plain << file - 13 << int(UnknownImageFormat);
}

void tst_GifDecoder::truncatedFrameKeepsCompleteRows()
{
    QFETCH(GifPicture, picture);
    QFETCH(int, cut);
    QFETCH(int, status);
    const QByteArray whole = writeGifByHand(picture);
    const QByteArray file = whole.left(whole.size() - cut);
    const Decoded decoded = decodeQuietly(file);
    QCOMPARE(decoded.printed, QString());
    QCOMPARE(int(decoded.status), status);
    if (status != Ok) {
        QVERIFY(decoded.image.isNull());
        return;
    }
    QCOMPARE(decoded.image.size(), picture.screen);

    // Every row is either complete or transparent, and the complete ones are the first rows
    // in the order the file stores them.
    const QList<QRgb> expected = gifExpectedPixels(picture);
    const int width = picture.screen.width();
    QList<int> stored;
    for (int y = 0; y < picture.screen.height(); ++y)
        stored.append(y);
    // Interlacing a picture one pixel wide, whose pixel values are its row numbers, gives the
    // storage order itself: 0, 8, 16, 24, 4 and so on. Row numbers must stay below 128 to survive
    // the trip through a signed char; 30 rows do.
    if (picture.interlaced) {
        QByteArray rows;
        for (int y = 0; y < picture.screen.height(); ++y)
            rows.append(char(y));
        const QByteArray order = gifInterlaced(rows, QSize(1, picture.screen.height()));
        for (int i = 0; i < order.size(); ++i)
            stored[i] = order.at(i);
    }
    int complete = 0;
    bool gap = false;
    for (int y : stored) {
        bool same = true;
        bool clear = true;
        // The expected pixels are all opaque here, so a row cannot be both complete and clear. A
        // row that is neither was handed over half decoded.
        for (int x = 0; x < width; ++x) {
            const QRgb pixel = decoded.image.pixel(x, y);
            same = same && pixel == expected.at(y * width + x);
            clear = clear && pixel == 0;
        }
        QVERIFY2(same || clear, qPrintable(QStringLiteral("row %1 is partly decoded").arg(y)));
        // Once a row is missing in storage order, no later one may be complete. This catches rows
        // written to the wrong place as well as rows decoded past the cut.
        QVERIFY2(!(same && gap), qPrintable(QStringLiteral("row %1 after a missing row").arg(y)));
        gap = gap || !same;
        complete += same ? 1 : 0;
    }
    QCOMPARE(decoded.work.rowsDecoded, complete);
    // Cuts of 1 or 2 bytes remove only the trailer and the terminator, so each pixel still has its
    // code and the picture stays opaque. Deeper cuts leave transparent rows, which need an alpha
    // channel.
    if (cut <= 2) {
        QCOMPARE(complete, picture.screen.height());
        QCOMPARE(decoded.image.format(), QImage::Format_RGB32);
    } else {
        QVERIFY(complete >= 1);
        QVERIFY(complete < picture.screen.height());
        QCOMPARE(decoded.image.format(), QImage::Format_ARGB32);
    }
}

void tst_GifDecoder::hostileFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("pixels"); // pixelsAllocated by the decode
    QTest::addColumn<int>("rows"); // frame rows decompressed
    QTest::addColumn<int>("headerStatus");
    QTest::addColumn<int>("blocks"); // extension blocks walked before the frame
    // Keeps the row meaningful if the limit is changed: 256,000,000 pixels must stay above it. The
    // screen size is already refused when reading the header, unlike an oversized frame, which
    // only the decode refuses.
    static_assert(std::int64_t(16000) * 16000 > kMaxGifPixels,
        "the first rows need a 16000 x 16000 screen over the limit");

    const QByteArray tiny = gifFrameDescriptor(QRect(0, 0, 1, 1), {}, false)
        + gifLiteralData(QByteArray(1, 0)) + gifTrailer();
    const QByteArray bigScreen = gifScreen(QSize(16000, 16000), ramp(2)) + tiny;
    QTest::addRow("%d-byte file with a 16000 x 16000 screen", int(bigScreen.size()))
        << bigScreen << int(OutOfMemory) << qint64(0) << 0 << int(OutOfMemory) << 0;

    QTest::newRow("frame of 65535 x 65535 on a small screen")
        << gifScreen(QSize(10, 10), ramp(2))
            + gifFrameDescriptor(QRect(0, 0, 65535, 65535), {}, false)
            + gifLiteralData(QByteArray(100, 0)) + gifTrailer()
        << int(OutOfMemory) << qint64(0) << 0 << int(Ok) << 0;
    // The smallest height at which a frame 65535 wide exceeds the limit. With the limit below
    // 256,000,000 this is at most 3907, well within the 16 bits of a GIF height.
    const int overRows = int(kMaxGifPixels / 65535 + 1);
    QTest::newRow("frame one row over the limit")
        << gifScreen(QSize(10, 10), ramp(2))
            + gifFrameDescriptor(QRect(0, 0, 65535, qMin(overRows, 65535)), {}, false)
            + gifLiteralData(QByteArray(100, 0)) + gifTrailer()
        << int(OutOfMemory) << qint64(0) << 0 << int(Ok) << 0;

    // A frame within the limit but far taller than the one-row screen: the rows below it
    // are never decompressed.
    const int tallRows = int(qMin<qint64>(65535, kMaxGifPixels / 65535));
    QTest::newRow("frame 65535 wide and as tall as the limit allows, on a 1-row screen")
        << gifScreen(QSize(3, 1), ramp(2))
            + gifFrameDescriptor(QRect(0, 0, 65535, tallRows), {}, false)
            + gifLiteralData(QByteArray(65535 * 2, 1)) + gifTrailer()
        << int(Ok) << qint64(3) << 1 << int(Ok) << 0;
    // No part of the frame meets the screen, yet the file is valid: the 4 x 4 image is allocated
    // and no frame row is decompressed.
    QTest::newRow("frame at 60000, 60000 on a 4 x 4 screen")
        << gifScreen(QSize(4, 4), ramp(2))
            + gifFrameDescriptor(QRect(60000, 60000, 100, 100), {}, false)
            + gifLiteralData(QByteArray(10000, 1)) + gifTrailer()
        << int(Ok) << qint64(16) << 0 << int(Ok) << 0;
    QTest::newRow("frame 0 x 0") << gifScreen(QSize(4, 4), ramp(2))
            + gifFrameDescriptor(QRect(0, 0, 0, 0), {}, false) + gifLiteralData({}) + gifTrailer()
                                 << int(Ok) << qint64(16) << 0 << int(Ok) << 0;

    QByteArray extensions = gifScreen(QSize(4, 4), ramp(2));
    for (int i = 0; i < 5000; ++i)
        extensions += QByteArray::fromHex("21fe0378797a00"); // a comment "xyz"
    for (int i = 0; i < 5000; ++i)
        extensions
            += QByteArray::fromHex("21ff0b") + "NETSCAPE2.0" + QByteArray::fromHex("0301000000");
    extensions += gifFrameDescriptor(QRect(0, 0, 4, 4), {}, false)
        + gifLiteralData(QByteArray(16, 1)) + gifTrailer();
    // The count is of sub-blocks: 1 for each comment, and 2 for each application extension, its
    // 11-byte name and its 3 bytes of data. That makes 15000, still within the limit.
    QTest::newRow("10000 extensions before the frame")
        << extensions << int(Ok) << qint64(16) << 4 << int(Ok) << 5000 + 5000 * 2;
    QByteArray subBlocks = gifScreen(QSize(4, 4), ramp(2)) + QByteArray::fromHex("21fe");
    for (int i = 0; i < 200000; ++i)
        subBlocks += QByteArray::fromHex("0141");
    QTest::newRow("a comment of 200000 sub-blocks that never ends")
        << subBlocks << int(OutOfMemory) << qint64(0) << 0 << int(Ok) << kMaxGifExtensionBlocks + 1;
    // Records that are nothing but their own overhead, far more of them than metadata
    // needs: the walk stops one past the limit, long before the frame.
    static_assert(kMaxGifExtensionBlocks < 100000);
    QByteArray emptyExtensions = gifScreen(QSize(4, 4), ramp(2));
    for (int i = 0; i < 100000; ++i)
        emptyExtensions += QByteArray::fromHex("21fe00"); // an empty comment
    emptyExtensions += tiny;
    QTest::newRow("100000 empty extensions before the frame")
        << emptyExtensions << int(OutOfMemory) << qint64(0) << 0 << int(Ok)
        << kMaxGifExtensionBlocks + 1;
    // The comment is properly terminated and a valid frame follows, so only the limit on blocks
    // can make this decode fail.
    QByteArray oneByteComment = gifScreen(QSize(4, 4), ramp(2)) + QByteArray::fromHex("21fe")
        + oneByteBlocks(100000) + QByteArray(1, 0) + tiny;
    QTest::newRow("a comment of 100000 one-byte sub-blocks before the frame")
        << oneByteComment << int(OutOfMemory) << qint64(0) << 0 << int(Ok)
        << kMaxGifExtensionBlocks + 1;

    // Clear codes (256 at 9 bits) forever: no pixel is ever produced, and the data runs
    // to the end of the file.
    const QByteArray frame64 = gifScreen(QSize(64, 64), ramp(2))
        + gifFrameDescriptor(QRect(0, 0, 64, 64), {}, false) + QByteArray(1, 8);
    // 1,000,000 bytes of 8 bits make 888,888 codes of 9 bits. The image is allocated before the
    // data turns out to hold no pixel, so 64 x 64 is counted although the result stays null.
    QList<int> clears(1000000 * 8 / 9, 256);
    QTest::newRow("1 MB of clear codes that never end")
        << frame64 + nineBitBlocks(clears) << int(UnknownImageFormat) << qint64(64 * 64) << 0
        << int(Ok) << 0;
    // One clear code and 64 literals fill exactly the first row. The table grows only to 321
    // entries, below 512, so the codes stay 9 bits wide.
    QList<int> firstRow(1, 256);
    for (int x = 0; x < 64; ++x)
        firstRow.append(x % 2);
    QTest::newRow("first row, then 1 MB of clear codes that never end")
        << frame64 + nineBitBlocks(firstRow + clears) << int(Ok) << qint64(64 * 64) << 1 << int(Ok)
        << 0;

    QTest::newRow("only the header")
        << gifScreen(QSize(4, 4), {}) << int(UnknownImageFormat) << qint64(0) << 0 << int(Ok) << 0;
    QTest::newRow("header and trailer, no frame")
        << gifScreen(QSize(4, 4), ramp(2)) + gifTrailer() << int(UnknownImageFormat) << qint64(0)
        << 0 << int(Ok) << 0;
    QTest::newRow("zero-size screen")
        << gifScreen(QSize(0, 0), ramp(2)) + tiny << int(UnknownImageFormat) << qint64(0) << 0
        << int(UnknownImageFormat) << 0;
    // GIF codes have at most 12 bits, and code size 12 would start at 13. It is refused before the
    // image is allocated, whereas the bad code in the last row is met only afterwards, with 16
    // pixels counted.
    QTest::newRow("code size 12") << gifScreen(QSize(4, 4), ramp(2))
            + gifFrameDescriptor(QRect(0, 0, 4, 4), {}, false) + QByteArray::fromHex("0c02000000")
            + gifTrailer() << int(UnknownImageFormat)
                                  << qint64(0) << 0 << int(Ok) << 0;
    QTest::newRow("a stray byte where a record should start")
        << gifScreen(QSize(4, 4), ramp(2)) + QByteArray(1, 0x55) + tiny << int(UnknownImageFormat)
        << qint64(0) << 0 << int(Ok) << 0;
    // Code size 8, then the three bytes ff 01 ff. The first 9 bits are all ones, code 511, while
    // right after the start only codes up to 257 exist.
    QTest::newRow("code past the table from the start")
        << gifScreen(QSize(4, 4), ramp(2)) + gifFrameDescriptor(QRect(0, 0, 4, 4), {}, false)
            + QByteArray::fromHex("0803ff01ff00") + gifTrailer()
        << int(UnknownImageFormat) << qint64(16) << 0 << int(Ok) << 0;
}

void tst_GifDecoder::hostileFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(int, status);
    QFETCH(qint64, pixels);
    QFETCH(int, rows);
    QFETCH(int, headerStatus);
    QFETCH(int, blocks);

    GifHeader header;
    resetWorkCounters();
    QCOMPARE(int(readGifHeader(file, file.size(), &header)), headerStatus);
    QCOMPARE(workCounters().pixelsAllocated, qint64(0));

    const Decoded decoded = decodeQuietly(file);
    QCOMPARE(decoded.printed, QString());
    QCOMPARE(int(decoded.status), status);
    QCOMPARE(decoded.image.isNull(), status != Ok);
    QCOMPARE(decoded.pixelsAllocated, pixels);
    QCOMPARE(decoded.work.rowsDecoded, rows);
    QCOMPARE(decoded.work.extensionBlocks, blocks);
    QVERIFY(decoded.work.bytesRead <= file.size());
}

// The frame's data is read only as far as its pixels warrant: clear codes and sub-blocks
// beyond what an encoder writes for them end the data there, the rows before it kept.
void tst_GifDecoder::frameDataIsBoundedByItsPixels_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("rows"); // frame rows decompressed
    QTest::addColumn<int>("clearCodes"); // clear codes walked
    QTest::addColumn<int>("subBlocks"); // sub-blocks of the data walked
    QTest::addColumn<qint64>("maxBytesRead"); // of the file, by giflib

    const QByteArray screen = gifScreen(QSize(1, 1), ramp(2));
    const QByteArray oneByOne = screen + gifFrameDescriptor(QRect(0, 0, 1, 1), {}, false);
    // The 1 is the frame's single pixel. The division comes before the sum, so that pixel adds
    // nothing unless one pixel alone earns a clear code, and the limit is then just the free
    // allowance.
    const int maxClears = int(kGifFreeClearCodes + 1 / kGifPixelsPerClearCode);

    // giflib clears its whole table at each clear code: 1 MB of them cost a second.
    const QList<int> nineBitClears(1000000 * 8 / 9, 256);
    // The walk stops at the first clear code over the limit, hence one more than maxClears. The
    // codes before it take maxClears * 9 / 8 bytes; dividing by 255 gives the full sub-blocks, and
    // 1 adds the one in progress.
    QTest::newRow("1 x 1, 1 MB of 9-bit clear codes")
        << oneByOne + QByteArray(1, 8) + codeBlocks(nineBitClears, 9) << int(UnknownImageFormat)
        << 0 << maxClears + 1 << maxClears * 9 / 8 / 255 + 1 << qint64(8 * 1024);
    // Code size 1: clear code 2, two bits a code, four clear codes a byte.
    const QList<int> twoBitClears(4000000, 2);
    QTest::newRow("1 x 1, 1 MB of 2-bit clear codes")
        << oneByOne + QByteArray(1, 1) + codeBlocks(twoBitClears, 2) << int(UnknownImageFormat) << 0
        << maxClears + 1 << maxClears * 2 / 8 / 255 + 1 << qint64(4 * 1024);
    // Each sub-block holds four 2-bit codes here, so the code over the limit lies in sub-block
    // maxClears / 4 + 1.
    QTest::newRow("1 x 1, 1 MB of clear codes in 1-byte sub-blocks")
        << oneByOne + QByteArray(1, 1) + codeBlocks(twoBitClears, 2, 1) << int(UnknownImageFormat)
        << 0 << maxClears + 1 << maxClears / 4 + 1 << qint64(4 * 1024);

    // The pixel, then a flood of 1-byte sub-blocks up to the file's end: giflib would step
    // through each after the last pixel, looking for the terminator.
    const int maxBlocks = int(kGifFreeSubBlocks + 1 / kGifPixelsPerSubBlock);
    // Running into the sub-block limit is no failure once the pixel is there: the status is Ok and
    // the count stops at maxBlocks itself, not one past it.
    QTest::newRow("1 x 1, the pixel, then 500000 one-byte sub-blocks")
        << oneByOne + QByteArray(1, 8) + codeBlocks({ 256, 1, 257 }, 9) + oneByteBlocks(500000)
        << int(Ok) << 1 << 1 << maxBlocks << qint64(12 * 1024);
    // The same without an end code: every pixel has its code, so the walk goes on only to
    // step over sub-blocks.
    QTest::newRow("1 x 1, the pixel without an end code, then 500000 one-byte sub-blocks")
        << oneByOne + QByteArray(1, 8) + codeBlocks({ 256, 1 }, 9) + oneByteBlocks(500000)
        << int(Ok) << 1 << 1 << maxBlocks << qint64(12 * 1024);

    // The pixel, then full sub-blocks to the end of the file: the data of a 1 x 1 frame may
    // take 14337 bytes at the most, which hold the first sub-block of 5 and 55 more.
    static_assert(
        (1 + kGifFreeClearCodes) * 12 / 8 + kGifFreeSubBlocks + kGifFreeDataBytes == 14337);
    // 255,000 zero codes of 8 bits are simply 1000 full sub-blocks of zeros. Each takes 256 bytes
    // with its length: 5 + 55 * 256 = 14085 fits in 14337, while one more would reach 14341.
    QTest::newRow("1 x 1, the pixel, then 1000 full sub-blocks")
        << oneByOne + QByteArray(1, 8) + codeBlocks({ 256, 1, 257 }, 9)
            + codeBlocks(QList<int>(1000 * 255, 0), 8)
        << int(Ok) << 1 << 1 << 56 << qint64(16 * 1024);

    // Literal data, a clear code every 200 pixels, is what the plainest encoders write.
    const QSize literal(256, 300);
    // 76800 pixels need 384 clear codes, and with the end code that is the 385 added to the
    // pixels. 77185 codes of 9 bits take 86833 bytes, or 341 sub-blocks. Such plain data must pass
    // whole.
    QTest::newRow("literal data, a clear code every 200 pixels")
        << gifScreen(literal, ramp(2)) + gifFrameDescriptor(QRect(QPoint(), literal), {}, false)
            + gifLiteralData(noise(literal.width() * literal.height(), 2)) + gifTrailer()
        << int(Ok) << literal.height() << literal.width() * literal.height() / 200
        << (literal.width() * literal.height() + 385) * 9 / 8 / 255 + 1 << qint64(100 * 1024);
    // Data in sub-blocks of 1 byte, each holding less than a code: 64 x 64 pixels are
    // allowed 4352 sub-blocks, which hold 3868 9-bit codes, 20 clear codes and 3848 pixels
    // of them (a clear code every 200 pixels): 60 whole rows.
    static_assert(kGifFreeSubBlocks + 64 * 64 / kGifPixelsPerSubBlock == 4352);
    QList<int> literalCodes;
    // In full this is 4096 pixels, 21 clear codes and an end code, 4118 codes in 4633 one-byte
    // sub-blocks. The allowance of 4352 therefore ends the data early. A clear code every 200
    // pixels also keeps the width at 9 bits.
    for (int i = 0; i < 64 * 64; ++i) {
        if (i % 200 == 0)
            literalCodes << 256;
        literalCodes << i % 2;
    }
    literalCodes << 257;
    QTest::newRow("64 x 64, literal data in 1-byte sub-blocks")
        << gifScreen(QSize(64, 64), ramp(2)) + gifFrameDescriptor(QRect(0, 0, 64, 64), {}, false)
            + QByteArray(1, 8) + codeBlocks(literalCodes, 9, 1) + QByteArray(1, 0) + gifTrailer()
        << int(Ok) << 60 << 20 << 4352 << qint64(12 * 1024);
}

void tst_GifDecoder::frameDataIsBoundedByItsPixels()
{
    QFETCH(QByteArray, file);
    QFETCH(int, status);
    QFETCH(int, rows);
    QFETCH(int, clearCodes);
    QFETCH(int, subBlocks);
    QFETCH(qint64, maxBytesRead);

    const Decoded decoded = decodeQuietly(file);
    QCOMPARE(decoded.printed, QString());
    QCOMPARE(int(decoded.status), status);
    QCOMPARE(decoded.work.rowsDecoded, rows);
    QCOMPARE(decoded.work.clearCodes, clearCodes);
    QCOMPARE(decoded.work.dataSubBlocks, subBlocks);
    // The bounds are fixed sizes of a few kilobytes in files of up to some megabytes, so reading
    // to the end of the file would fail here without any timing.
    QVERIFY2(decoded.work.bytesRead <= maxBytesRead,
        qPrintable(
            QStringLiteral("%1 of %2 bytes read").arg(decoded.work.bytesRead).arg(file.size())));
}

// A frame of 512 x 256 may have 4096 clear codes and one for each 128 of its 131072
// pixels besides: 5120. Its literal data has one every 200 pixels (656); the rest come
// first, all at once. At 5120 the whole frame is read; one more, and the data ends at the
// sub-block of the last, the rows before it kept.
void tst_GifDecoder::clearCodesAreBoundedPerPixel_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("clearCodes");

    const QSize frame(512, 256);
    const QByteArray indices = noise(frame.width() * frame.height(), 2);
    auto withClears = [&](int first) {
        QList<int> codes(first, 256);
        for (int i = 0; i < indices.size(); ++i) {
            if (i % 200 == 0)
                codes << 256;
            codes << int(indices.at(i));
        }
        codes << 257;
        return gifScreen(frame, ramp(2)) + gifFrameDescriptor(QRect(QPoint(), frame), {}, false)
            + QByteArray(1, 8) + codeBlocks(codes, 9) + QByteArray(1, 0) + gifTrailer();
    };
    QTest::newRow("512 x 256, 5120 clear codes") << withClears(5120 - 656) << 256 << 5120;
    // The last clear code is at pixel 131000, in a sub-block that starts at most 227 codes
    // before it: 255 whole rows are read.
    QTest::newRow("512 x 256, 5121 clear codes") << withClears(5121 - 656) << 255 << 5121;
}

void tst_GifDecoder::clearCodesAreBoundedPerPixel()
{
    QFETCH(QByteArray, file);
    QFETCH(int, rows);
    QFETCH(int, clearCodes);
    const Decoded decoded = decodeQuietly(file);
    QCOMPARE(decoded.printed, QString());
    QCOMPARE(decoded.status, Ok);
    QCOMPARE(decoded.work.clearCodes, clearCodes);
    QCOMPARE(decoded.work.rowsDecoded, rows);
}

void tst_GifDecoder::onlyTheFirstFrameIsRead()
{
    // The first frame, then 3000 more, each larger than the screen, then bytes that are no
    // GIF at all: none of it is read.
    const GifPicture first = small();
    QByteArray file = writeGifByHand(first);
    file.chop(1); // the trailer
    // Taken after the trailer is removed, so the next frame's records start exactly here and
    // reading even one byte of them breaks the check below.
    const qint64 firstEnds = file.size();
    for (int i = 0; i < 3000; ++i) {
        // These frames vary in position and interlacing, and at 20 x 20 each would cover far more
        // than the 6 x 5 screen. Decoding one would show in the pixels, the row count or the bytes
        // read.
        file += gifControlExtension(1) + gifFrameDescriptor(QRect(i % 7, 0, 20, 20), ramp(2), i % 2)
            + gifLiteralData(noise(400, 2, i));
    }
    file += QByteArray(1000, 'x');

    const Decoded decoded = decodeQuietly(file);
    QCOMPARE(decoded.status, Ok);
    QCOMPARE(decoded.printed, QString());
    QCOMPARE(firstDifference(decoded.image, gifExpectedPixels(first)), QString());
    QCOMPARE(decoded.pixelsAllocated, qint64(6 * 5));
    QCOMPARE(decoded.work.rowsDecoded, 5);
    QVERIFY2(decoded.work.bytesRead <= firstEnds,
        qPrintable(QStringLiteral("%1 of %2 bytes read, the first frame ends at %3")
                       .arg(decoded.work.bytesRead)
                       .arg(file.size())
                       .arg(firstEnds)));
}

void tst_GifDecoder::failureLeavesTheImageUntouched()
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(0xFF123456);
    // 35 bytes go to the screen, 4 colours and the descriptor. The remaining 5 are the code size,
    // a length and 24 bits of data, at most two codes, while a row has six pixels. The failure
    // thus comes in the middle of the frame's data.
    const QByteArray broken = writeGifByHand(small()).left(40);
    QCOMPARE(decodeGif(broken, &image), UnknownImageFormat);
    QCOMPARE(image.size(), QSize(3, 2));
    QCOMPARE(image.pixel(2, 1), QRgb(0xFF123456));
    // The second way to fail is the size limit, met before any data. The checks on the fill colour
    // after it show that the caller's image survives that path too.
    QCOMPARE(decodeGif(gifScreen(QSize(16000, 16000), ramp(2)), &image), OutOfMemory);
    QCOMPARE(image.pixel(0, 0), QRgb(0xFF123456));
    QCOMPARE(decodeGif(QByteArray("GIF89a"), &image), UnknownImageFormat);
    QCOMPARE(decodeGif(QByteArray(), &image), UnknownImageFormat);
    QCOMPARE(image.pixel(0, 0), QRgb(0xFF123456));
}

QTEST_GUILESS_MAIN(tst_GifDecoder)
#include "tst_gifdecoder.moc"
