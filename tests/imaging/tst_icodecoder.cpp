// SPDX-License-Identifier: MIT
#include "BmpWriter.h"
#include "CapturedOutput.h"
#include "IcoWriter.h"
#include "PngWriter.h"
#include "imaging/ImageLimits.h"
#include "imaging/WorkCounters.h"
#include "imaging/codecs/IcoDecoder.h"

#include <QBuffer>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <random>
#include <unistd.h>

using namespace Imaging;

namespace {

// What the art shows: its colours opaque, and 't' transparent (green, alpha 0) unless
// nothing in the file marks it.
QImage artImage(const QStringList& art, bool tIsTransparent = true)
{
    // The width comes from the first row alone, so the art must not be empty and its rows must be
    // equally long.
    QImage image(int(art.first().size()), int(art.size()), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y,
                art[y][x] == u't' ? (tIsTransparent ? 0x0000FF00u : 0xFF00FF00u)
                                  : artColor(art[y][x]));
    return image;
}

// The fixed seed gives the same picture in each run. All 32 bits of a pixel are random, alpha
// included, so a decoder that drops or premultiplies alpha shows up as a difference.
QImage noise(QSize size, std::uint32_t seed)
{
    QImage image(size, QImage::Format_ARGB32);
    std::mt19937 random(seed);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, random());
    return image;
}

QByteArray qtPng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A fixture that cannot be written ends the run here, so that it is not mistaken for a decoder
    // failure.
    if (!image.save(&buffer, "PNG"))
        qFatal("Qt could not write a PNG fixture");
    return bytes;
}

// The first pixel that differs, as "x,y decoded expected".
QString firstDifference(const QImage& got, const QImage& want)
{
    // Sizes are compared first because the loop below reads both images at the same coordinates.
    if (got.size() != want.size())
        return QString("size %1x%2").arg(got.width()).arg(got.height());
    // The whole ARGB value counts: a transparent pixel must also keep its colour, 0x0000FF00 for
    // 't'.
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if (got.pixel(x, y) != want.pixel(x, y))
                return QString("%1,%2 %3 %4")
                    .arg(x)
                    .arg(y)
                    .arg(got.pixel(x, y), 8, 16, QChar('0'))
                    .arg(want.pixel(x, y), 8, 16, QChar('0'));
    return {};
}

// 8 x 5 with nine different characters, so it needs at least 4 bits a pixel. Its first and last
// rows differ, which lets a vertically flipped copy be told apart.
const QStringList kArt { "..##tt.r", ".rgbt.#.", "ycw#...b", "tt..#rgw", "#.t.y..c" };
const QStringList kTwoColours { "..##..#.", ".#..#..#", "##..##..", "..##...#", "#......." };

} // namespace

// Qt Test calls each _data slot first, then runs the slot of the same name once for each row it
// added.
class tst_IcoDecoder : public QObject
{
    Q_OBJECT

private slots:
    void validIcons_data();
    void validIcons();
    void hostileFiles_data();
    void hostileFiles();
};

void tst_IcoDecoder::validIcons_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QImage>("expected");

    QTest::newRow("1-bit bitmap") << writeIco({ { icoBitmapImage(kTwoColours, { 1 }), 8, 5, 1 } })
                                  << artImage(kTwoColours);
    for (int bits : { 4, 8, 24 }) {
        const QByteArray name = QByteArray::number(bits) + "-bit bitmap with an AND mask";
        QTest::newRow(name.constData())
            << writeIco({ { icoBitmapImage(kArt, { bits }), 8, 5, bits } }) << artImage(kArt);
    }
    // With 9 palette entries of 4 bytes the rows start at byte 40 + 36 = 76 of the image, not at
    // 40 + 1024 = 1064 as with a full palette.
    QTest::newRow("8-bit bitmap with a 9-entry palette")
        << writeIco({ { icoBitmapImage(kArt, { 8, true, false, 9 }), 8, 5, 8 } }) << artImage(kArt);
    QTest::newRow("24-bit bitmap without an AND mask")
        << writeIco({ { icoBitmapImage(kArt, { 24, false }), 8, 5, 24 } }) << artImage(kArt, false);
    QTest::newRow("32-bit bitmap with alpha, no AND mask")
        << writeIco({ { icoBitmapImage(kArt, { 32, false }), 8, 5, 32 } }) << artImage(kArt);
    // The third flag writes alpha 0 for the whole image. Taken literally that would make
    // everything invisible, so such alpha counts as absent and the mask decides; in the next row
    // there is no mask either, and all pixels are opaque.
    QTest::newRow("32-bit bitmap with alpha all 0: the AND mask")
        << writeIco({ { icoBitmapImage(kArt, { 32, true, true }), 8, 5, 32 } }) << artImage(kArt);
    QTest::newRow("32-bit bitmap with alpha all 0 and no mask: opaque") << writeIco(
        { { icoBitmapImage(kArt, { 32, false, true }), 8, 5, 32 } }) << artImage(kArt, false);
    const QImage picture = noise(QSize(19, 13), 21);
    QTest::newRow("PNG written by Qt") << writeIco({ { qtPng(picture), 19, 13, 32 } }) << picture;

    // The directory's sizes lie; the images' own headers decide.
    const QStringList small { "#.", ".t" };
    // The real sizes are 2 x 2, 19 x 13 and 8 x 5, while the directory claims 256 x 256 (written
    // as 0), 1 x 1 and 255 x 255. Trusting the directory would pick the first or the last.
    QTest::newRow("largest image, whatever the directory says") << writeIco(
        { { icoBitmapImage(small, { 32 }), 0, 0, 32 }, { qtPng(picture), 1, 1, 1 },
            { icoBitmapImage(kArt, { 8 }), 255, 255, 32 } }) << picture;
    QStringList flipped = kArt;
    std::reverse(flipped.begin(), flipped.end());
    // The real depths are 8, 32 and 24, the directory's 32, 8 and 32. Only the second entry holds
    // the flipped art, so the expected image shows which one was chosen.
    QTest::newRow("same size: the deepest") << writeIco({ { icoBitmapImage(kArt, { 8 }), 8, 5, 32 },
        { icoBitmapImage(flipped, { 32, false }), 8, 5, 8 },
        { icoBitmapImage(kArt, { 24, false }), 8, 5, 32 } })
                                            << artImage(flipped);
    // The two differ only in the mask: 't' comes out transparent only if the first is taken.
    QTest::newRow("same size and depth: the first")
        << writeIco({ { icoBitmapImage(kArt, { 24 }), 8, 5, 24 },
               { icoBitmapImage(kArt, { 24, false }), 8, 5, 24 } })
        << artImage(kArt);

    // Cursors whose directory size is smaller than the bitmap are read to the bitmap's
    // end. 8 x 5 at 8 bits: the 40-byte header, 1024 bytes of palette, 5 rows of 8 bytes
    // to byte 1104 of the image, then 5 mask rows of 4 bytes to byte 1124.
    const QByteArray cursor = writeIco({ { icoBitmapImage(kArt, { 8 }), 8, 5, 8 } }, 2);
    QByteArray headerOnly = cursor;
    // Only the directory's size field changes; the palette, rows and mask stay in the file.
    putU32(&headerOnly, icoEntrySizeAt(0), 40);
    QTest::newRow("cursor whose size is its header's") << headerOnly << artImage(kArt);
    QByteArray withinMask = cursor;
    // 1114 is 10 bytes into the 20-byte mask, yet the mask must apply whole, since the file still
    // holds the rest of it.
    putU32(&withinMask, icoEntrySizeAt(0), 1114);
    QTest::newRow("cursor whose size ends within its mask") << withinMask << artImage(kArt);
    // Here the last 10 mask bytes are really gone. The incomplete mask is then dropped altogether:
    // 't' is expected opaque in every row, not just in those whose mask bytes are lost.
    QTest::newRow("cursor whose size is its header's, the file ending within the mask")
        << headerOnly.left(headerOnly.size() - 10) << artImage(kArt, false);
}

void tst_IcoDecoder::validIcons()
{
    QFETCH(QByteArray, file);
    QFETCH(QImage, expected);

    IcoHeader header;
    QCOMPARE(readIcoHeader(file, file.size(), &header), Ok);
    QCOMPARE(header.size, expected.size());
    // Reset after the header is read, so that the counts below belong to this decode alone.
    resetWorkCounters();
    CapturedOutput silence;
    QImage image;
    QCOMPARE(decodeIco(file, &image), Ok);
    QCOMPARE(silence.printed(), QString());
    QCOMPARE(image.format(), QImage::Format_ARGB32);
    QCOMPARE(firstDifference(image, expected), QString());
    // Exactly one image's worth of pixels, such as 19 x 13 = 247: the entries not chosen must not
    // cost any, nor may a scratch copy.
    QCOMPARE(workCounters().pixelsAllocated, qint64(expected.width()) * expected.height());
    // The header reaches as far as the decode reads: the file up to there is enough.
    QVERIFY(header.reach <= file.size());
    // left() returns the whole file when asked for more than there is, so without the check above
    // a reach that is too long would go unnoticed here.
    QImage fromReach;
    QCOMPARE(decodeIco(file.left(header.reach), header, &fromReach), Ok);
    QCOMPARE(firstDifference(fromReach, expected), QString());
}

// A maxPixels of 0 also demands that readIcoHeader() alone gives the same status; a larger value
// leaves the failure to the decode.
void tst_IcoDecoder::hostileFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("maxPixels");

    const QByteArray bitmap = icoBitmapImage(kArt, { 8 });
    // The directory takes 6 + 2 x 16 = 38 bytes, so the first image starts at byte 38. The cases
    // below each spoil one field of this file.
    const QByteArray good = writeIco({ { bitmap, 8, 5, 8 }, { bitmap, 8, 5, 8 } });

    // Declares 282,240,000 pixels, far over kMaxPixels, but carries less than one row of data: the
    // refusal has to come from the declared size.
    const QByteArray bigPng = pngSignature() + pngIhdr(16800, 16800, 8, 6)
        + pngChunk("IDAT", zlibCompressed(QByteArray(16801, '\0'))) + pngChunk("IEND", {});
    QTest::newRow("256 x 256 entry around a 16800 x 16800 PNG")
        << writeIco({ { bigPng, 0, 0, 32 } }) << int(OutOfMemory) << qint64(0);
    // The small bitmap is no fallback: one image over the limit refuses the whole file.
    QTest::newRow("small entry beside a 16800 x 16800 PNG")
        << writeIco({ { bitmap, 8, 5, 8 }, { bigPng, 16, 16, 32 } }) << int(OutOfMemory)
        << qint64(0);
    QByteArray hugeBitmap = bitmap;
    putU32(&hugeBitmap, 4, 100000);
    // The height field of a bitmap in an icon counts the colour rows and the mask rows, hence the
    // doubling.
    putU32(&hugeBitmap, 8, 2 * 200000);
    QTest::newRow("bitmap header declaring 100000 x 200000")
        << writeIco({ { hugeBitmap, 0, 0, 8 } }) << int(OutOfMemory) << qint64(0);

    QByteArray pastEnd = good;
    putU32(&pastEnd, icoEntryOffsetAt(1), std::uint32_t(good.size()));
    QTest::newRow("entry offset past the end") << pastEnd << int(UnknownImageFormat) << qint64(0);
    QByteArray tooLong = good;
    putU32(&tooLong, icoEntrySizeAt(1), std::uint32_t(bitmap.size() + 1));
    QTest::newRow("entry size past the end") << tooLong << int(UnknownImageFormat) << qint64(0);
    QByteArray wrapping = good;
    // Added in 32 bits, 0xFFFFFFF0 + 1124 wraps round to 1108, which lies inside the file; the
    // bounds check must not wrap.
    putU32(&wrapping, icoEntryOffsetAt(1), 0xFFFFFFF0u);
    QTest::newRow("entry offset near 4 GB") << wrapping << int(UnknownImageFormat) << qint64(0);
    QByteArray overlapping = good;
    // 8 bytes into the first image.
    putU32(&overlapping, icoEntryOffsetAt(1), std::uint32_t(6 + 32 + 8));
    QTest::newRow("entries overlapping") << overlapping << int(UnknownImageFormat) << qint64(0);
    QByteArray same = good;
    putU32(&same, icoEntryOffsetAt(1), std::uint32_t(6 + 32));
    QTest::newRow("two entries on the same data") << same << int(UnknownImageFormat) << qint64(0);
    QByteArray overDirectory = good;
    putU32(&overDirectory, icoEntryOffsetAt(0), 6);
    QTest::newRow("entry over the directory")
        << overDirectory << int(UnknownImageFormat) << qint64(0);
    // The bitmap after the empty directory keeps the file from being refused merely for being
    // short.
    QTest::newRow("no entries") << QByteArray::fromHex("000001000000") + bitmap
                                << int(UnknownImageFormat) << qint64(0);
    QByteArray reserved = good;
    reserved[0] = 1;
    QTest::newRow("reserved field not 0") << reserved << int(UnknownImageFormat) << qint64(0);

    // 65535 entries that all claim 256 x 256 at 32 bits, over one small image each would
    // overlap; over nothing they point past the end.
    QByteArray many = QByteArray::fromHex("00000100ffff");
    // At 16 bytes an entry the directory alone is 1,048,566 bytes, almost four times what
    // hostileFiles() allows for decoderBytesPeak.
    for (int i = 0; i < 65535; ++i)
        many += QByteArray::fromHex("0000000001002000") + QByteArray::fromHex("00000100")
            + QByteArray::fromHex("00000000");
    QTest::newRow("65535 entries claiming 256 x 256")
        << many << int(UnknownImageFormat) << qint64(0);

    QByteArray oddHeight = bitmap;
    // The art's 5 rows are declared as 10; an odd number cannot be split into equal colour and
    // mask halves.
    putU32(&oddHeight, 8, 9);
    QTest::newRow("bitmap height not doubled (odd)")
        << writeIco({ { oddHeight, 8, 5, 8 } }) << int(UnknownImageFormat) << qint64(0);
    QByteArray compressed = bitmap;
    putU32(&compressed, 16, 1);
    QTest::newRow("bitmap with RLE8 compression")
        << writeIco({ { compressed, 8, 5, 8 } }) << int(UnknownImageFormat) << qint64(0);
    QByteArray deep = bitmap;
    putU16(&deep, 14, 16);
    QTest::newRow("bitmap of 16 bits")
        << writeIco({ { deep, 8, 5, 8 } }) << int(UnknownImageFormat) << qint64(0);
    QByteArray bigPalette = bitmap;
    putU32(&bigPalette, 32, 257);
    QTest::newRow("palette of 257 entries")
        << writeIco({ { bigPalette, 8, 5, 8 } }) << int(UnknownImageFormat) << qint64(0);
    // Keeps 20 of the 40 bytes of rows. Unlike a cut mask, missing colour data is an error, and
    // for cursors too, as the next case shows.
    QTest::newRow("colour rows cut off") << writeIco({ { bitmap.left(40 + 1024 + 20), 8, 5, 8 } })
                                         << int(UnknownImageFormat) << qint64(0);
    QByteArray shortCursor = writeIco({ { bitmap.left(40 + 1024 + 20), 8, 5, 8 } }, 2);
    putU32(&shortCursor, icoEntrySizeAt(0), 40);
    QTest::newRow("cursor whose size is its header's, the file ending within its rows")
        << shortCursor << int(UnknownImageFormat) << qint64(0);
    QTest::newRow("bitmap header of 12 bytes")
        << writeIco({ { QByteArray::fromHex("0c000000") + bitmap.mid(4), 8, 5, 8 } })
        << int(UnknownImageFormat) << qint64(0);

    const QByteArray png = qtPng(noise(QSize(30, 20), 5));
    QByteArray badCrc = png;
    // The signature, chunk length, type and 13 data bytes end at byte 29, so byte 30 is in IHDR's
    // CRC. The declared size stays readable and right, yet the file must be refused.
    badCrc[30] = char(badCrc[30] ^ 1);
    QTest::newRow("PNG with a CRC error in IHDR")
        << writeIco({ { badCrc, 30, 20, 32 } }) << int(UnknownImageFormat) << qint64(0);
    // IHDR is intact, so the header may pass and the decoder may allocate the 600 pixels before it
    // finds the data cut.
    QTest::newRow("PNG cut off in IDAT") << writeIco({ { png.left(png.size() / 2), 30, 20, 32 } })
                                         << int(UnknownImageFormat) << qint64(30 * 20);
    QTest::newRow("good bitmap beside a broken one")
        << writeIco({ { bitmap, 8, 5, 8 }, { oddHeight, 8, 5, 8 } }) << int(UnknownImageFormat)
        << qint64(0);
}

void tst_IcoDecoder::hostileFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(int, status);
    QFETCH(qint64, maxPixels);

    IcoHeader header;
    const Status fromHeader = readIcoHeader(file, file.size(), &header);
    QVERIFY(!header.truncated);
    resetWorkCounters();
    CapturedOutput silence;
    // A marker image, unlike any fixture in size: a failed decode must leave the caller's image as
    // it was.
    QImage image(1, 1, QImage::Format_RGB32);
    const Status decoded = decodeIco(file, &image);
    QCOMPARE(silence.printed(), QString());
    QCOMPARE(int(decoded), status);
    QCOMPARE(image.size(), QSize(1, 1));
    // What the header can see, it refuses; a cut-off image body only the decoder finds.
    if (maxPixels == 0)
        QCOMPARE(int(fromHeader), status);
    QVERIFY2(workCounters().pixelsAllocated <= maxPixels,
        qPrintable(QString::number(workCounters().pixelsAllocated)));
    QVERIFY(workCounters().decoderBytesPeak < 256 * 1024);
}

// No application object is created, so the tests here must not come to depend on one.
QTEST_APPLESS_MAIN(tst_IcoDecoder)
#include "tst_icodecoder.moc"
