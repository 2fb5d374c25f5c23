// SPDX-License-Identifier: MIT
#include "JpegWriter.h"
#include "ReferenceShrink.h"
#include "TestSupport.h"
#include "gdiplus/DrawCounters.h"
#include "gdiplus/TGPGraphics.h"
#include "gdiplus/TGPImage.h"
#include "gdiplus/TGPRegion.h"
#include "gdiplus/TGPSolidBrush.h"
#include "imaging/WorkCounters.h"
#include "imaging/codecs/JpegSyncBands.h"

#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace Gdiplus;

namespace {

// Runs `draw` on a fresh white canvas and returns what it painted.
template <typename Draw> QImage paint(QSize size, Draw draw)
{
    QImage canvas(size, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    TGPGraphics graphics(&painter);
    draw(graphics);
    painter.end();
    return canvas;
}

} // namespace

class tst_Graphics : public QObject
{
    Q_OBJECT

private slots:
    void failsWithoutSurface();
    void drawImageStretchesTheWholeImage();
    void drawImageShrinksSmoothly();
    void fillRegionMovesByWholePixels_data();
    void fillRegionMovesByWholePixels();
    void fillRegionBlendsItsColour();
    void fillRegionFollowsThePaintersTransform();
    void fillRegionPaintsWhatThePainterPaints_data();
    void fillRegionPaintsWhatThePainterPaints();
    void largeJpegDrawsAsSmoothlyAsAFullDecode();
    void opaquePictureLandsWhereThePainterPutsIt_data();
    void opaquePictureLandsWhereThePainterPutsIt();
    void jpegShrunkWhileDecodedLooksAsBefore_data();
    void jpegShrunkWhileDecodedLooksAsBefore();
    void pictureTakesTheRouteItsCaseCallsFor_data();
    void pictureTakesTheRouteItsCaseCallsFor();
    void fillRegionWritesDevicePixelsAtEveryScale_data() { scaleRows(); }
    void fillRegionWritesDevicePixelsAtEveryScale();
    void opaquePictureFillsItsDevicePixelsAtEveryScale_data() { scaleRows(); }
    void opaquePictureFillsItsDevicePixelsAtEveryScale();
    void panelSizedFillWritesWhatThePainterFills_data() { scaleRows(); }
    void panelSizedFillWritesWhatThePainterFills();

private:
    static void scaleRows();
};

void tst_Graphics::failsWithoutSurface()
{
    PixelBlock block = pixelBlock(imageFromArt({ "#" }), RowOrder::TopDown);
    {
        QImage canvas(4, 4, QImage::Format_RGB32);
        QPainter painter(&canvas);
        TGPGraphics early(&painter);
        QCOMPARE(early.GetLastStatus(), GdiplusNotInitialized);
    }
    GdiplusSession session;
    TGPGraphics graphics(nullptr);
    QCOMPARE(graphics.GetLastStatus(), InvalidParameter);
    TGPBitmap bitmap(1, 1, block.stride, PixelFormat32bppARGB, block.scan0);
    TGPRegion region;
    TGPSolidBrush brush(0xFF008000);
    QCOMPARE(graphics.DrawImage(&bitmap, 0, 0, 4, 4), InvalidParameter);
    QCOMPARE(graphics.FillRegion(&brush, &region), InvalidParameter);
}

void tst_Graphics::drawImageStretchesTheWholeImage()
{
    GdiplusSession session;
    PixelBlock block = pixelBlock(imageFromArt({ "#o", "o#" }), RowOrder::BottomUp);
    TGPBitmap bitmap(2, 2, block.stride, PixelFormat32bppARGB, block.scan0);
    const QImage canvas = paint(QSize(120, 80),
        [&](TGPGraphics& g) { QCOMPARE(g.DrawImage(&bitmap, 10, 10, 100, 60), Ok); });

    const QRgb dark = artColor('#');
    const QRgb gold = artColor('o');
    QCOMPARE(canvas.pixel(9, 9), qRgb(255, 255, 255));
    QCOMPARE(canvas.pixel(110, 70), qRgb(255, 255, 255));
    QVERIFY(channelDistance(canvas.pixel(12, 12), dark) <= 2);
    QVERIFY(channelDistance(canvas.pixel(107, 12), gold) <= 2);
    QVERIFY(channelDistance(canvas.pixel(12, 67), gold) <= 2);
    QVERIFY(channelDistance(canvas.pixel(107, 67), dark) <= 2);
    // Smooth scaling blends the four colours where they meet.
    const QRgb middle = canvas.pixel(60, 40);
    QVERIFY(channelDistance(middle, dark) > 20 && channelDistance(middle, gold) > 20);
}

void tst_Graphics::drawImageShrinksSmoothly()
{
    GdiplusSession session;
    QImage stripes(400, 400, QImage::Format_ARGB32);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            stripes.setPixel(x, y, (x + y) % 2 ? 0xFF000000 : 0xFFFFFFFF);
    PixelBlock block = pixelBlock(stripes, RowOrder::TopDown);
    TGPBitmap bitmap(400, 400, block.stride, PixelFormat32bppARGB, block.scan0);
    const QImage canvas
        = paint(QSize(50, 50), [&](TGPGraphics& g) { g.DrawImage(&bitmap, 0, 0, 50, 50); });
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x)
            QVERIFY2(std::abs(qGray(canvas.pixel(x, y)) - 128) < 24,
                qPrintable(QStringLiteral("pixel %1,%2").arg(x).arg(y)));
}

void tst_Graphics::fillRegionMovesByWholePixels_data()
{
    QTest::addColumn<float>("dx");
    QTest::addColumn<float>("dy");
    QTest::addColumn<QPoint>("shift");
    QTest::newRow("none") << 0.f << 0.f << QPoint(0, 0);
    QTest::newRow("halves round up") << 2.5f << 0.5f << QPoint(3, 1);
    QTest::newRow("negative halves round up") << -0.5f << -2.5f << QPoint(0, -2);
    QTest::newRow("fractions below a half") << 1.25f << 3.49f << QPoint(1, 3);
    QTest::newRow("fractions above a half") << 1.75f << -1.6f << QPoint(2, -2);
}

void tst_Graphics::fillRegionMovesByWholePixels()
{
    QFETCH(float, dx);
    QFETCH(float, dy);
    QFETCH(QPoint, shift);
    GdiplusSession session;
    TGPRegion region;
    region.MakeEmpty();
    region.Union({ 4, 4, 3, 1 });
    region.Union({ 5, 5, 1, 2 });
    region.Translate(dx, dy);
    TGPSolidBrush brush(0xFF008000);
    const QImage canvas = paint(
        QSize(16, 16), [&](TGPGraphics& g) { QCOMPARE(g.FillRegion(&brush, &region), Ok); });

    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const int sx = x - shift.x();
            const int sy = y - shift.y();
            const bool inShape = (sy == 4 && sx >= 4 && sx < 7) || (sx == 5 && sy >= 5 && sy < 7);
            QCOMPARE(canvas.pixel(x, y), inShape ? qRgb(0, 128, 0) : qRgb(255, 255, 255));
        }
    }
}

void tst_Graphics::fillRegionBlendsItsColour()
{
    GdiplusSession session;
    TGPRegion everything;
    TGPSolidBrush halfRed(0x80FF0000);
    const QImage canvas
        = paint(QSize(4, 4), [&](TGPGraphics& g) { g.FillRegion(&halfRed, &everything); });
    QVERIFY(channelDistance(canvas.pixel(2, 2), qRgb(255, 127, 127)) <= 1);

    TGPRegion empty;
    empty.MakeEmpty();
    TGPSolidBrush green(0xFF008000);
    const QImage untouched
        = paint(QSize(4, 4), [&](TGPGraphics& g) { QCOMPARE(g.FillRegion(&green, &empty), Ok); });
    QCOMPARE(untouched.pixel(0, 0), qRgb(255, 255, 255));
}

// Only what can reach the device is filled; the painter's own offset must still apply.
void tst_Graphics::fillRegionFollowsThePaintersTransform()
{
    GdiplusSession session;
    TGPRegion region;
    region.MakeEmpty();
    for (int y = -50; y < 50; ++y)
        region.Union({ -40 + (y & 1), y, 60, 1 });
    TGPSolidBrush brush(0xFF008000);
    QImage canvas(12, 8, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    painter.translate(-15, 3);
    TGPGraphics graphics(&painter);
    QCOMPARE(graphics.FillRegion(&brush, &region), Ok);
    painter.end();
    // Row y of the canvas shows region row y - 3, whose run ends at x = 20 + (row & 1) - 15.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 12; ++x)
            QCOMPARE(
                canvas.pixel(x, y), x < 5 + ((y - 3) & 1) ? qRgb(0, 128, 0) : qRgb(255, 255, 255));
}

enum class PainterSetUp
{
    Plain,
    Translated,
    ClippedToARectangle,
    ClippedToTwoRectangles,
    Scaled,
    HalfOpaque,
    Source,
};

void tst_Graphics::fillRegionPaintsWhatThePainterPaints_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<int>("setUp");
    QTest::addColumn<uint>("colour");
    const auto rgb = QImage::Format_RGB32;
    const uint green = 0xFF008000;
    QTest::newRow("plain RGB32") << rgb << int(PainterSetUp::Plain) << green;
    QTest::newRow("plain ARGB32") << QImage::Format_ARGB32 << int(PainterSetUp::Plain) << green;
    QTest::newRow("plain premultiplied")
        << QImage::Format_ARGB32_Premultiplied << int(PainterSetUp::Plain) << green;
    QTest::newRow("plain RGB16") << QImage::Format_RGB16 << int(PainterSetUp::Plain) << green;
    QTest::newRow("translated") << rgb << int(PainterSetUp::Translated) << green;
    QTest::newRow("clipped to a rectangle")
        << rgb << int(PainterSetUp::ClippedToARectangle) << green;
    QTest::newRow("clipped to two rectangles")
        << rgb << int(PainterSetUp::ClippedToTwoRectangles) << green;
    QTest::newRow("scaled") << rgb << int(PainterSetUp::Scaled) << green;
    QTest::newRow("painter half opaque") << rgb << int(PainterSetUp::HalfOpaque) << green;
    QTest::newRow("painter in Source mode")
        << QImage::Format_ARGB32_Premultiplied << int(PainterSetUp::Source) << green;
    QTest::newRow("half-transparent brush") << rgb << int(PainterSetUp::Translated) << 0x80FF0000u;
}

namespace {

// The shape the region is made of in fillRegionPaintsWhatThePainterPaints: runs of every
// length, bands of one row and of several, holes, single pixels, runs that touch the
// edges. It is placed three times, past the canvas's top-left corner, in the middle, and
// past its bottom-right corner.
// clang-format off
const QStringList kShape { "########....##.#.#.#....",
                           "########....##..........",
                           "##....##....##.######...",
                           "##....##.......######...",
                           "##....######...##..##...",
                           "########..##...##..##.##",
                           "..........##...######.##",
                           "#.#.#.#...##..........##",
                           ".#.#.#.#..#############.",
                           "..........#...........#.",
                           "###...###.#.#########.#.",
                           "###...###.#...........#.",
                           "..........#############.",
                           "#......................#" };
// clang-format on
constexpr QPoint kShapePlaces[] = { { -4, -3 }, { 24, 6 }, { 46, 27 } };

// A photo stand-in of `size`: red across, green grain from `seed`, blue down.
QImage grainPhoto(QSize size, quint32 seed)
{
    QImage photo(size, QImage::Format_RGB32);
    QRandomGenerator grain(seed);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y,
                qRgb(x * 255 / size.width(), int(grain.bounded(256)), y * 255 / size.height()));
    return photo;
}

// The picture at `path` drawn into `target` on a grey 140 x 100 canvas of `format`, the
// painter moved by `translation`. With `clipped`, the painter clips to the whole canvas,
// which keeps the drawing layer off the canvas's memory: the painter's own result, what
// the direct path is held to.
QImage drawPictureOnGrey(
    const QString& path, QImage::Format format, QPoint translation, QRect target, bool clipped)
{
    QImage canvas(140, 100, format);
    canvas.fill(0xFF808080);
    QPainter painter(&canvas);
    painter.translate(translation);
    if (clipped)
        painter.setClipRect(QRect(QPoint(0, 0), canvas.size()).translated(-translation));
    TGPGraphics graphics(&painter);
    TGPBitmap bitmap(path.toStdWString().c_str());
    [&] {
        QCOMPARE(
            graphics.DrawImage(&bitmap, target.x(), target.y(), target.width(), target.height()),
            Ok);
    }();
    painter.end();
    return canvas;
}

} // namespace

// However the painter is set up, the region's pixels are the ones the painter itself would
// fill with one fillRect per run of the shape drawn above (the reference), over a speckled
// canvas. The region is united from every pixel of the shape and again from every run, so
// that it has its rectangles to merge; the reference knows nothing of the region.
void tst_Graphics::fillRegionPaintsWhatThePainterPaints()
{
    QFETCH(QImage::Format, format);
    QFETCH(int, setUp);
    QFETCH(uint, colour);
    GdiplusSession session;
    TGPRegion region;
    region.MakeEmpty();
    std::vector<QRect> rects;
    for (const QPoint place : kShapePlaces) {
        for (int y = 0; y < kShape.size(); ++y) {
            const QString& row = kShape[y];
            for (int x = 0; x < row.size();) {
                if (row[x] != '#') {
                    ++x;
                    continue;
                }
                int end = x;
                while (end < row.size() && row[end] == '#') {
                    region.Union({ place.x() + end, place.y() + y, 1, 1 });
                    ++end;
                }
                rects.emplace_back(place.x() + x, place.y() + y, end - x, 1);
                x = end;
            }
        }
    }
    for (const QRect& rect : rects)
        region.Union({ rect.x(), rect.y(), rect.width(), rect.height() });
    QImage background(64, 40, format);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x)
            background.setPixel(x, y, (x * 7 + y * 3) % 5 ? 0xFFFFFFFF : 0xFF2040C0);

    auto prepare = [&](QPainter& painter) {
        switch (PainterSetUp(setUp)) {
        case PainterSetUp::Plain:
            break;
        case PainterSetUp::Translated:
            painter.translate(-3, 4);
            break;
        case PainterSetUp::ClippedToARectangle:
            painter.setClipRect(10, 5, 30, 20);
            break;
        case PainterSetUp::ClippedToTwoRectangles:
            painter.setClipRegion(QRegion(0, 0, 20, 20) + QRegion(30, 25, 30, 10));
            break;
        case PainterSetUp::Scaled:
            painter.scale(2, 2);
            break;
        case PainterSetUp::HalfOpaque:
            painter.setOpacity(0.5);
            break;
        case PainterSetUp::Source:
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            break;
        }
    };
    QImage ours = background.copy();
    {
        QPainter painter(&ours);
        prepare(painter);
        TGPGraphics graphics(&painter);
        TGPSolidBrush brush(colour);
        QCOMPARE(graphics.FillRegion(&brush, &region), Ok);
    }
    QImage expected = background.copy();
    {
        QPainter painter(&expected);
        prepare(painter);
        // FillRegion always blends source over, whatever the painter's mode.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        for (const QRect& rect : rects)
            painter.fillRect(rect, QColor::fromRgba(colour));
    }
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x)
            QVERIFY2(ours.pixel(x, y) == expected.pixel(x, y),
                qPrintable(wrongPixel(
                    QStringLiteral("ours"), x, y, ours.pixel(x, y), expected.pixel(x, y))));
}

// A photo much larger than its destination is decoded at a fraction of its size; what
// reaches the screen must match a full decode scaled down smoothly, and the pixels a lock
// lends are still the full-size ones.
void tst_Graphics::largeJpegDrawsAsSmoothlyAsAFullDecode()
{
    GdiplusSession session;
    // Light and grain with hard edges and thin lines: unfiltered sampling (nearest pixel)
    // would differ from the reference by about 6 on average.
    QImage photo(1700, 1300, QImage::Format_RGB32);
    QRandomGenerator grain(3);
    for (int y = 0; y < photo.height(); ++y) {
        for (int x = 0; x < photo.width(); ++x) {
            const int n = int(grain.bounded(17)) - 8;
            photo.setPixel(x, y, qRgb(40 + x * 150 / 1700 + n, 60 + y * 120 / 1300 + n, 128 + n));
        }
    }
    {
        QPainter p(&photo);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(250, 240, 40));
        p.drawEllipse(300, 200, 500, 500);
        p.setBrush(QColor(20, 20, 20));
        p.drawRect(900, 600, 500, 300);
        p.setPen(QPen(Qt::white, 3));
        for (int i = 0; i < 20; ++i)
            p.drawLine(100 + i * 60, 900, 140 + i * 60, 1250);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg");
    QVERIFY(photo.save(path, "JPEG", 92));
    const QImage reference
        = QImage(path).scaled(202, 165, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    TGPBitmap bitmap(path.toStdWString().c_str());
    QCOMPARE(bitmap.GetWidth(), 1700u);
    const QImage drawn = paint(QSize(202, 165),
        [&](TGPGraphics& g) { QCOMPARE(g.DrawImage(&bitmap, 0, 0, 202, 165), Ok); });
    double total = 0;
    int worst = 0;
    for (int y = 0; y < 165; ++y) {
        for (int x = 0; x < 202; ++x) {
            const int d = channelDistance(drawn.pixel(x, y), reference.pixel(x, y));
            total += d;
            worst = std::max(worst, d);
        }
    }
    QVERIFY2(total / (202 * 165) < 2,
        qPrintable(QStringLiteral("mean %1, worst %2").arg(total / (202 * 165)).arg(worst)));

    BitmapData data;
    QCOMPARE(bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
    QCOMPARE(data.Width, 1700u);
    const QImage full(path);
    const auto* row = static_cast<const BYTE*>(data.Scan0) + qsizetype(data.Stride) * 700;
    const QRgb sample = full.pixel(900, 700);
    QCOMPARE(
        QRgb(0xFF000000 | row[900 * 4 + 2] << 16 | row[900 * 4 + 1] << 8 | row[900 * 4]), sample);
    bitmap.UnlockBits(&data);
}

void tst_Graphics::opaquePictureLandsWhereThePainterPutsIt_data()
{
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<QPoint>("translation");
    QTest::addColumn<QRect>("target");
    const auto rgb = QImage::Format_RGB32;
    QTest::newRow("at the origin") << rgb << QPoint(0, 0) << QRect(0, 0, 120, 90);
    QTest::newRow("inside, odd offset") << rgb << QPoint(0, 0) << QRect(7, 3, 101, 77);
    QTest::newRow("through the painter's offset") << rgb << QPoint(-5, 9) << QRect(11, 2, 90, 60);
    QTest::newRow("partly outside") << rgb << QPoint(0, 0) << QRect(60, 50, 100, 70);
    QTest::newRow("ARGB32 canvas") << QImage::Format_ARGB32 << QPoint(0, 0) << QRect(7, 3, 101, 77);
    QTest::newRow("premultiplied canvas")
        << QImage::Format_ARGB32_Premultiplied << QPoint(3, 1) << QRect(7, 3, 101, 77);
}

// An opaque picture shrunk straight into the canvas must give exactly what the painter
// gives with it: the same canvas drawn with a clip that covers all of it (which keeps the
// shrink off the canvas's memory) is the reference.
void tst_Graphics::opaquePictureLandsWhereThePainterPutsIt()
{
    QFETCH(QImage::Format, format);
    QFETCH(QPoint, translation);
    QFETCH(QRect, target);
    GdiplusSession session;
    const QImage photo = grainPhoto(QSize(300, 200), 5);
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg");
    QVERIFY(photo.save(path, "JPEG", 95));

    const QImage direct = drawPictureOnGrey(path, format, translation, target, false);
    const QImage reference = drawPictureOnGrey(path, format, translation, target, true);
    const QString difference = firstDifference(direct, reference, 0);
    QVERIFY2(difference.isEmpty(), qPrintable("direct " + difference));
    QVERIFY(direct.pixel(target.topLeft() + translation + QPoint(2, 2)) != 0xFF808080);
}

void tst_Graphics::jpegShrunkWhileDecodedLooksAsBefore_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("syncBands"); // whether a markerless scan may be cut by the sync pass
    QTest::addColumn<bool>("ahead"); // whether bands start before the decode ends

    const QImage photo = grainPhoto(QSize(300, 200), 7);
    const QByteArray baseline = writeJpeg(photo, { JpegVariant::YCbCr, 2, 2, 90 });
    const QByteArray full = writeJpeg(photo, { JpegVariant::YCbCr, 1, 1, 95 });
    const QByteArray grey = writeJpeg(photo, { JpegVariant::Gray, 1, 1, 95 });
    // Decoded in bands side by side, found by the sync pass, which hand over their rows all
    // at once at the end; sequentially with the pass switched off.
    QTest::newRow("baseline 4:2:0") << baseline << true << false;
    QTest::newRow("4:4:4") << full << true << false;
    QTest::newRow("grey") << grey << true << false;
    QTest::newRow("baseline 4:2:0, sync bands off") << baseline << false << true;
    QTest::newRow("4:4:4, sync bands off") << full << false << true;
    QTest::newRow("grey, sync bands off") << grey << false << true;
    QTest::newRow("progressive") << writeJpeg(photo, { JpegVariant::YCbCr, 2, 2, 90, true }) << true
                                 << true;
    // Decoded in bands at the markers.
    QTest::newRow("restart marker at every MCU row")
        << writeJpeg(photo, { JpegVariant::YCbCr, 2, 2, 90, false, (300 + 15) / 16 }) << true
        << false;
    // The decoder fills what is missing with grey, and steps over bad data; the sync pass
    // takes neither.
    QTest::newRow("cut short halfway") << baseline.left(baseline.size() / 2) << true << true;
    QByteArray corrupt = baseline;
    for (qsizetype i = corrupt.size() / 2; i < corrupt.size() / 2 + 40; ++i)
        corrupt[i] = char(i * 37);
    QTest::newRow("bad data in the middle") << corrupt << true << true;
}

// A JPEG shrunk into the canvas band by band while it decodes gives the pixels that
// decoding it whole and then shrinking it gave: the same canvas drawn with a clip that
// covers all of it (which keeps the shrink off the canvas's memory) is the reference.
void tst_Graphics::jpegShrunkWhileDecodedLooksAsBefore()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, syncBands);
    QFETCH(bool, ahead);
    // The sync pass needs a few threads in the pool, whatever the machine has.
    const bool wasEnabled = Imaging::jpegSyncBandsEnabled();
    const int threads = QThreadPool::globalInstance()->maxThreadCount();
    Imaging::setJpegSyncBandsEnabled(syncBands);
    QThreadPool::globalInstance()->setMaxThreadCount(std::max(threads, 8));
    const auto restore = qScopeGuard([wasEnabled, threads] {
        Imaging::setJpegSyncBandsEnabled(wasEnabled);
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
    });
    GdiplusSession session;
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg");
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
    out.close();
    const QRect target(7, 3, 101, 77); // a 1/2 decode, 150 x 100, covers it

    Imaging::resetWorkCounters();
    drawCounters() = {};
    const QImage streamed
        = drawPictureOnGrey(path, QImage::Format_RGB32, QPoint(0, 0), target, false);
    QCOMPARE(drawCounters().imagesWritten, 1);
    QCOMPARE(Imaging::workCounters().shrinkBandsAhead > 0, ahead);
    const QImage reference
        = drawPictureOnGrey(path, QImage::Format_RGB32, QPoint(0, 0), target, true);
    const QString difference = firstDifference(streamed, reference, 0);
    QVERIFY2(difference.isEmpty(), qPrintable("streamed " + difference));
}

namespace {

QString routeName(std::optional<DrawRoute> route)
{
    if (!route)
        return QStringLiteral("none");
    switch (*route) {
    case DrawRoute::ShrunkWhileDecoded:
        return QStringLiteral("shrunk while decoded");
    case DrawRoute::ShrunkInto:
        return QStringLiteral("shrunk into the image");
    case DrawRoute::ShrunkForPainter:
        return QStringLiteral("shrunk for the painter");
    case DrawRoute::ScaledByQt:
        return QStringLiteral("scaled by Qt");
    case DrawRoute::ScaledByPainter:
        return QStringLiteral("scaled by the painter");
    }
    return QStringLiteral("?");
}

} // namespace

void tst_Graphics::pictureTakesTheRouteItsCaseCallsFor_data()
{
    QTest::addColumn<QByteArray>("kind"); // the file's format: JPEG, BMP, or PNG with alpha
    QTest::addColumn<QSize>("photo");
    QTest::addColumn<QImage::Format>("canvas");
    QTest::addColumn<QRect>("target");
    QTest::addColumn<bool>("clipped"); // the painter clipped to the whole canvas
    QTest::addColumn<int>("draws"); // how often the same bitmap is drawn; the last counts
    QTest::addColumn<int>("route"); // a DrawRoute

    const QSize big(300, 200);
    const auto rgb = QImage::Format_RGB32;
    const QRect inside(7, 3, 101, 77); // on the 140 x 100 canvas
    QTest::newRow("JPEG still to be decoded, wholly inside") << QByteArray(
        "JPEG") << big << rgb << inside << false << 1 << int(DrawRoute::ShrunkWhileDecoded);
    QTest::newRow("JPEG drawn again, already decoded")
        << QByteArray("JPEG") << big << rgb << inside << false << 2 << int(DrawRoute::ShrunkInto);
    QTest::newRow("BMP, decoded when loaded")
        << QByteArray("BMP") << big << rgb << inside << false << 1 << int(DrawRoute::ShrunkInto);
    QTest::newRow("BMP the size of its place")
        << QByteArray("BMP") << inside.size() << rgb << inside << false << 1
        << int(DrawRoute::ShrunkInto);
    QTest::newRow("BMP on an ARGB32 canvas") << QByteArray("BMP") << big << QImage::Format_ARGB32
                                             << inside << false << 1 << int(DrawRoute::ShrunkInto);
    QTest::newRow("BMP on an RGB16 canvas")
        << QByteArray("BMP") << big << QImage::Format_RGB16 << inside << false << 1
        << int(DrawRoute::ShrunkForPainter);
    QTest::newRow("JPEG partly outside")
        << QByteArray("JPEG") << big << rgb << QRect(60, 50, 100, 70) << false << 1
        << int(DrawRoute::ShrunkForPainter);
    QTest::newRow("JPEG inside the painter's clip") << QByteArray(
        "JPEG") << big << rgb << inside << true << 1 << int(DrawRoute::ShrunkForPainter);
    QTest::newRow("BMP inside the painter's clip") << QByteArray("BMP") << big << rgb << inside
                                                   << true << 1 << int(DrawRoute::ShrunkForPainter);
    QTest::newRow("PNG with alpha, wholly inside")
        << QByteArray("PNG") << big << rgb << inside << false << 1
        << int(DrawRoute::ShrunkForPainter);
    QTest::newRow("BMP grows") << QByteArray("BMP") << QSize(60, 40) << rgb << inside << false << 1
                               << int(DrawRoute::ScaledByPainter);
    QTest::newRow("BMP grows across, shrinks down")
        << QByteArray("BMP") << QSize(90, 120) << rgb << inside << false << 1
        << int(DrawRoute::ScaledByPainter);
    QTest::newRow("JPEG still to be decoded, grows")
        << QByteArray("JPEG") << QSize(60, 40) << rgb << inside << false << 1
        << int(DrawRoute::ScaledByPainter);
}

// Which way a picture goes follows from where it lands, what it is and whether it
// shrinks; the counters agree with the route (the first two write into the canvas, the
// others hand the painter a picture), and the picture is drawn.
void tst_Graphics::pictureTakesTheRouteItsCaseCallsFor()
{
    QFETCH(QByteArray, kind);
    QFETCH(QSize, photo);
    QFETCH(QImage::Format, canvas);
    QFETCH(QRect, target);
    QFETCH(bool, clipped);
    QFETCH(int, draws);
    QFETCH(int, route);
    GdiplusSession session;
    QImage picture = grainPhoto(photo, 11);
    if (kind == "PNG") {
        picture = picture.convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                picture.setPixel(x, y, (picture.pixel(x, y) & 0xFFFFFF) | 0xC0000000);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("photo." + QString::fromLatin1(kind).toLower());
    QVERIFY(picture.save(path, kind.constData(), 95));

    QImage drawn(140, 100, canvas);
    drawn.fill(0xFF808080);
    const QRgb grey = drawn.pixel(0, 0);
    {
        QPainter painter(&drawn);
        if (clipped)
            painter.setClipRect(drawn.rect());
        TGPGraphics graphics(&painter);
        TGPBitmap bitmap(path.toStdWString().c_str());
        for (int i = 0; i < draws; ++i) {
            drawCounters() = {};
            QCOMPARE(graphics.DrawImage(
                         &bitmap, target.x(), target.y(), target.width(), target.height()),
                Ok);
        }
    }
    QCOMPARE(routeName(drawCounters().lastRoute), routeName(DrawRoute(route)));
    const bool direct = DrawRoute(route) == DrawRoute::ShrunkWhileDecoded
        || DrawRoute(route) == DrawRoute::ShrunkInto;
    QCOMPARE(drawCounters().imagesWritten, direct ? 1 : 0);
    QCOMPARE(drawCounters().imagesToPainter, direct ? 0 : 1);
    QVERIFY(drawn.pixel(target.center()) != grey);
}

// A scaled screen: the painter's image has a device pixel ratio, and the panel sits at
// (5, 5) in the window, as a widget's painter on the window's backing store has them.
void tst_Graphics::scaleRows()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QPoint>("panel"); // where the panel's origin is, in the window
    QTest::addColumn<QPointF>("offset"); // the region's Translate, or the picture's place
    QTest::newRow("1") << qreal(1) << QPoint(5, 5) << QPointF(3.5, 2);
    QTest::newRow("1.5, half-pixel offset") << qreal(1.5) << QPoint(5, 5) << QPointF(3.5, 2.5);
    QTest::newRow("1.5, whole offset") << qreal(1.5) << QPoint(5, 6) << QPointF(4, 1);
    QTest::newRow("2") << qreal(2) << QPoint(5, 5) << QPointF(3.5, 2);
    QTest::newRow("1.25") << qreal(1.25) << QPoint(5, 5) << QPointF(2.5, 3.5);
    QTest::newRow("3") << qreal(3) << QPoint(1, 2) << QPointF(0.5, 0.5);
}

// The silhouette is written into the image's rows at every scale, never handed to the
// painter, and fills exactly the device pixels the painter would fill for its rectangles:
// whole device pixels, each either green or as it was.
void tst_Graphics::fillRegionWritesDevicePixelsAtEveryScale()
{
    QFETCH(qreal, ratio);
    QFETCH(QPoint, panel);
    QFETCH(QPointF, offset);
    GdiplusSession session;
    const QStringList art { "..##....#.", ".####..##.", "#..#.#....", "...######.", ".#.......#" };
    TGPRegion region;
    region.MakeEmpty();
    for (int y = 0; y < art.size(); ++y)
        for (int x = 0; x < art[y].size(); ++x)
            if (art[y][x] == '#')
                region.Union({ x, y, 1, 1 });
    QCOMPARE(region.Translate(float(offset.x()), float(offset.y())), Ok);
    const QSize device(qCeil(30 * ratio), qCeil(20 * ratio));
    auto canvas = [&] {
        QImage image(device, QImage::Format_RGB32);
        image.fill(Qt::white);
        image.setDevicePixelRatio(ratio);
        return image;
    };
    const QRgb green = qRgb(0, 128, 0);

    QImage ours = canvas();
    drawCounters() = {};
    {
        QPainter painter(&ours);
        painter.translate(panel);
        TGPGraphics graphics(&painter);
        const TGPSolidBrush brush(0xFF008000);
        QCOMPARE(graphics.FillRegion(&brush, &region), Ok);
    }
    const QStringList rectangles = scans(region);
    QCOMPARE(drawCounters().rectanglesToPainter, 0);
    QCOMPARE(drawCounters().rectanglesWritten, rectangles.size());

    // Qt's own raster fill of the same rectangles on the same painter is the model.
    QImage expected = canvas();
    {
        QPainter painter(&expected);
        painter.translate(panel);
        for (const QString& scan : rectangles) {
            const QStringList parts = scan.split(QRegularExpression("[ ,x]"));
            painter.fillRect(
                QRect(parts[0].toInt(), parts[1].toInt(), parts[2].toInt(), parts[3].toInt()),
                QColor(green));
        }
    }
    int greenPixels = 0;
    for (int y = 0; y < device.height(); ++y)
        for (int x = 0; x < device.width(); ++x) {
            QVERIFY2(ours.pixel(x, y) == expected.pixel(x, y),
                qPrintable(wrongPixel(
                    QStringLiteral("device"), x, y, ours.pixel(x, y), expected.pixel(x, y))));
            greenPixels += ours.pixel(x, y) == green;
        }
    // Each bitmap pixel covers ratio x ratio device pixels, give or take its edges.
    const int shapePixels = int(art.join(QString()).count('#'));
    QVERIFY2(std::abs(greenPixels - shapePixels * ratio * ratio) <= shapePixels * ratio,
        qPrintable(QStringLiteral("%1 green device pixels").arg(greenPixels)));
}

// An opaque picture larger than its place is shrunk into the image's rows at every scale:
// to exactly the device pixels between its edges, each edge rounded to the nearest device
// pixel (halves up), with the plain shrink's pixels, and nothing around it touched.
void tst_Graphics::opaquePictureFillsItsDevicePixelsAtEveryScale()
{
    QFETCH(qreal, ratio);
    QFETCH(QPoint, panel);
    QFETCH(QPointF, offset);
    GdiplusSession session;
    const QImage photo = grainPhoto(QSize(180, 120), 20);
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.bmp");
    QVERIFY(photo.save(path, "BMP"));
    const QRect target(qFloor(offset.x()), qFloor(offset.y()), 41, 27);

    const QSize device(qCeil(60 * ratio), qCeil(45 * ratio));
    QImage canvas(device, QImage::Format_RGB32);
    const QRgb grey = 0xFF808080;
    canvas.fill(grey);
    canvas.setDevicePixelRatio(ratio);
    drawCounters() = {};
    {
        QPainter painter(&canvas);
        painter.translate(panel);
        TGPGraphics graphics(&painter);
        TGPBitmap bitmap(path.toStdWString().c_str());
        QCOMPARE(
            graphics.DrawImage(&bitmap, target.x(), target.y(), target.width(), target.height()),
            Ok);
    }
    QCOMPARE(drawCounters().imagesToPainter, 0);
    QCOMPARE(drawCounters().imagesWritten, 1);

    auto edge = [&](int logical) { return qFloor(logical * ratio + 0.5); };
    const QRect landing(QPoint(edge(panel.x() + target.left()), edge(panel.y() + target.top())),
        QPoint(edge(panel.x() + target.left() + target.width()) - 1,
            edge(panel.y() + target.top() + target.height()) - 1));
    const QImage expected = referenceShrink(photo, landing.size());
    for (int y = 0; y < device.height(); ++y)
        for (int x = 0; x < device.width(); ++x) {
            const QRgb seen = canvas.pixel(x, y);
            if (!landing.contains(x, y)) {
                QVERIFY2(seen == grey,
                    qPrintable(wrongPixel(QStringLiteral("outside"), x, y, seen, grey)));
                continue;
            }
            const QRgb want = expected.pixel(x - landing.x(), y - landing.y());
            QVERIFY2(std::abs(qRed(seen) - qRed(want)) <= 1
                    && std::abs(qGreen(seen) - qGreen(want)) <= 1
                    && std::abs(qBlue(seen) - qBlue(want)) <= 1,
                qPrintable(wrongPixel(QStringLiteral("inside"), x, y, seen, want)));
        }
}

QTEST_GUILESS_MAIN(tst_Graphics)
// A fill the size of a panel is written in bands of rows on the pool, its wide rows around
// the cache. Cut at any band edge, begun at any pixel of a row, it fills exactly what the
// painter fills: a large rectangle of odd size, a tall thin one through every band edge,
// one a row high, each with its rectangle of FillRectangle, all over a speckled canvas.
void tst_Graphics::panelSizedFillWritesWhatThePainterFills()
{
    QFETCH(qreal, ratio);
    QFETCH(QPoint, panel);
    QFETCH(QPointF, offset);
    GdiplusSession session;
    const std::vector<QRect> rects { { 0, 0, 1037, 499 }, { 1050, 3, 3, 480 },
        { 1060, 100, 37, 1 } };
    TGPRegion region;
    region.MakeEmpty();
    for (const QRect& r : rects)
        QCOMPARE(region.Union({ r.x(), r.y(), r.width(), r.height() }), Ok);
    QCOMPARE(region.Translate(float(offset.x()), float(offset.y())), Ok);
    const QSize device(qCeil(1110 * ratio), qCeil(510 * ratio));
    const QImage speckled = grainPhoto(device, 7);
    const QRgb green = qRgb(0, 128, 0);
    const TGPSolidBrush brush(0xFF008000);
    enum Call
    {
        Region,
        Rectangles
    };
    for (const Call call : { Region, Rectangles }) {
        QImage ours = speckled;
        ours.setDevicePixelRatio(ratio);
        drawCounters() = {};
        {
            QPainter painter(&ours);
            painter.translate(panel);
            TGPGraphics graphics(&painter);
            if (call == Region)
                QCOMPARE(graphics.FillRegion(&brush, &region), Ok);
            for (const QRect& r : rects)
                if (call == Rectangles)
                    QCOMPARE(graphics.FillRectangle(&brush, r.x() + qFloor(offset.x() + 0.5),
                                 r.y() + qFloor(offset.y() + 0.5), r.width(), r.height()),
                        Ok);
        }
        QCOMPARE(drawCounters().rectanglesToPainter, 0);
        QImage expected = speckled;
        expected.setDevicePixelRatio(ratio);
        {
            QPainter painter(&expected);
            painter.translate(panel);
            for (const QRect& r : rects)
                painter.fillRect(r.translated(qFloor(offset.x() + 0.5), qFloor(offset.y() + 0.5)),
                    QColor(green));
        }
        const QString difference = firstDifference(ours, expected, 0);
        QVERIFY2(difference.isEmpty(),
            qPrintable((call == Region ? QStringLiteral("FillRegion, ")
                                       : QStringLiteral("FillRectangle, "))
                + difference));
    }
}

#include "tst_graphics.moc"
