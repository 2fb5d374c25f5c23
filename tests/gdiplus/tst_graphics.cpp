// SPDX-License-Identifier: MIT
#include "TestSupport.h"
#include "gdiplus/TGPGraphics.h"
#include "gdiplus/TGPImage.h"
#include "gdiplus/TGPRegion.h"
#include "gdiplus/TGPSolidBrush.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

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
    QImage photo(300, 200, QImage::Format_RGB32);
    QRandomGenerator grain(5);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x * 255 / 300, int(grain.bounded(256)), y * 255 / 200));
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.jpg");
    QVERIFY(photo.save(path, "JPEG", 95));

    auto draw = [&](bool clipped) {
        QImage canvas(140, 100, format);
        canvas.fill(0xFF808080);
        QPainter painter(&canvas);
        painter.translate(translation);
        if (clipped)
            painter.setClipRect(QRect(QPoint(0, 0), canvas.size()).translated(-translation));
        TGPGraphics graphics(&painter);
        TGPBitmap bitmap(path.toStdWString().c_str());
        [&] {
            QCOMPARE(graphics.DrawImage(
                         &bitmap, target.x(), target.y(), target.width(), target.height()),
                Ok);
        }();
        painter.end();
        return canvas;
    };
    const QImage direct = draw(false);
    const QImage reference = draw(true);
    for (int y = 0; y < direct.height(); ++y)
        for (int x = 0; x < direct.width(); ++x)
            QVERIFY2(direct.pixel(x, y) == reference.pixel(x, y),
                qPrintable(wrongPixel(
                    QStringLiteral("direct"), x, y, direct.pixel(x, y), reference.pixel(x, y))));
    QVERIFY(direct.pixel(target.topLeft() + translation + QPoint(2, 2)) != 0xFF808080);
}

QTEST_GUILESS_MAIN(tst_Graphics)
#include "tst_graphics.moc"
