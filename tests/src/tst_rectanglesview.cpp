// SPDX-License-Identifier: MIT
// The rectangles view: a small bitmap drawn as ASCII art, painted off-screen at a known
// zoom, every device pixel of its area compared with the rectangles drawn by hand; the
// legend's counts as a screen reader reads them; and the panel as before once it is off.

#include "PanelHarness.h"
#include "RectanglesView.h"
#include "TestSupport.h"
#include "Unit1.h"

#include <QAccessible>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A rectangle of the silhouette in bitmap pixels, and which of the two tints its band has.
struct Tinted
{
    QRect rect;
    int band;
};

// The colour the view must give device pixel `at` of a bitmap area at `origin`, zoomed by
// `zoom`, that holds `rects`: the tint of the rectangle it falls in (or the outline on the
// rectangle's edge from the outline zoom on), else the checker of its bitmap pixel.
QRgb expectedPixel(QPoint at, QPoint origin, int zoom, const QList<Tinted>& rects)
{
    const QPoint inside = at - origin;
    const QPoint pixel(inside.x() / zoom, inside.y() / zoom);
    for (const Tinted& tinted : rects) {
        if (!tinted.rect.contains(pixel))
            continue;
        const QRect cell(tinted.rect.topLeft() * zoom, tinted.rect.size() * zoom);
        const bool edge = inside.x() == cell.left() || inside.x() == cell.right()
            || inside.y() == cell.top() || inside.y() == cell.bottom();
        return zoom >= 4 && edge ? kViewOutline : kViewBandTints[tinted.band];
    }
    return (pixel.x() + pixel.y()) % 2 ? kViewCheckerDark : kViewCheckerLight;
}

} // namespace

Q_DECLARE_METATYPE(QList<Tinted>)

class tst_RectanglesView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void zoomedRectangles_data();
    void zoomedRectangles();
    void legendForScreenReaders();
    void offAgainIsThePanelAsBefore();

private:
    std::unique_ptr<GdiplusSession> m_session;
    QTemporaryDir m_dir;
};

void tst_RectanglesView::initTestCase()
{
    m_session = std::make_unique<GdiplusSession>();
    QVERIFY(m_dir.isValid());
}

void tst_RectanglesView::cleanupTestCase()
{
    m_session.reset();
}

void tst_RectanglesView::zoomedRectangles_data()
{
    QTest::addColumn<QStringList>("art");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QList<Tinted>>("rects");

    QTest::newRow("5x3 at 80, two bands, outlined")
        << QStringList { ".##..", ".##.#", "....." } << 80
        << QList<Tinted> { { QRect(1, 0, 2, 1), 0 }, { QRect(1, 1, 2, 1), 1 },
               { QRect(4, 1, 1, 1), 1 } };
    QTest::newRow("identical rows merged into one band") << QStringList { ".#..", ".#..",
        "..##" } << 100 << QList<Tinted> { { QRect(1, 0, 1, 2), 0 }, { QRect(2, 2, 2, 1), 1 } };
    // 110 pixels wide: the zoom is 3, below the outline's.
    const QString run = QString(10, u'.') + QString(20, u'#') + QString(80, u'.');
    QTest::newRow("at 3, no outline") << QStringList { run, run, QString(110, u'.') } << 3
                                      << QList<Tinted> { { QRect(10, 0, 20, 2), 0 } };
}

void tst_RectanglesView::zoomedRectangles()
{
    QFETCH(QStringList, art);
    QFETCH(int, zoom);
    QFETCH(QList<Tinted>, rects);
    QVERIFY(imageFromArt(art).save(m_dir.filePath("503.bmp"), "BMP"));
    const QSize panel(400, 300);
    PanelHarness harness(panel);
    ProgramOptions options;
    options.folder = m_dir.path();
    options.rectangles = true;
    harness.panel().SetOptions(options);
    const QImage shot = harness.paint();

    const QSize bitmap(int(art.first().size()), int(art.size()));
    QCOMPARE(rectanglesZoom(panel, bitmap), zoom);
    const QPoint origin(
        (panel.width() - bitmap.width() * zoom) / 2, (panel.height() - bitmap.height() * zoom) / 2);
    // The legend sits in the bottom-left corner; the bitmap's area is compared around it.
    QImage legend(panel, QImage::Format_RGB32);
    QPainter painter(&legend);
    Silhouette none;
    none.region = std::make_unique<Gdiplus::TGPRegion>();
    none.region->MakeEmpty();
    const QRect legendBox = paintRectanglesView(&painter, panel, none, KeyRule {});
    painter.end();
    QVERIFY2(legendBox.top() > panel.height() / 2, "the legend stays in its corner");

    const QRect area(origin, bitmap * zoom);
    int compared = 0;
    for (int y = 0; y < panel.height(); ++y) {
        for (int x = 0; x < panel.width(); ++x) {
            if (legendBox.adjusted(0, -16, 60, 0).contains(x, y))
                continue; // counts and a time of more digits than the empty one's
            const QRgb expected
                = area.contains(x, y) ? expectedPixel({ x, y }, origin, zoom, rects) : 0xFFFFFFFF;
            if (shot.pixel(x, y) != expected)
                QFAIL(qPrintable(wrongPixel("view", x, y, shot.pixel(x, y), expected)));
            compared += area.contains(x, y);
        }
    }
    QVERIFY(compared > area.width() * area.height() / 2);
}

void tst_RectanglesView::legendForScreenReaders()
{
    QVERIFY(imageFromArt({ ".##..", ".##.#", "....." }).save(m_dir.filePath("503.bmp"), "BMP"));
    PanelHarness harness(QSize(400, 300));
    ProgramOptions options;
    options.folder = m_dir.path();
    options.key.tolerance = 2;
    harness.panel().SetOptions(options);
    harness.panel().ShowRectangles(true);
    harness.paint();

    QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(&harness.panel());
    QVERIFY(panel);
    const QStringList lines = panel->text(QAccessible::Description).split(u'\n');
    QCOMPARE(lines.size(), 5);
    QCOMPARE(lines[0], "runs scanned: 3");
    QCOMPARE(lines[1], "rectangles after merging identical rows: 3");
    QCOMPARE(lines[2], "bands: 2");
    QCOMPARE(lines[3], "key: top-left pixel, tolerance 2");
    QVERIFY2(QRegularExpression("^region built in \\d+\\.\\d{3} ms$").match(lines[4]).hasMatch(),
        qPrintable(lines[4]));
}

// Off again, the panel paints as it did before the view was ever on, and says what it
// said.
void tst_RectanglesView::offAgainIsThePanelAsBefore()
{
    QVERIFY(imageFromArt(patternArt(QSize(30, 20))).save(m_dir.filePath("503.bmp"), "BMP"));
    PanelHarness harness(kPanelSize);
    ProgramOptions options;
    options.folder = m_dir.path();
    harness.panel().SetOptions(options);
    const QImage before = harness.paint();
    const QString description = harness.panel().accessibleDescription();
    harness.panel().ShowRectangles(true);
    const QImage view = harness.paint();
    QVERIFY(!firstDifference(before, view, 0).isEmpty());
    QVERIFY(harness.panel().accessibleDescription() != description);
    harness.panel().ShowRectangles(false);
    QCOMPARE(firstDifference(before, harness.paint(), 0), QString());
    QCOMPARE(harness.panel().accessibleDescription(), description);
}

QTEST_MAIN(tst_RectanglesView)
#include "tst_rectanglesview.moc"
