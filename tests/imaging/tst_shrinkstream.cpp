// SPDX-License-Identifier: MIT
#include "ReferenceShrink.h"
#include "TestSupport.h"
#include "imaging/Shrink.h"
#include "imaging/ShrinkStream.h"
#include "imaging/WorkCounters.h"

#include <QRandomGenerator>
#include <QSemaphore>
#include <QTest>
#include <QThreadPool>

using namespace Imaging;

namespace {

enum class Background;

} // namespace

Q_DECLARE_METATYPE(Background)

namespace {

// Noise over smooth light, opaque, from a fixed seed: what a decoder hands over.
QImage randomPicture(QSize size, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            auto c = [&](int base) { return qBound(0, base + int(random.bounded(121)) - 60, 255); };
            line[x] = qRgb(c(x * 255 / size.width()), c(y * 255 / size.height()), c(128));
        }
    }
    return image;
}

enum class Background
{
    White,
    Bevelled, // white, with a panel's bevel on the target's edges
    Eight, // eight runs of colour a row, as many as are kept without a copy
    Nine, // one run more, and the rows are copied
    Noise
};

// A canvas with a 3-pixel margin around the target: the margin must come out as it
// went in.
QImage canvasFor(QSize target, Background background = Background::Noise)
{
    const QSize size = target + QSize(6, 6);
    if (background == Background::Noise)
        return randomPicture(size, 99);
    QImage canvas(size, QImage::Format_RGB32);
    canvas.fill(0xFFFFFFFF);
    const QRect inside(QPoint(3, 3), target);
    if (background == Background::Bevelled) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            canvas.setPixel(x, inside.top(), 0xFFE0E0E0);
            canvas.setPixel(x, inside.bottom(), 0xFF404040);
        }
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            canvas.setPixel(inside.left(), y, 0xFFE0E0E0);
            canvas.setPixel(inside.right(), y, 0xFF404040);
        }
    } else {
        const int runs = background == Background::Eight ? 8 : 9;
        for (int y = inside.top(); y <= inside.bottom(); ++y)
            for (int x = inside.left(); x <= inside.right(); ++x)
                canvas.setPixel(x, y, qRgb(30 * ((x - 3) * runs / target.width()), 0, y));
    }
    return canvas;
}

uchar* targetBits(QImage* canvas)
{
    return canvas->scanLine(3) + 3 * 4;
}

// Hands the source's rows to `stream` as a decoder would: `batch` rows a call, from 0.
void feed(ShrinkStream* stream, const QImage& source, int batch, int upTo)
{
    stream->rowsDecoded(source, 0);
    for (int rows = 0; rows < upTo;) {
        rows = std::min(upTo, rows + batch);
        stream->rowsDecoded(source, rows);
    }
}

} // namespace

class tst_ShrinkStream : public QObject
{
    Q_OBJECT

private slots:
    void givesTheWholeShrinksPixels_data();
    void givesTheWholeShrinksPixels();
    void abandonPutsTheRowsBack_data();
    void abandonPutsTheRowsBack();
    void takesOnlyWhatItCanShrink();
    void startsBandsWhileRowsArrive();
    void readsOnlyRowsAlreadyDecoded_data();
    void readsOnlyRowsAlreadyDecoded();
    void abandonWaitsForARunningBand();
};

void tst_ShrinkStream::givesTheWholeShrinksPixels_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<int>("batch"); // rows a call; 0 for all of them at once
    QTest::addColumn<quint32>("seed");

    QTest::newRow("1/8 decode to the window, 16 rows a call")
        << QSize(500, 375) << QSize(202, 165) << 16 << 1u;
    QTest::newRow("the same, a row a call") << QSize(500, 375) << QSize(202, 165) << 1 << 2u;
    QTest::newRow("the same, all at once") << QSize(500, 375) << QSize(202, 165) << 0 << 3u;
    QTest::newRow("1/2 decode to a maximised window")
        << QSize(1000, 750) << QSize(960, 540) << 16 << 4u;
    QTest::newRow("odd sizes, 7 rows a call") << QSize(97, 61) << QSize(31, 29) << 7 << 5u;
    QTest::newRow("same size") << QSize(33, 17) << QSize(33, 17) << 3 << 6u;
    QTest::newRow("one row a band: 8 target rows") << QSize(40, 37) << QSize(13, 8) << 5 << 7u;
    QTest::newRow("9 target rows: a short last band") << QSize(40, 37) << QSize(13, 9) << 2 << 8u;
    QTest::newRow("17 target rows") << QSize(64, 70) << QSize(63, 17) << 16 << 9u;
    // 64 K pixels a band: 4096 wide gives 16 rows a band, and 33 rows leave a band of one.
    QTest::newRow("bands of 16 rows and a last of 1")
        << QSize(4100, 40) << QSize(4096, 33) << 16 << 10u;
    QTest::newRow("one column") << QSize(1, 50) << QSize(1, 7) << 4 << 11u;
    QTest::newRow("one row") << QSize(50, 1) << QSize(7, 1) << 1 << 12u;
    QTest::newRow("to one pixel") << QSize(40, 30) << QSize(1, 1) << 16 << 13u;
    QTest::newRow("a hair smaller") << QSize(101, 100) << QSize(100, 99) << 16 << 14u;
}

// The target rows the stream writes are the whole-picture shrink's, byte for byte, and
// within 1 of the exact area mean; the margin around them is untouched.
void tst_ShrinkStream::givesTheWholeShrinksPixels()
{
    QFETCH(QSize, source);
    QFETCH(QSize, target);
    QFETCH(int, batch);
    QFETCH(quint32, seed);
    const QImage picture = randomPicture(source, seed);
    const QString asRow
        = QStringLiteral("QTest::newRow(\"...\") << QSize(%1, %2) << QSize(%3, %4) << %5 << %6u;")
              .arg(source.width())
              .arg(source.height())
              .arg(target.width())
              .arg(target.height())
              .arg(batch)
              .arg(seed);

    for (const ResamplePath path : { ResamplePath::Best, ResamplePath::Plain }) {
        QImage canvas = canvasFor(target);
        const QImage before = canvas;
        {
            ShrinkStream stream(target, targetBits(&canvas), canvas.bytesPerLine(), path);
            feed(&stream, picture, batch == 0 ? source.height() : batch, source.height());
            QVERIFY(stream.isActive());
            QVERIFY(stream.finish(picture));
        }
        const QImage streamed = canvas.copy(3, 3, target.width(), target.height());
        const QImage whole = shrinkImage(picture, target, ResamplePath::Plain);
        QString difference = firstDifference(streamed, whole, 0);
        QVERIFY2(difference.isEmpty(),
            qPrintable("against the whole shrink: " + difference + "\n" + asRow));
        difference = firstDifference(streamed, referenceShrink(picture, target), 1);
        QVERIFY2(difference.isEmpty(),
            qPrintable("against the exact mean: " + difference + "\n" + asRow));
        QImage margin = canvas;
        QImage marginBefore = before;
        for (QImage* image : { &margin, &marginBefore })
            for (int y = 0; y < target.height(); ++y)
                std::fill_n(reinterpret_cast<QRgb*>(targetBits(image) + y * image->bytesPerLine()),
                    target.width(), 0u);
        QVERIFY2(margin == marginBefore, "a pixel around the target changed");
    }
}

void tst_ShrinkStream::abandonPutsTheRowsBack_data()
{
    QTest::addColumn<Background>("background");
    QTest::addColumn<int>("rows"); // source rows decoded before the decode fails

    QTest::newRow("white, nothing decoded") << Background::White << 0;
    QTest::newRow("white, a third decoded") << Background::White << 125;
    QTest::newRow("white, all decoded") << Background::White << 375;
    QTest::newRow("bevelled, a third decoded") << Background::Bevelled << 125;
    QTest::newRow("bevelled, all decoded") << Background::Bevelled << 375;
    QTest::newRow("eight runs a row, all decoded") << Background::Eight << 375;
    QTest::newRow("nine runs a row, all decoded") << Background::Nine << 375;
    QTest::newRow("noise, a third decoded") << Background::Noise << 125;
    QTest::newRow("noise, all decoded") << Background::Noise << 375;
}

// A decode that fails part of the way leaves the target as it was, whatever the bands
// had written by then.
void tst_ShrinkStream::abandonPutsTheRowsBack()
{
    QFETCH(Background, background);
    QFETCH(int, rows);
    const QSize target(202, 165);
    const QImage picture = randomPicture(QSize(500, 375), 21);
    QImage canvas = canvasFor(target, background);
    const QImage before = canvas.copy();
    ShrinkStream stream(target, targetBits(&canvas), canvas.bytesPerLine());
    feed(&stream, picture, 16, rows);
    stream.abandon();
    QVERIFY(!stream.isActive());
    QCOMPARE(firstDifference(canvas, before, 0), QString());
    // Rows that come after the failure change nothing either.
    stream.rowsDecoded(picture, picture.height());
    QVERIFY(!stream.finish(picture));
    QCOMPARE(firstDifference(canvas, before, 0), QString());
}

void tst_ShrinkStream::takesOnlyWhatItCanShrink()
{
    const QSize target(20, 10);
    QImage canvas = canvasFor(target, Background::White);
    const QImage before = canvas.copy();
    const QImage picture = randomPicture(QSize(40, 30), 3);
    auto untouched = [&] { return firstDifference(canvas, before, 0).isEmpty(); };

    // Straight alpha is not opaque: nothing is written, the caller's own path draws it.
    ShrinkStream argb(target, targetBits(&canvas), canvas.bytesPerLine());
    const QImage alpha = picture.convertToFormat(QImage::Format_ARGB32);
    feed(&argb, alpha, 8, alpha.height());
    QVERIFY(!argb.isActive());
    QVERIFY(!argb.finish(alpha));
    QVERIFY(untouched());

    // A source smaller than the target is not shrunk.
    ShrinkStream larger(QSize(50, 10), targetBits(&canvas), canvas.bytesPerLine());
    feed(&larger, picture, 8, picture.height());
    QVERIFY(!larger.isActive());
    QVERIFY(untouched());

    // Rows of another image than the first stop the shrink and put its rows back.
    ShrinkStream switched(target, targetBits(&canvas), canvas.bytesPerLine());
    feed(&switched, picture, 8, picture.height());
    QVERIFY(switched.isActive());
    const QImage other = randomPicture(QSize(40, 30), 4);
    switched.rowsDecoded(other, 30);
    QVERIFY(!switched.isActive());
    QVERIFY(!switched.finish(picture));
    QVERIFY(untouched());

    // Finishing with another image than the one decoded is refused the same way.
    ShrinkStream finishedWrong(target, targetBits(&canvas), canvas.bytesPerLine());
    feed(&finishedWrong, picture, 8, picture.height());
    QVERIFY(!finishedWrong.finish(other));
    QVERIFY(untouched());
}

// Bands start while the source is still coming, not all at the end; rows handed over at
// once start none ahead.
void tst_ShrinkStream::startsBandsWhileRowsArrive()
{
    const QSize target(202, 165);
    const QImage picture = randomPicture(QSize(500, 375), 8);
    for (const int batch : { 16, 375 }) {
        QImage canvas = canvasFor(target, Background::White);
        resetWorkCounters();
        ShrinkStream stream(target, targetBits(&canvas), canvas.bytesPerLine());
        feed(&stream, picture, batch, picture.height());
        QVERIFY(stream.finish(picture));
        // 165 rows make 8 bands of 21 rows (the last of 18); the last waits for the last
        // source row.
        QCOMPARE(workCounters().shrinkBandsAhead, batch == 16 ? 7 : 0);
    }
}

void tst_ShrinkStream::readsOnlyRowsAlreadyDecoded_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<int>("batch");
    QTest::newRow("1/8 decode to the window, a row a call")
        << QSize(500, 375) << QSize(202, 165) << 1;
    QTest::newRow("the same, 16 rows a call") << QSize(500, 375) << QSize(202, 165) << 16;
    QTest::newRow("a hair smaller, 3 rows a call") << QSize(101, 100) << QSize(100, 99) << 3;
}

// Rows come as a decoder makes them: the picture's rows below the ones told of are not
// made yet (magenta here), and each call's bands run to the end before the next rows are
// made, so a band started before its last source row was told of reads magenta.
void tst_ShrinkStream::readsOnlyRowsAlreadyDecoded()
{
    QFETCH(QSize, source);
    QFETCH(QSize, target);
    QFETCH(int, batch);
    const QImage picture = randomPicture(source, 31);
    QImage decoding(source, QImage::Format_RGB32);
    decoding.fill(0xFFFF00FF);
    uchar* rows = decoding.bits(); // before the stream shares the image
    QImage canvas = canvasFor(target, Background::White);
    ShrinkStream stream(target, targetBits(&canvas), canvas.bytesPerLine());
    stream.rowsDecoded(decoding, 0);
    for (int made = 0; made < source.height();) {
        const int next = std::min(source.height(), made + batch);
        for (int y = made; y < next; ++y)
            std::memcpy(rows + y * decoding.bytesPerLine(), picture.constScanLine(y),
                std::size_t(source.width()) * 4);
        made = next;
        stream.rowsDecoded(decoding, made);
        QThreadPool::globalInstance()->waitForDone();
    }
    QVERIFY(stream.finish(decoding));
    const QImage streamed = canvas.copy(3, 3, target.width(), target.height());
    QCOMPARE(firstDifference(streamed, shrinkImage(picture, target), 0), QString());
}

namespace {

// A band held between keeping its rows and writing them, let go once abandon() waits.
QSemaphore g_bandHeld;
QSemaphore g_bandGo;
bool g_letGo = false;

void holdFirstBand(int band)
{
    if (band != 0)
        return;
    g_bandHeld.release();
    g_bandGo.acquire();
}

void letTheBandGo()
{
    g_letGo = true;
    g_bandGo.release();
}

} // namespace

// abandon() while a band is running: the rows come back only once the band has written
// them, and nothing is written after abandon() returns.
void tst_ShrinkStream::abandonWaitsForARunningBand()
{
    const QSize target(202, 165);
    const QImage picture = randomPicture(QSize(500, 375), 41);
    QImage canvas = canvasFor(target, Background::Bevelled);
    const QImage before = canvas.copy();
    struct Hooks
    {
        Hooks() { ShrinkStream::testHooks = { holdFirstBand, letTheBandGo }; }
        ~Hooks() { ShrinkStream::testHooks = {}; }
    } hooks;
    g_letGo = false;
    {
        ShrinkStream stream(target, targetBits(&canvas), canvas.bytesPerLine());
        // 165 rows make bands of 21; the first reads source rows 0 to 47, the second to 95.
        stream.rowsDecoded(picture, 0);
        stream.rowsDecoded(picture, 60);
        g_bandHeld.acquire();
        stream.abandon();
        if (!g_letGo)
            g_bandGo.release(); // abandon() did not wait: the band writes now
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(g_letGo);
    }
    QCOMPARE(firstDifference(canvas, before, 0), QString());
}

QTEST_GUILESS_MAIN(tst_ShrinkStream)
#include "tst_shrinkstream.moc"
