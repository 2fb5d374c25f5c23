// SPDX-License-Identifier: MIT
#include "BmpWriter.h"
#include "CommandLine.h"
#include "LoadReportLine.h"
#include "PngWriter.h"
#include "ReferenceScan.h"
#include "Silhouette.h"
#include "TestSupport.h"
#include "Unit1.h"

#include <QFile>

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace Gdiplus;

// Checks that a bitmap becomes the region of its pixels that are not key, by hand-drawn fixtures
// and by seeded random pictures. Art strings turn into pixels or files, the scan under test turns
// those into a region, and scans() turns the region into "x,y WxH" strings that can be compared.
// Two sources judge the result: shapes written out by hand, and a plain reference scan that is
// itself held to those shapes before the random tests lean on it. The file-based tests go through
// the command line parser and buildSilhouette, the others straight to the scan over pixels in
// memory. One GDI+ session spans all the tests.
Q_DECLARE_METATYPE(ReferenceRule)

namespace {

// The art as an 8-bit truecolour PNG with alpha, every pixel's alpha as the palette has it.
QByteArray pngFromArt(const QStringList& art)
{
    // Four samples go in for each pixel, in the order red, green, blue, alpha. A pixel of alpha 0
    // keeps its colour, which the rules that ignore alpha depend on.
    PngPicture picture;
    // The width comes from the first row, so the art must not be empty and its rows must be
    // equally long.
    picture.size = QSize(int(art.first().size()), int(art.size()));
    for (const QString& row : art) {
        for (const QChar c : row) {
            const QRgb color = artColor(c);
            picture.samples.insert(picture.samples.end(),
                { std::uint16_t(qRed(color)), std::uint16_t(qGreen(color)),
                    std::uint16_t(qBlue(color)), std::uint16_t(qAlpha(color)) });
        }
    }
    return writePng(picture);
}

// The defaults describe the exact key colour with the alpha rule off: no alpha is below 0, so
// alphaBelow 0 matches nothing.
ReferenceRule referenceRule(
    QRgb key, int tolerance = 0, int alphaBelow = 0, bool byColor = true, bool invert = false)
{
    // The struct's fields stand in another order than the parameters here: byColor comes second,
    // before the two numbers.
    return ReferenceRule { key, byColor, tolerance, alphaBelow, invert };
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data fills
// the table for the slot of the same name without that ending. initTestCase and cleanupTestCase
// are called once, around all the others.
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
    void keyRules_data();
    void keyRules();
    void keyPixelOutsideTheBitmap();
    void ruledScanMatchesPlainScan();

private:
    // Held from before the first test until after the last. The tests make their bitmaps and
    // regions as locals, so none of them outlives it.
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

    // The expected strings read left, top, width and height: ".##." in row 1 is "1,1 2x1".
    QTest::newRow("shape around a hole, key from the top-left pixel")
        << QStringList { "....", ".##.", ".#..", "...." } << QStringList { "1,1 2x1", "1,2 1x1" }
        << true << QSize(4, 4);
    // With '#' as the key the dots are the shape: columns 1 and 2 of row 0, column 1 of row 1.
    QTest::newRow("top-left pixel of the shape's colour")
        << QStringList { "#..#", "#.##" } << QStringList { "1,0 2x1", "1,1 1x1" } << true
        << QSize(4, 2);
    // A bitmap that is all key still counts as built. The flag says that the bitmap was read and
    // scanned, not that a shape was found.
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
    // Format_RGB32 carries no alpha, so what is saved is the colour alone. An empty art writes
    // nothing, which leaves the path missing.
    if (!art.isEmpty())
        QVERIFY(imageFromArt(art).convertToFormat(QImage::Format_RGB32).save(path, "BMP"));

    const Silhouette silhouette = buildSilhouette(path.toStdWString());
    // The region must exist even when the file does not, since the next line dereferences it in
    // the missing-file row too.
    QVERIFY(silhouette.region);
    QCOMPARE(scans(*silhouette.region), expected);
    QCOMPARE(silhouette.built, built);
    QCOMPARE(silhouette.size, size);
    QCOMPARE(silhouette.report.outcome,
        art.isEmpty() ? Imaging::LoadReport::Outcome::Missing : Imaging::LoadReport::Outcome::Read);
    // Compared without the top byte, because the conversion before saving changed the alpha. The
    // guard also keeps the empty art away from pixel(0, 0).
    if (!art.isEmpty())
        QCOMPARE(silhouette.key & 0xFFFFFF, imageFromArt(art).pixel(0, 0) & 0xFFFFFF);
}

void tst_BitmapToRegion::fixtures_data()
{
    QTest::addColumn<QStringList>("art");
    QTest::addColumn<QChar>("key");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("all key") << QStringList { "....", "...." } << QChar('.') << QStringList {};
    // Three equal rows come back as a single 3x3 rectangle: runs with the same left and width in
    // neighbouring rows are joined.
    QTest::newRow("no key") << QStringList { "###", "#o#", "###" } << QChar('.')
                            << QStringList { "0,0 3x3" };
    QTest::newRow("single pixel") << QStringList { "....", "..#.", "...." } << QChar('.')
                                  << QStringList { "2,1 1x1" };
    // The run of row 0 ends in the last column and that of row 1 starts in the first. A scan that
    // does not close its run at the row's end would join them.
    QTest::newRow("runs touching the right edge then restarting on the next row")
        << QStringList { "..##", "##..", "...#", "#..." } << QChar('.')
        << QStringList { "2,0 2x1", "0,1 2x1", "3,2 1x1", "0,3 1x1" };
    QTest::newRow("a run ending at the edge does not continue into the next row")
        << QStringList { ".###", "##.." } << QChar('.') << QStringList { "1,0 3x1", "0,1 2x1" };
    QTest::newRow("hole in the middle") << QStringList { "....", ".##.", ".#..", "...." }
                                        << QChar('.') << QStringList { "1,1 2x1", "1,2 1x1" };
    // 'a' has the key's colour and alpha 0, so a match on colour alone leaves just the '#' at
    // column 2.
    QTest::newRow("key colour with another alpha is key")
        << QStringList { "a.#a", "aaaa" } << QChar('.') << QStringList { "2,0 1x1" };
    // The match is exact here: a difference of 1 in a single channel already makes the pixel
    // shape, giving three runs one pixel wide.
    QTest::newRow("one channel off by one is shape")
        << QStringList { "R.G.B" } << QChar('.') << QStringList { "0,0 1x1", "2,0 1x1", "4,0 1x1" };
    QTest::newRow("top-left pixel inside the shape")
        << QStringList { "#..#", "#.##" } << QChar('#') << QStringList { "1,0 2x1", "1,1 1x1" };
    // In a bitmap one pixel wide a run begins and ends in the same column, and the key row between
    // keeps the two rectangles apart.
    QTest::newRow("single column")
        << QStringList { "#", ".", "#" } << QChar('.') << QStringList { "0,0 1x1", "0,2 1x1" };
}

void tst_BitmapToRegion::fixtures()
{
    QFETCH(QStringList, art);
    QFETCH(QChar, key);
    QFETCH(QStringList, expected);

    // The same picture is laid out in memory in three ways and must give the same scans, so the
    // scan has to go from row to row by the stride it is given and not by the width.
    for (const RowOrder order : { RowOrder::TopDown, RowOrder::Padded, RowOrder::BottomUp }) {
        PixelBlock block = pixelBlock(imageFromArt(art), order);
        // A GDI+ bitmap made over scan0 uses the caller's memory, so the block is declared first
        // and outlives the bitmap.
        TGPBitmap bitmap(
            block.width, block.height, block.stride, PixelFormat32bppARGB, block.scan0);
        TGPRegion region;
        QVERIFY(TMyPanel::BitmapToRegion(&bitmap, artColor(key), &region));
        QCOMPARE(scans(region), expected);
        // The reference scan is held to the hand-written shape as well. That is what entitles the
        // random tests to use it as their judge.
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
    // A new GDI+ region is infinite, not empty, so a count of 0 shows that the failed call cleared
    // the region it was given.
    QCOMPARE(region.GetRegionScansCount(), 0u);

    PixelBlock block = pixelBlock(imageFromArt({ "##" }), RowOrder::TopDown);
    TGPBitmap locked(2, 1, block.stride, PixelFormat32bppARGB, block.scan0);
    BitmapData data;
    // A null rectangle locks the whole bitmap. The lock is still held during the call below, which
    // therefore cannot get at the pixels and has to return false.
    QCOMPARE(locked.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
    TGPRegion whilst;
    QVERIFY(!TMyPanel::BitmapToRegion(&locked, 0, &whilst));
    QCOMPARE(whilst.GetRegionScansCount(), 0u);
}

// Random shapes, some with key-coloured pixels of other alphas, read back pixel by pixel.
void tst_BitmapToRegion::randomShapesRoundTrip()
{
    // A fixed seed gives the same series of draws on each run, so a failing round can be repeated.
    QRandomGenerator random(503);
    // The order matters: the first two entries have the key's colour and the other five do not.
    // The draws below pick from indexes 0 to 1 or 2 to 6 accordingly.
    const QList<QChar> palette { '.', 'a', '#', 'o', 'R', 'G', 'B' };
    for (int round = 0; round < 300; ++round) {
        const int width = 1 + int(random.bounded(40));
        const int height = 1 + int(random.bounded(30));
        // The chance in percent that a pixel is shape, drawn once for each picture. 0 gives a
        // picture of key alone, since no draw is below 0, and 99 one that is nearly solid.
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
        // Checks the region's own consistency first, as the pixel queries below would not show how
        // its rectangles are stored.
        QVERIFY(region.validate());

        // The whole art in the form of a QStringList literal, so that a failure message can be
        // pasted into a fixture.
        const QByteArray row = "QStringList{\"" + art.join("\", \"").toLatin1() + "\"}";
        // Starts one pixel before the bitmap and ends one past it, so that a run reaching over any
        // edge is caught.
        for (int y = -1; y <= height; ++y) {
            for (int x = -1; x <= width; ++x) {
                const bool inside = x >= 0 && y >= 0 && x < width && y < height;
                // The order of the tests matters: inside comes first, so art is not indexed at -1
                // or at the width or height.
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
        // The first 200 rounds stay at 1 to 140 pixels, dense around 16, 64 and 128. The later
        // ones reach 600, for rows of many words.
        const int width = 1 + int(random.bounded(round < 200 ? 140 : 600));
        const int height = 1 + int(random.bounded(6));
        // Two rounds in three have runs of at most 8 pixels, with many changes inside one word.
        // Every third allows up to 150, enough to cover a whole 64-pixel word and parts of its
        // neighbours.
        const int longest = 1 + int(random.bounded(round % 3 ? 8 : 150));
        QStringList art;
        for (int y = 0; y < height; ++y) {
            QString row;
            // Drawn anew for each row, so that rows begin both inside a run and outside one. The
            // runs then alternate.
            bool shape = random.bounded(2);
            while (row.size() < width) {
                const int length = 1 + int(random.bounded(longest));
                // The last run is cut at the width, so all rows are equally long. Colours are
                // drawn pixel by pixel: a shape run mixes five of them and a key run has about one
                // 'a' in four, so a run is bounded by key or not key and not by a change of
                // colour.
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
        // Compares the rectangles themselves, so a difference in how runs are split or joined
        // fails even where the covered pixels agree.
        QVERIFY2(scans(wide) == scans(plain),
            qPrintable("scans differ for QStringList{\"" + art.join("\", \"") + "\"}"));
    }
}

void tst_BitmapToRegion::keyRules_data()
{
    // The arguments column goes through the real parser, while the rule column states by hand what
    // they should mean and goes to the plain scan. Both must lead to the expected shape, so the
    // three columns have to be changed together.
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QStringList>("art");
    // QFETCH can hand over this type because of the Q_DECLARE_METATYPE at the top.
    QTest::addColumn<ReferenceRule>("rule");
    QTest::addColumn<QStringList>("expected");

    using L = QList<QByteArray>;
    // '.' is opaque magenta, 'a' magenta with alpha 0, 'R', 'G', 'B' magenta with one
    // channel off by one and alpha 0x80, 't' green with alpha 0, 'o' opaque gold.
    const QStringList alpha { ".at#", "RGBo", "w.tt" };
    const QRgb magenta = artColor('.');
    QTest::newRow("alpha fixture, no option: the colour of the top-left pixel, alpha ignored")
        << L {} << QByteArray("png") << alpha << referenceRule(magenta)
        << QStringList { "2,0 2x1", "0,1 4x1", "0,2 1x1", "2,2 2x1" };
    // R, G and B differ from magenta by 1 in one channel, so row 1 shrinks from four shape pixels
    // to the gold one at column 3.
    QTest::newRow("--tolerance=1 takes the colours one off")
        << L { "--tolerance=1" } << QByteArray("png") << alpha << referenceRule(magenta, 1)
        << QStringList { "2,0 2x1", "3,1 1x1", "0,2 1x1", "2,2 2x1" };
    // An alpha option with no key option turns the colour rule off, hence byColor false. The
    // opaque magenta at 0,0 becomes shape, and 'a' and 't' are key.
    QTest::newRow("--alpha=1 alone: only the transparent pixels, whatever their colour")
        << L { "--alpha=1" } << QByteArray("png") << alpha << referenceRule(magenta, 0, 1, false)
        << QStringList { "0,0 1x1", "3,0 1x1", "0,1 4x1", "0,2 2x1" };
    // The limit is exclusive: R, G and B have alpha 0x80, which is 128 and below 129. With 128
    // they would still be shape.
    QTest::newRow("--alpha=129 alone takes the half-transparent too")
        << L { "--alpha=129" } << QByteArray("png") << alpha
        << referenceRule(magenta, 0, 129, false)
        << QStringList { "0,0 1x1", "3,0 1x1", "3,1 1x1", "0,2 2x1" };
    // Naming a key brings the colour rule back beside the alpha rule, and a pixel is key when
    // either holds. The mixed case of the digits makes no difference.
    QTest::newRow("--alpha=1 with --key: either rule")
        << L { "--alpha=1", "--key=#FF00ff" } << QByteArray("png") << alpha
        << referenceRule(magenta, 0, 1) << QStringList { "3,0 1x1", "0,1 4x1", "0,2 1x1" };
    // '#' at 3,0 and 'o' at 3,1 lie in the same column with the same width, so they are joined
    // into one rectangle of 1x2.
    QTest::newRow("--tolerance=1 with --alpha=1: either rule")
        << L { "--tolerance=1", "--alpha=1" } << QByteArray("png") << alpha
        << referenceRule(magenta, 1, 1) << QStringList { "3,0 1x2", "0,2 1x1" };
    QTest::newRow("--invert") << L { "--invert" } << QByteArray("png") << alpha
                              << referenceRule(magenta, 0, 0, true, true)
                              << QStringList { "0,0 2x1", "1,2 1x1" };
    QTest::newRow("--alpha=1 --invert")
        << L { "--alpha=1", "--invert" } << QByteArray("png") << alpha
        << referenceRule(magenta, 0, 1, false, true) << QStringList { "1,0 2x1", "2,2 2x1" };
    QTest::newRow("--key=#00ff00 names the transparent green, whose alpha is ignored")
        << L { "--key=#00ff00" } << QByteArray("png") << alpha << referenceRule(artColor('t'))
        << QStringList { "0,0 2x1", "3,0 1x1", "0,1 4x1", "0,2 2x1" };
    // The pair is x,y counted from 0: column 3 of row 1 is 'o'. Magenta is then shape like the
    // rest.
    QTest::newRow("--key=3,1 takes the gold pixel's colour")
        << L { "--key=3,1" } << QByteArray("png") << alpha << referenceRule(artColor('o'))
        << QStringList { "0,0 4x1", "0,1 3x1", "0,2 4x1" };
    QTest::newRow("--key=1,2 on a key-coloured pixel is the default's shape")
        << L { "--key=1,2" } << QByteArray("png") << alpha << referenceRule(magenta)
        << QStringList { "2,0 2x1", "0,1 4x1", "0,2 1x1", "2,2 2x1" };

    const QStringList opaque { "..R#", "wGB." };
    QTest::newRow("opaque fixture, no option")
        << L {} << QByteArray("bmp") << opaque << referenceRule(magenta)
        << QStringList { "2,0 2x1", "0,1 3x1" };
    QTest::newRow("opaque, --tolerance=1")
        << L { "--tolerance=1" } << QByteArray("bmp") << opaque << referenceRule(magenta, 1)
        << QStringList { "3,0 1x1", "0,1 1x1" };
    // Two channel values differ by at most 255, so this tolerance makes every colour key and
    // leaves nothing.
    QTest::newRow("opaque, --tolerance=255 takes every colour")
        << L { "--tolerance=255" } << QByteArray("bmp") << opaque << referenceRule(magenta, 255)
        << QStringList {};
    // An opaque pixel has alpha 255, which is not below 255, and the colour rule is off. The whole
    // 4x2 bitmap is shape.
    QTest::newRow("opaque, --alpha=255 alone: no pixel is below it")
        << L { "--alpha=255" } << QByteArray("bmp") << opaque
        << referenceRule(magenta, 0, 255, false) << QStringList { "0,0 4x2" };
    // Giving a tolerance, even 0, keeps the colour rule on beside the alpha rule. That is the
    // difference from the row above, where all pixels were shape.
    QTest::newRow("opaque, --tolerance=0 --alpha=255: the exact key")
        << L { "--tolerance=0", "--alpha=255" } << QByteArray("bmp") << opaque
        << referenceRule(magenta, 0, 255) << QStringList { "2,0 2x1", "0,1 3x1" };
    QTest::newRow("opaque, --invert --tolerance=1")
        << L { "--invert", "--tolerance=1" } << QByteArray("bmp") << opaque
        << referenceRule(magenta, 1, 0, true, true) << QStringList { "0,0 3x1", "1,1 3x1" };
    QTest::newRow("opaque, --key=#FFFFFF --tolerance=1: only the white")
        << L { "--key=#FFFFFF", "--tolerance=1" } << QByteArray("bmp") << opaque
        << referenceRule(artColor('w'), 1) << QStringList { "0,0 4x1", "1,1 3x1" };
}

// Each rule as the command line gives it, on a file our writers made: the silhouette
// against the shape drawn by hand and against the plain scan under the same rule.
void tst_BitmapToRegion::keyRules()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QByteArray, format);
    QFETCH(QStringList, art);
    QFETCH(ReferenceRule, rule);
    QFETCH(QStringList, expected);
    const CommandLine line = parseCommandLine(arguments);
    // An empty refusal means that the parser accepted all the arguments. Without this check a
    // misspelt option could pass for a wrong silhouette.
    QCOMPARE(line.refusal, QByteArray());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("503." + QString::fromLatin1(format));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The PNG carries the alphas that the alpha rules need. The BMP rows expect their pixels to
    // count as opaque.
    file.write(format == "png" ? pngFromArt(art) : writeBmp(art, BmpVariant {}));
    // Closing writes out the buffered bytes, which must be on disk before the path is opened again
    // below.
    file.close();

    const Silhouette silhouette = buildSilhouette(path.toStdWString(), line.key);
    QVERIFY(silhouette.built);
    QCOMPARE(scans(*silhouette.region), expected);
    QCOMPARE(silhouette.keyNote, QByteArray());

    // The file is decoded a second time for the plain scan. The false is GDI+'s
    // useEmbeddedColorManagement, so no colour profile alters the values the key is compared with.
    TGPBitmap bitmap(path.toStdWString().c_str(), false);
    TGPRegion plain;
    QVERIFY(referenceBitmapToRegion(&bitmap, rule, &plain));
    QCOMPARE(scans(plain), expected);
}

// A key pixel the bitmap does not have gives no silhouette, and says so.
void tst_BitmapToRegion::keyPixelOutsideTheBitmap()
{
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath("503.bmp");
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(writeBmp({ "..#.", ".##." }, BmpVariant {}));
    file.close();
    // Columns run from 0 to 3 and rows from 0 to 1, so these are one past the right edge, one past
    // the bottom, and outside in both directions.
    for (const QByteArray& pixel : { QByteArray("4,0"), QByteArray("0,2"), QByteArray("40,3") }) {
        const CommandLine line = parseCommandLine({ "--key=" + pixel });
        const Silhouette silhouette = buildSilhouette(path.toStdWString(), line.key);
        QVERIFY(!silhouette.built);
        QCOMPARE(silhouette.region->GetRegionScansCount(), 0u);
        // The size is still reported, since the bitmap itself was decoded and only the key could
        // not be taken from it.
        QCOMPARE(silhouette.size, QSize(4, 2));
        QCOMPARE(loadReportLine("503.bmp", silhouette.report, silhouette.keyNote),
            "503.bmp: BMP, 4x2, decoded whole; key pixel " + pixel + " is outside the bitmap");
    }
    // A bitmap that is not there has no outside: only the reason it is missing.
    const Silhouette missing = buildSilhouette(
        folder.filePath("none.bmp").toStdWString(), parseCommandLine({ "--key=4,0" }).key);
    QVERIFY(!missing.built);
    // The note stays empty although a key pixel was asked for: without a bitmap there is no size
    // to hold it against.
    QCOMPARE(missing.keyNote, QByteArray());
}

// The scan under every kind of rule, on random pixels near the key in colour and of every
// alpha, at widths around the scan's 16-pixel steps and 64-pixel words.
void tst_BitmapToRegion::ruledScanMatchesPlainScan()
{
    QRandomGenerator random(1203);
    for (int round = 0; round < 600; ++round) {
        const int width = 1 + int(random.bounded(round < 300 ? 140 : 300));
        const int height = 1 + int(random.bounded(4));
        // All 32 bits are random, so the key has an arbitrary alpha too, which the colour match
        // must ignore.
        const QRgb key = random.generate();
        KeyRule rule;
        rule.source = KeyRule::Source::Color;
        rule.color = key & 0xFFFFFF;
        // Every fifth round is exact. Of the others, multiples of 7 draw from 0 to 255 and the
        // rest from 0 to 11, where the limit falls among the nearby colours.
        rule.tolerance = round % 5 == 0 ? 0 : int(random.bounded(round % 7 ? 12 : 256));
        // Every third round turns the alpha rule off with 0. The others draw a limit from 1 to
        // 255.
        rule.alphaBelow = round % 3 == 0 ? 0 : 1 + int(random.bounded(255));
        // With the alpha rule off the colour rule must be on, or the picture would be judged by no
        // rule at all.
        rule.byColor = rule.alphaBelow == 0 || random.bounded(2);
        rule.invert = random.bounded(2);
        // Every channel near the key's, so that the tolerance decides; alphas around the
        // threshold and at both ends.
        const int spread = 1 + int(random.bounded(2 * rule.tolerance + 3));
        QImage image(width, height, QImage::Format_ARGB32);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // The offset runs from -(spread / 2) upward. For tolerance 5 the spread is at most
                // 13, giving -6 to 6, one past the tolerance on both sides. The clamp keeps a
                // channel near 0 or 255 from wrapping round to a distant value.
                auto near = [&](int channel) {
                    return std::clamp(channel + int(random.bounded(spread)) - spread / 2, 0, 255);
                };
                // alphaBelow - 1 is the highest alpha that the rule takes and alphaBelow the first
                // that it leaves. With the rule off the former is -1, which the clamp below turns
                // into 0.
                const int alphas[] { 0, 255, rule.alphaBelow - 1, rule.alphaBelow,
                    int(random.bounded(256)) };
                const int alpha = std::clamp(alphas[random.bounded(5)], 0, 255);
                image.setPixel(
                    x, y, qRgba(near(qRed(key)), near(qGreen(key)), near(qBlue(key)), alpha));
            }
        }
        PixelBlock block = pixelBlock(image, round % 2 ? RowOrder::Padded : RowOrder::BottomUp);
        TGPBitmap bitmap(width, height, block.stride, PixelFormat32bppARGB, block.scan0);
        TGPRegion wide;
        TGPRegion plain;
        std::size_t runs = 0;
        QVERIFY(regionFromBitmap(&bitmap, key, rule, &wide, &runs));
        // The same rule in the reference scan's terms. The fields are positional, so their order
        // has to follow the struct.
        const ReferenceRule reference { key, rule.byColor, rule.tolerance, rule.alphaBelow,
            rule.invert };
        QVERIFY(referenceBitmapToRegion(&bitmap, reference, &plain));
        // Equal rectangles do not prove the reported number of runs, so the plain scan counts its
        // own over the same memory.
        std::size_t plainRuns = 0;
        forEachReferenceRun(block.scan0, block.stride, width, height, reference,
            [&](int, int, int) { ++plainRuns; });
        QVERIFY2(scans(wide) == scans(plain),
            qPrintable(QStringLiteral("round %1: %2x%3, key %4, %5")
                           .arg(round)
                           .arg(width)
                           .arg(height)
                           .arg(key, 8, 16, QChar('0'))
                           .arg(QString::fromLatin1(keyRuleText(rule)))));
        QCOMPARE(runs, plainRuns);
    }
}

// No panel is painted here and QImage works without a GUI application, so a core application is
// enough. The moc file is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(tst_BitmapToRegion)
#include "tst_bitmaptoregion.moc"
