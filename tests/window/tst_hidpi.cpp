// SPDX-License-Identifier: MIT
// The real program on a scaled screen, on an Xvfb of the test's own: scaled by Qt's
// QT_SCALE_FACTOR, or by the Xft.dpi resource a desktop sets for a high-density screen.
// Read back in device pixels: the window's size, the picture at the screen's own
// resolution, the silhouette's pixels scaled without blur, the margins scaled.

#include "TestSupport.h"
#include "WindowServers.h"

#include <QFile>
#include <QTest>

namespace {

constexpr QSize kClient(212, 175);
constexpr QSize kBitmap(40, 30);
constexpr QRgb kGreen = 0xFF008000;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kMargin = kQtButtonFace;

// One device pixel black, the next white: drawn small and scaled up, it would turn into
// 2x2 blocks or grey.
QImage checkerboard(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, (x + y) % 2 ? kWhite : kBlack);
    return image;
}

} // namespace

class tst_HiDpi : public QObject
{
    Q_OBJECT

private slots:
    void scaledScreen_data();
    void scaledScreen();

private:
    // What is wrong with `shot`, or an empty string.
    static QString doubledFault(const QImage& shot, const QStringList& art, const QImage& picture);
    static QString noBlendFault(const QImage& shot, const QStringList& art);
};

void tst_HiDpi::scaledScreen_data()
{
    QTest::addColumn<QString>("scaleFactor"); // QT_SCALE_FACTOR, or empty
    QTest::addColumn<int>("xftDpi"); // the Xft.dpi resource, or 0
    QTest::addColumn<int>("twiceScale"); // the scale, doubled: 4 for 2, 3 for 1.5
    QTest::newRow("QT_SCALE_FACTOR=2") << QStringLiteral("2") << 0 << 4;
    QTest::newRow("Xft.dpi 192") << QString() << 192 << 4;
    QTest::newRow("QT_SCALE_FACTOR=1.5") << QStringLiteral("1.5") << 0 << 3;
    QTest::newRow("Xft.dpi 144") << QString() << 144 << 3;
}

void tst_HiDpi::scaledScreen()
{
    QFETCH(QString, scaleFactor);
    QFETCH(int, xftDpi);
    QFETCH(int, twiceScale);
    const bool exact = twiceScale == 4;
    auto scaled = [&](int length) { return (length * twiceScale + 1) / 2; };

    WindowServers servers;
    const QString error = servers.startX(QSize(1920, 1440), 190);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    if (!scaleFactor.isEmpty())
        servers.environment().insert("QT_SCALE_FACTOR", scaleFactor);
    if (xftDpi) {
        const QString dpiError = servers.setXftDpi(xftDpi);
        QVERIFY2(dpiError.isEmpty(), qPrintable(dpiError));
    }

    const QStringList art = patternArt(kBitmap);
    QVERIFY(imageFromArt(art).save(servers.folder() + "/503.bmp", "BMP"));
    // At 2 the picture is as large as the panel in device pixels, so drawn at the
    // screen's resolution it lands pixel for pixel. At 1.5 it is plain white: only the
    // silhouette's edges are under test there.
    const QSize devicePanel(scaled(kClient.width() - 10), scaled(kClient.height() - 10));
    QImage picture = checkerboard(devicePanel);
    if (!exact)
        picture.fill(kWhite);
    QVERIFY(picture.save(servers.folder() + "/051946.jpg", "PNG"));

    ProgramRun program;
    QVERIFY(program.launch(servers.environment(), servers.folder()));
    const QString window = servers.waitForWindow(program.processId());
    QVERIFY2(!window.isEmpty(), "the program showed no window");

    const QSize client = servers.clientGeometry(window).size();
    QCOMPARE(client, QSize(scaled(kClient.width()), scaled(kClient.height())));
    // Until the screenshot shows what it must: a window mapped before its first paint
    // shows black.
    QString fault;
    pollUntil([&] {
        const QImage shot = servers.screenshot(window);
        if (shot.size() != client)
            fault = QStringLiteral("the screenshot is %1x%2").arg(shot.width()).arg(shot.height());
        else
            fault = exact ? doubledFault(shot, art, picture) : noBlendFault(shot, art);
        return fault.isEmpty();
    });
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

// At 2 everything is doubled: the margin is 10 device pixels, each bitmap pixel a 2x2
// block where it lands at 1x, times two (81 and 67.5 rounded up from the 202 x 165 panel's
// corner at 5, 5, as tst_panel's table has it), and the picture lands pixel for pixel.
QString tst_HiDpi::doubledFault(const QImage& shot, const QStringList& art, const QImage& picture)
{
    const QSize client = shot.size();
    const QRect panel(QPoint(10, 10), picture.size());
    const QPoint offset(2 * (5 + 81), 2 * (5 + 68));
    for (int y = 0; y < client.height(); ++y)
        for (int x = 0; x < client.width(); ++x) {
            QRgb expected = kMargin;
            if (panel.contains(x, y)) {
                const int bx = (x - offset.x()) / 2;
                const int by = (y - offset.y()) / 2;
                const bool shape = x >= offset.x() && y >= offset.y() && bx < kBitmap.width()
                    && by < kBitmap.height() && art[by][bx] != '.';
                expected
                    = shape ? kGreen : picture.pixel(x - panel.x(), y - panel.y()) | 0xFF000000;
            }
            if (shot.pixel(x, y) != expected)
                return wrongPixel(QStringLiteral("device"), x, y, shot.pixel(x, y), expected);
        }
    return {};
}

// At 1.5 a pixel edge of the bitmap falls on half a device pixel; it must still land on a
// whole one: every device pixel is the margin, the white or the green, and the silhouette
// has as many green pixels as the bitmap's shape scaled by 1.5 x 1.5, give or take its
// edges. 5 pixels of margin are 7 or 8 device pixels on every side.
QString tst_HiDpi::noBlendFault(const QImage& shot, const QStringList& art)
{
    const QSize client = shot.size();
    int green = 0;
    for (int y = 0; y < client.height(); ++y)
        for (int x = 0; x < client.width(); ++x) {
            const QRgb pixel = shot.pixel(x, y);
            if (pixel != kMargin && pixel != kWhite && pixel != kGreen)
                return QStringLiteral("device pixel %1,%2 is %3, a blend")
                    .arg(x)
                    .arg(y)
                    .arg(pixel, 8, 16);
            green += pixel == kGreen;
        }
    int shapePixels = 0;
    for (const QString& row : art)
        shapePixels += int(row.size() - row.count('.'));
    if (std::abs(green - shapePixels * 9 / 4) > shapePixels)
        return QStringLiteral("%1 green pixels for %2 shape pixels").arg(green).arg(shapePixels);
    auto marginRun = [&](QPoint from, QPoint step) {
        int run = 0;
        for (QPoint at = from; shot.rect().contains(at) && shot.pixel(at) == kMargin; at += step)
            ++run;
        return run;
    };
    const int midX = client.width() / 2;
    const int midY = client.height() / 2;
    for (const int run :
        { marginRun({ 0, midY }, { 1, 0 }), marginRun({ client.width() - 1, midY }, { -1, 0 }),
            marginRun({ midX, 0 }, { 0, 1 }), marginRun({ midX, client.height() - 1 }, { 0, -1 }) })
        if (run != 7 && run != 8)
            return QStringLiteral("a margin of %1").arg(run);
    return {};
}

QTEST_MAIN(tst_HiDpi)
#include "tst_hidpi.moc"
