// SPDX-License-Identifier: MIT
#include "CapturedOutput.h"
#include "PanelHarness.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "gdiplus/DrawCounters.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <cstdio>
#include <unistd.h>

namespace {

// Paints the real panel off-screen and checks the resulting pixels against files the tests write
// themselves. The panel reads 503.bmp and 051946.jpg from the current folder, so the suite moves
// into a temporary folder first and clears both files before each test row; a test then writes
// just the files it needs. Expected results rest on three kinds of pixel: silhouette green, the
// picture's colours, and white, the panel's own colour where nothing covers it. Two tests also
// read the global draw counters to see which way the drawing went, and reset them just before
// painting.
constexpr QRgb kWhite = 0xFFFFFFFF;

// Four flat 32 x 32 quarters, none of them white, so a stretched pixel can be traced to its
// quarter and any white left over is the panel's own.
QImage quadrants()
{
    QImage image(64, 64, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, 32, 32, QColor(200, 40, 40));
    p.fillRect(32, 0, 32, 32, QColor(40, 200, 40));
    p.fillRect(0, 32, 32, 32, QColor(40, 40, 200));
    p.fillRect(32, 32, 32, 32, QColor(220, 220, 40));
    return image;
}

QImage noise(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    // The fixed seed gives the same image on every run, so a failure can be repeated.
    QRandomGenerator random(51946);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, random.generate() | 0xFF000000);
    return image;
}

// A failed check in here returns from this function only: the test is marked as failed, but its
// caller runs on.
void writeBytes(const QString& name, const QByteArray& bytes)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Catches a short write; the file is flushed and closed when `file` goes out of scope, before
    // the caller paints.
    QCOMPARE(file.write(bytes), bytes.size());
}

} // namespace

// Qt Test finds the private slots by name: initTestCase and cleanupTestCase run once, init before
// each test row, and a slot ending in _data supplies the rows of the test it is named after.
class tst_Panel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void silhouetteIsCentred_data();
    void silhouetteIsCentred();
    void pictureIsStretchedOverThePanel();
    void topLeftColourIsTheKeyEverywhere();
    void oneColourBitmapShowsNoGreen();
    void missingOrBrokenFiles_data();
    void missingOrBrokenFiles();
    void replacedFilesShowAtTheNextPaint();
    void panelWithoutParentDrawsOnlyItsColour();
    void scaledRepaintWritesIntoTheRows_data();
    void scaledRepaintWritesIntoTheRows();

private:
    // Paints a panel set up as the main window sets it up, inside a parent.
    QImage paintPanel(QSize size, bool withParent = true);

    QTemporaryDir m_dir;
    QString m_previousDir;
    // Held by pointer so that the session starts in initTestCase and ends in cleanupTestCase
    // instead of living as long as the test object.
    std::unique_ptr<GdiplusSession> m_session;
};

void tst_Panel::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_previousDir = QDir::currentPath();
    QVERIFY(QDir::setCurrent(m_dir.path()));
    m_session = std::make_unique<GdiplusSession>();
}

void tst_Panel::init()
{
    // The result is ignored on purpose: remove returns false when the previous test left no such
    // file.
    QFile::remove("051946.jpg");
    QFile::remove("503.bmp");
}

void tst_Panel::cleanupTestCase()
{
    m_session.reset();
    // The process leaves the temporary folder before m_dir, destroyed later with the test object,
    // removes it.
    QDir::setCurrent(m_previousDir);
}

QImage tst_Panel::paintPanel(QSize size, bool withParent)
{
    // The harness is a temporary, so each call paints a newly made panel and nothing of it
    // outlives the call.
    return PanelHarness(size, withParent).paint();
}

// The offset is half the difference between panel and bitmap, with halves rounded up, also below
// zero. 31 - 10 = 21 gives 10.5 and so 11; 11 - 20 = -9 gives -4.5 and so -4, where truncating 21
// / 2 or rounding away from zero would miss by one.
void tst_Panel::silhouetteIsCentred_data()
{
    QTest::addColumn<QSize>("panel");
    QTest::addColumn<QSize>("bitmap");
    QTest::addColumn<QPoint>("offset");
    QTest::newRow("even differences") << QSize(30, 24) << QSize(10, 8) << QPoint(10, 8);
    QTest::newRow("odd differences round half up")
        << QSize(31, 25) << QSize(10, 8) << QPoint(11, 9);
    QTest::newRow("the window's panel") << kPanelSize << QSize(160, 120) << QPoint(21, 23);
    QTest::newRow("the window's panel, the window tests' bitmap")
        << kPanelSize << QSize(40, 30) << QPoint(81, 68);
    QTest::newRow("bitmap larger than the panel")
        << QSize(12, 9) << QSize(20, 15) << QPoint(-4, -3);
    QTest::newRow("larger, odd differences") << QSize(11, 10) << QSize(20, 15) << QPoint(-4, -2);
}

void tst_Panel::silhouetteIsCentred()
{
    QFETCH(QSize, panel);
    QFETCH(QSize, bitmap);
    QFETCH(QPoint, offset);
    const QStringList art = patternArt(bitmap);
    // BMP keeps every colour exactly, which matching against the key colour depends on.
    QVERIFY(imageFromArt(art).save("503.bmp", "BMP"));

    const QImage painted = paintPanel(panel);
    for (int y = 0; y < panel.height(); ++y) {
        for (int x = 0; x < panel.width(); ++x) {
            // Maps the panel pixel back into the bitmap. With an offset of -4, panel column 0
            // shows bitmap column 4, so a bitmap that is too large is cropped on both sides.
            const int bx = x - offset.x();
            const int by = y - offset.y();
            // The range tests come first and short-circuit, so `art` is never indexed outside the
            // bitmap.
            const bool shape = bx >= 0 && by >= 0 && bx < bitmap.width() && by < bitmap.height()
                && art[by][bx] != '.';
            if (painted.pixel(x, y) != (shape ? kSilhouetteGreen : kWhite))
                QFAIL(qPrintable(QStringLiteral("panel pixel %1,%2 is %3")
                                     .arg(x)
                                     .arg(y)
                                     .arg(painted.pixel(x, y), 8, 16)));
        }
    }
}

void tst_Panel::pictureIsStretchedOverThePanel()
{
    QVERIFY(quadrants().save("051946.jpg", "JPEG", 95));
    const QImage painted = paintPanel(kPanelSize);
    const QImage source = quadrants();
    // Each panel point is paired with the source point it should show, scaled by 64 / 202 across
    // and 64 / 165 down: 50 * 64 / 202 is about 16, and 201 lands on 63. The corners show that the
    // picture reaches the edges.
    const struct
    {
        QPoint panel;
        QPoint source;
    } probes[] = { { { 0, 0 }, { 0, 0 } }, { { 201, 0 }, { 63, 0 } }, { { 0, 164 }, { 0, 63 } },
        { { 201, 164 }, { 63, 63 } }, { { 50, 40 }, { 16, 16 } }, { { 150, 40 }, { 48, 16 } },
        { { 50, 120 }, { 16, 48 } }, { { 150, 120 }, { 48, 48 } } };
    for (const auto& probe : probes) {
        const QRgb seen = painted.pixel(probe.panel);
        // The tolerance allows for JPEG loss; the quarters differ by far more than 12, so a wrong
        // quarter still fails.
        QVERIFY2(channelDistance(seen, source.pixel(probe.source)) <= 12,
            qPrintable(QStringLiteral("at %1,%2: %3")
                           .arg(probe.panel.x())
                           .arg(probe.panel.y())
                           .arg(seen, 8, 16)));
    }
    // No bitmap was written, so any white pixel would be a spot the stretched picture failed to
    // cover.
    QCOMPARE(countPixels(painted, kWhite), 0);
}

void tst_Panel::topLeftColourIsTheKeyEverywhere()
{
    // Here '#' is the top-left colour and therefore the key, also at the right edge, while '.',
    // the background in the other tests, counts as shape.
    QVERIFY(imageFromArt({ "#..#", "#.o#" }).save("503.bmp", "BMP"));
    const QImage painted = paintPanel(QSize(8, 6));
    // The 4 x 2 bitmap sits at offset (8 - 4) / 2 = 2 and (6 - 2) / 2 = 2. Its shape columns 1 and
    // 2 become panel columns 3 and 4, in rows 2 and 3.
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            QCOMPARE(painted.pixel(x, y),
                (y == 2 || y == 3) && (x == 3 || x == 4) ? kSilhouetteGreen : kWhite);
}

void tst_Panel::oneColourBitmapShowsNoGreen()
{
    QImage flat(40, 30, QImage::Format_RGB32);
    // Every pixel equals the top-left one, so all of them are key and the silhouette is empty.
    flat.fill(QColor(10, 200, 30));
    QVERIFY(flat.save("503.bmp", "BMP"));
    const QImage painted = paintPanel(QSize(60, 50));
    QCOMPARE(countPixels(painted, kWhite), 60 * 50);
}

void tst_Panel::missingOrBrokenFiles_data()
{
    QTest::addColumn<QByteArray>("picture");
    QTest::addColumn<QByteArray>("bitmap");
    QTest::addColumn<bool>("showsPicture");
    QTest::addColumn<bool>("showsSilhouette");

    QByteArray jpeg;
    {
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        quadrants().save(&buffer, "JPEG");
    }
    QByteArray bmp;
    {
        QBuffer buffer(&bmp);
        buffer.open(QIODevice::WriteOnly);
        imageFromArt(patternArt(QSize(10, 8))).save(&buffer, "BMP");
    }
    // Noise compresses badly, which makes the file long enough for half of it to hold image data
    // well past the headers.
    QByteArray noisyJpeg;
    {
        QBuffer buffer(&noisyJpeg);
        buffer.open(QIODevice::WriteOnly);
        noise(QSize(128, 128)).save(&buffer, "JPEG");
    }
    // A null array stands for no file at all; the test tells it apart with isNull.
    const QByteArray missing;
    QTest::newRow("both present") << jpeg << bmp << true << true;
    QTest::newRow("picture missing") << missing << bmp << false << true;
    QTest::newRow("bitmap missing") << jpeg << missing << true << false;
    QTest::newRow("both missing") << missing << missing << false << false;
    QTest::newRow("picture is text") << QByteArray("hello\n") << bmp << false << true;
    // A truncated bitmap must show nothing, unlike the truncated picture below, which shows what
    // could be decoded.
    QTest::newRow("bitmap cut short") << jpeg << bmp.left(bmp.size() / 2) << true << false;
    // The first 20 bytes keep the 14-byte file header and the start of the info header; the 0xFF
    // bytes spoil the fields after it.
    QTest::newRow("bitmap header broken")
        << jpeg << bmp.left(20) + QByteArray(40, '\xff') << true << false;
    QTest::newRow("picture cut short shows what was decoded")
        << noisyJpeg.left(noisyJpeg.size() / 2) << bmp << true << true;
    QTest::newRow("picture cut inside its header") << jpeg.left(100) << bmp << false << true;
    QByteArray damagedPng;
    {
        QBuffer buffer(&damagedPng);
        buffer.open(QIODevice::WriteOnly);
        quadrants().save(&buffer, "PNG");
    }
    // A PNG has an 8-byte signature and a 25-byte IHDR chunk, then the next chunk's 4-byte length,
    // so its type occupies bytes 37 to 40 and this is its last letter.
    damagedPng[40] = '\0'; // a chunk type the PNG library rejects, loudly if let
    damagedPng[41] = '\0';
    QTest::newRow("picture is a damaged PNG") << damagedPng << bmp << false << true;
    QTest::newRow("bitmap is a damaged PNG") << jpeg << damagedPng << true << false;
}

void tst_Panel::missingOrBrokenFiles()
{
    QFETCH(QByteArray, picture);
    QFETCH(QByteArray, bitmap);
    QFETCH(bool, showsPicture);
    QFETCH(bool, showsSilhouette);
    if (!picture.isNull())
        writeBytes("051946.jpg", picture);
    if (!bitmap.isNull())
        writeBytes("503.bmp", bitmap);

    // Qt's messages, and anything a decoding library writes to standard error itself.
    CapturedOutput output;
    const QImage painted = paintPanel(QSize(40, 30));
    // Holds for every row: a missing or broken file must fail without a message.
    QCOMPARE(output.printed(), QString());
    const int green = countPixels(painted, kSilhouetteGreen);
    const int white = countPixels(painted, kWhite);
    QCOMPARE(green > 0, showsSilhouette);
    // A picture that shows covers the whole panel, so even one white pixel means it is absent.
    QCOMPARE(white == 0, showsPicture);
    // Without a picture only two colours can occur, so together they must fill all 1200 pixels;
    // this rules out stray remains of a broken file.
    if (!showsPicture)
        QCOMPARE(white + green, 40 * 30);
}

void tst_Panel::replacedFilesShowAtTheNextPaint()
{
    QVERIFY(imageFromArt({ "...", ".#.", "..." }).save("503.bmp", "BMP"));
    QImage painted = paintPanel(QSize(9, 9));
    QCOMPARE(countPixels(painted, kSilhouetteGreen), 1);
    // The 3 x 3 bitmap sits at offset (9 - 3) / 2 = 3, which puts its middle pixel at 4,4.
    QCOMPARE(painted.pixel(4, 4), kSilhouetteGreen);

    QVERIFY(imageFromArt({ "...", "###", "..." }).save("503.bmp", "BMP"));
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(QColor(30, 60, 200));
    QVERIFY(picture.save("051946.jpg", "JPEG", 100));
    // Same file names, new contents, same process: anything kept from the first paint under those
    // names would show up here.
    painted = paintPanel(QSize(9, 9));
    QCOMPARE(countPixels(painted, kSilhouetteGreen), 3);
    // The corner lies outside the silhouette, so it shows the picture's flat colour, give or take
    // JPEG loss.
    QVERIFY(channelDistance(painted.pixel(0, 0), qRgb(30, 60, 200)) <= 4);
}

void tst_Panel::panelWithoutParentDrawsOnlyItsColour()
{
    // Both files are present and valid, so only the absent parent can keep them from showing.
    QVERIFY(imageFromArt({ "...", ".#.", "..." }).save("503.bmp", "BMP"));
    QVERIFY(quadrants().save("051946.jpg", "JPEG"));
    Gdiplus::drawCounters() = {};
    const QImage painted = paintPanel(QSize(9, 9), false);
    QCOMPARE(countPixels(painted, kWhite), 81);
    // The colour goes straight into the image's rows as one rectangle, not to the painter.
    QCOMPARE(Gdiplus::drawCounters().rectanglesWritten, 1);
    QCOMPARE(Gdiplus::drawCounters().rectanglesToPainter, 0);
}

void tst_Panel::scaledRepaintWritesIntoTheRows_data()
{
    QTest::addColumn<qreal>("ratio");
    // The explicit qreal matters: Qt Test requires the value's type to match the column's, and a
    // plain 1 is an int.
    QTest::newRow("1") << qreal(1);
    QTest::newRow("1.5") << qreal(1.5);
    QTest::newRow("2") << qreal(2);
}

// On a scaled screen the repaint goes the same way as on an unscaled one: the picture,
// larger than the panel in device pixels, is shrunk straight into the rows, and the
// silhouette written into them; the painter gets neither. Each bitmap pixel covers ratio
// x ratio device pixels, exactly at a whole ratio and give or take its edges at 1.5.
void tst_Panel::scaledRepaintWritesIntoTheRows()
{
    QFETCH(qreal, ratio);
    // Larger than the panel even at ratio 2, where it measures 404 x 330 device pixels, so the
    // picture is shrunk in all three rows.
    QVERIFY(noise(QSize(640, 480)).save("051946.jpg", "JPEG", 90));
    const QStringList art = patternArt(QSize(40, 30));
    QVERIFY(imageFromArt(art).save("503.bmp", "BMP"));
    int shapePixels = 0;
    for (const QString& row : art)
        shapePixels += int(row.size() - row.count('.'));

    Gdiplus::drawCounters() = {};
    const QImage painted = PanelHarness(kPanelSize).paint(ratio);
    // Copied at once, so that the checks below read the counts of this one paint.
    const Gdiplus::DrawCounters counted = Gdiplus::drawCounters();
    // Partial device pixels round up: at 1.5 the height is 247.5 and the image has 248 rows.
    QCOMPARE(painted.size(), QSize(qCeil(202 * ratio), qCeil(165 * ratio)));
    QCOMPARE(counted.imagesToPainter, 0);
    QCOMPARE(counted.imagesWritten, 1);
    QCOMPARE(counted.rectanglesToPainter, 0);
    QVERIFY(counted.rectanglesWritten > 1); // the panel's white is one, the rest the silhouette's
    // Includes the last row and column, which the panel may cover only in part at 1.5.
    QCOMPARE(countPixels(painted, kWhite), 0);
    const int green = countPixels(painted, kSilhouetteGreen);
    // At ratio 2 each shape pixel gives exactly 4 green ones. At 1.5 it averages 2.25 but really
    // covers one or two device pixels each way, so the total may be off by up to 1.5 per shape
    // pixel.
    if (ratio == std::floor(ratio))
        QCOMPARE(green, int(shapePixels * ratio * ratio));
    else
        QVERIFY2(std::abs(green - shapePixels * ratio * ratio) <= shapePixels * ratio,
            qPrintable(QStringLiteral("%1 green device pixels").arg(green)));
}

QTEST_MAIN(tst_Panel)
#include "tst_panel.moc"
