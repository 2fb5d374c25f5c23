// SPDX-License-Identifier: MIT
#include "imaging/DecodeScale.h"

#include <QTest>

using namespace Imaging;

// QTest keeps each table cell in a QVariant, so the enum has to be a metatype before it can be a
// column and come back through QFETCH.
Q_DECLARE_METATYPE(Imaging::ImageFormat)

class tst_DecodeScale : public QObject
{
    Q_OBJECT

private slots:
    void scaleForTheTarget_data();
    void scaleForTheTarget();
};

void tst_DecodeScale::scaleForTheTarget_data()
{
    // Each row streams its values in this column order, and QFETCH finds them by these names and
    // types.
    QTest::addColumn<ImageFormat>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<int>("eighths");

    const auto jpeg = ImageFormat::Jpeg;
    // An eighth of 4000 x 3000 is 500 x 375, enough for 202 x 165.
    QTest::newRow("photo in the window: 1/8 covers")
        << jpeg << QSize(4000, 3000) << QSize(202, 165) << 1;
    // 1608 / 8 is 201, one short of 202, though 1320 / 8 is exactly 165: both sides must cover.
    QTest::newRow("1/8 one pixel short: 2/8") << jpeg << QSize(1608, 1320) << QSize(202, 165) << 2;
    QTest::newRow("photo maximised: 4/8") << jpeg << QSize(4000, 3000) << QSize(1920, 1080) << 4;
    QTest::newRow("larger than the photo: whole")
        << jpeg << QSize(4000, 3000) << QSize(5000, 4000) << 8;
    // 4/8 would cover 8000 x 8000, but 8192 x 8192 is over kMaxPixels: the largest scale
    // within it, 2/8 (4096 x 4096), is stretched instead.
    QTest::newRow("covering scale over the pixel limit: the largest within")
        << jpeg << QSize(16384, 16384) << QSize(8000, 8000) << 2;
    QTest::newRow("no scale covers, whole over the limit")
        << jpeg << QSize(16384, 16384) << QSize(20000, 20000) << 2;
    // 2/8 of 16385 x 16381 is 4097 x 4096, a column over kMaxPixels (4096 x 4096): the
    // halving goes on to 1/8 (2049 x 2048).
    QTest::newRow("2/8 just over the pixel limit: 1/8")
        << jpeg << QSize(16385, 16381) << QSize(20000, 20000) << 1;
    // 4097 x 4096 would cover the target, but the limit wins and 2049 x 2048 is stretched.
    QTest::newRow("2/8 covers, just over the pixel limit: 1/8")
        << jpeg << QSize(16385, 16381) << QSize(4000, 4000) << 1;
    QTest::newRow("BMP: always whole")
        << ImageFormat::Bmp << QSize(4000, 3000) << QSize(202, 165) << 8;
    // An eighth would cover 8 x 8 exactly, so the 8 here comes from the format alone.
    QTest::newRow("cursor: always whole") << ImageFormat::Cur << QSize(64, 64) << QSize(8, 8) << 8;
}

void tst_DecodeScale::scaleForTheTarget()
{
    QFETCH(ImageFormat, format);
    QFETCH(QSize, size);
    QFETCH(QSize, target);
    QFETCH(int, eighths);
    EncodedImage image;
    image.format = format;
    // Only format and size are filled in, with no encoded data: the scale has to follow from these
    // and the target.
    commonHeader(image.header).size = size;
    QCOMPARE(drawScaleEighths(image, target), eighths);
}

QTEST_APPLESS_MAIN(tst_DecodeScale)
#include "tst_decodescale.moc"
