// SPDX-License-Identifier: MIT
#include "ReferenceScan.h"
#include "Silhouette.h"
#include "TestSupport.h"
#include "Unit1.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace Gdiplus;

class tst_BitmapToRegion : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void fixtures_data();
    void fixtures();
    void unreadableBitmapGivesFalseAndEmpty();
    void randomShapesRoundTrip();
    void wideScanMatchesPlainScan();
    void silhouetteOfAFile_data();
    void silhouetteOfAFile();

private:
    std::unique_ptr<GdiplusSession> m_session;
};

void tst_BitmapToRegion::initTestCase()
{
    m_session = std::make_unique<GdiplusSession>();
}

void tst_BitmapToRegion::cleanupTestCase()
{
    m_session.reset();
}

void tst_BitmapToRegion::silhouetteOfAFile_data()
{
    QTest::addColumn<QStringList>("art"); // empty: no file at all
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("built");
    QTest::addColumn<QSize>("size");

    QTest::newRow("shape around a hole, key from the top-left pixel")
        << QStringList { "....", ".##.", ".#..", "...." } << QStringList { "1,1 2x1", "1,2 1x1" }
        << true << QSize(4, 4);
    QTest::newRow("top-left pixel of the shape's colour")
        << QStringList { "#..#", "#.##" } << QStringList { "1,0 2x1", "1,1 1x1" } << true
        << QSize(4, 2);
    QTest::newRow("all key") << QStringList { "RRR", "RRR" } << QStringList {} << true
                             << QSize(3, 2);
    QTest::newRow("missing file") << QStringList {} << QStringList {} << false << QSize(0, 0);
}

// The silhouette of a bitmap file, with no panel: the file read, the key taken from its
// top-left pixel, the region in the bitmap's own coordinates, and the report of the read.
void tst_BitmapToRegion::silhouetteOfAFile()
{
    QFETCH(QStringList, art);
    QFETCH(QStringList, expected);
    QFETCH(bool, built);
    QFETCH(QSize, size);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("503.bmp");
    if (!art.isEmpty())
        QVERIFY(imageFromArt(art).convertToFormat(QImage::Format_RGB32).save(path, "BMP"));

    const Silhouette silhouette = buildSilhouette(path.toStdWString());
    QVERIFY(silhouette.region);
    QCOMPARE(scans(*silhouette.region), expected);
    QCOMPARE(silhouette.built, built);
    QCOMPARE(silhouette.size, size);
    QCOMPARE(silhouette.report.outcome,
        art.isEmpty() ? Imaging::LoadReport::Outcome::Missing : Imaging::LoadReport::Outcome::Read);
    if (!art.isEmpty())
        QCOMPARE(silhouette.key & 0xFFFFFF, imageFromArt(art).pixel(0, 0) & 0xFFFFFF);
}

void tst_BitmapToRegion::fixtures_data()
{
    QTest::addColumn<QStringList>("art");
    QTest::addColumn<QChar>("key");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("all key") << QStringList { "....", "...." } << QChar('.') << QStringList {};
    QTest::newRow("no key") << QStringList { "###", "#o#", "###" } << QChar('.')
                            << QStringList { "0,0 3x3" };
    QTest::newRow("single pixel") << QStringList { "....", "..#.", "...." } << QChar('.')
                                  << QStringList { "2,1 1x1" };
    QTest::newRow("runs touching the right edge then restarting on the next row")
        << QStringList { "..##", "##..", "...#", "#..." } << QChar('.')
        << QStringList { "2,0 2x1", "0,1 2x1", "3,2 1x1", "0,3 1x1" };
    QTest::newRow("a run ending at the edge does not continue into the next row")
        << QStringList { ".###", "##.." } << QChar('.') << QStringList { "1,0 3x1", "0,1 2x1" };
    QTest::newRow("hole in the middle") << QStringList { "....", ".##.", ".#..", "...." }
                                        << QChar('.') << QStringList { "1,1 2x1", "1,2 1x1" };
    QTest::newRow("key colour with another alpha is key")
        << QStringList { "a.#a", "aaaa" } << QChar('.') << QStringList { "2,0 1x1" };
    QTest::newRow("one channel off by one is shape")
        << QStringList { "R.G.B" } << QChar('.') << QStringList { "0,0 1x1", "2,0 1x1", "4,0 1x1" };
    QTest::newRow("top-left pixel inside the shape")
        << QStringList { "#..#", "#.##" } << QChar('#') << QStringList { "1,0 2x1", "1,1 1x1" };
    QTest::newRow("single column")
        << QStringList { "#", ".", "#" } << QChar('.') << QStringList { "0,0 1x1", "0,2 1x1" };
}

void tst_BitmapToRegion::fixtures()
{
    QFETCH(QStringList, art);
    QFETCH(QChar, key);
    QFETCH(QStringList, expected);

    for (const RowOrder order : { RowOrder::TopDown, RowOrder::Padded, RowOrder::BottomUp }) {
        PixelBlock block = pixelBlock(imageFromArt(art), order);
        TGPBitmap bitmap(
            block.width, block.height, block.stride, PixelFormat32bppARGB, block.scan0);
        TGPRegion region;
        QVERIFY(TMyPanel::BitmapToRegion(&bitmap, artColor(key), &region));
        QCOMPARE(scans(region), expected);
        TGPRegion plain;
        QVERIFY(referenceBitmapToRegion(&bitmap, artColor(key), &plain));
        QCOMPARE(scans(plain), expected);
    }
}

void tst_BitmapToRegion::unreadableBitmapGivesFalseAndEmpty()
{
    TGPBitmap missing(L"/nonexistent/503.bmp");
    TGPRegion region;
    QVERIFY(!TMyPanel::BitmapToRegion(&missing, 0, &region));
    QCOMPARE(region.GetRegionScansCount(), 0u);

    PixelBlock block = pixelBlock(imageFromArt({ "##" }), RowOrder::TopDown);
    TGPBitmap locked(2, 1, block.stride, PixelFormat32bppARGB, block.scan0);
    BitmapData data;
    QCOMPARE(locked.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
    TGPRegion whilst;
    QVERIFY(!TMyPanel::BitmapToRegion(&locked, 0, &whilst));
    QCOMPARE(whilst.GetRegionScansCount(), 0u);
}

// Random shapes, some with key-coloured pixels of other alphas, read back pixel by pixel.
void tst_BitmapToRegion::randomShapesRoundTrip()
{
    QRandomGenerator random(503);
    const QList<QChar> palette { '.', 'a', '#', 'o', 'R', 'G', 'B' };
    for (int round = 0; round < 300; ++round) {
        const int width = 1 + int(random.bounded(40));
        const int height = 1 + int(random.bounded(30));
        const int density = int(random.bounded(100));
        QStringList art;
        for (int y = 0; y < height; ++y) {
            QString row;
            for (int x = 0; x < width; ++x)
                row += int(random.bounded(100)) < density ? palette[2 + random.bounded(5)]
                                                          : palette[random.bounded(2)];
            art << row;
        }
        PixelBlock block
            = pixelBlock(imageFromArt(art), round % 2 ? RowOrder::BottomUp : RowOrder::Padded);
        TGPBitmap bitmap(width, height, block.stride, PixelFormat32bppARGB, block.scan0);
        TGPRegion region;
        QVERIFY(TMyPanel::BitmapToRegion(&bitmap, artColor('.'), &region));
        QVERIFY(region.validate());

        const QByteArray row = "QStringList{\"" + art.join("\", \"").toLatin1() + "\"}";
        for (int y = -1; y <= height; ++y) {
            for (int x = -1; x <= width; ++x) {
                const bool inside = x >= 0 && y >= 0 && x < width && y < height;
                const bool shape = inside && art[y][x] != '.' && art[y][x] != 'a';
                if (region.IsVisible(x, y) != shape)
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 differs in %3")
                                         .arg(x)
                                         .arg(y)
                                         .arg(QString(row))));
            }
        }
    }
}

// The wide scan compares 16 pixels at a time and walks 64-pixel words; rows of every
// width around those steps, with runs both short and long enough to cross words.
void tst_BitmapToRegion::wideScanMatchesPlainScan()
{
    QRandomGenerator random(64);
    const QList<QChar> shapeColours { '#', 'o', 'R', 'G', 'B' };
    for (int round = 0; round < 400; ++round) {
        const int width = 1 + int(random.bounded(round < 200 ? 140 : 600));
        const int height = 1 + int(random.bounded(6));
        const int longest = 1 + int(random.bounded(round % 3 ? 8 : 150));
        QStringList art;
        for (int y = 0; y < height; ++y) {
            QString row;
            bool shape = random.bounded(2);
            while (row.size() < width) {
                const int length = 1 + int(random.bounded(longest));
                for (int i = 0; i < length && row.size() < width; ++i)
                    row += shape ? shapeColours[random.bounded(5)]
                                 : (random.bounded(4) ? '.' : 'a');
                shape = !shape;
            }
            art << row;
        }
        PixelBlock block
            = pixelBlock(imageFromArt(art), round % 2 ? RowOrder::Padded : RowOrder::BottomUp);
        TGPBitmap bitmap(width, height, block.stride, PixelFormat32bppARGB, block.scan0);
        TGPRegion wide;
        TGPRegion plain;
        QVERIFY(TMyPanel::BitmapToRegion(&bitmap, artColor('.'), &wide));
        QVERIFY(referenceBitmapToRegion(&bitmap, artColor('.'), &plain));
        QVERIFY2(scans(wide) == scans(plain),
            qPrintable("scans differ for QStringList{\"" + art.join("\", \"") + "\"}"));
    }
}

QTEST_GUILESS_MAIN(tst_BitmapToRegion)
#include "tst_bitmaptoregion.moc"
