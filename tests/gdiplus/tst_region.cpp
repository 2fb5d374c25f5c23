// SPDX-License-Identifier: MIT
#include "TestSupport.h"
#include "gdiplus/TGPRegion.h"

#include <QRandomGenerator>
#include <QTest>
#include <cmath>
#include <limits>

using namespace Gdiplus;

// Checks TGPRegion by comparing its list of rectangles, written by scans() as "x,y WxH" text, with
// lists worked out by hand. The tests start from a region emptied with MakeEmpty, because a new
// one covers the plane and would swallow each added rectangle. Table-driven tests fetch their rows
// from the function of the same name ending in _data. One randomised test paints the same
// rectangles on a plain grid and compares pixels. Failed calls are checked for their status and
// also for leaving the rectangles as they were.
Q_DECLARE_METATYPE(QList<TGPRect>)

class tst_Region : public QObject
{
    Q_OBJECT

private slots:
    void newRegionHoldsEveryPoint();
    void makeEmpty();
    void unionOfRects_data();
    void unionOfRects();
    void unionRejectsEdgesOutOfRange();
    void randomUnionsMatchAGrid();
    void translateRoundsHalfUp_data();
    void translateRoundsHalfUp();
    void translateRejects_data();
    void translateRejects();
    void unionAfterTranslate();
};

void tst_Region::newRegionHoldsEveryPoint()
{
    // A default region is unbounded in effect but is still reported as one finite rectangle: it
    // starts at -4194304 and is 8388608 wide, so its last column is 4194303, the second point
    // tested.
    TGPRegion region;
    QVERIFY(region.IsVisible(0, 0));
    QVERIFY(region.IsVisible(-4194304, 4194303));
    QCOMPARE(scans(region), QStringList { "-4194304,-4194304 8388608x8388608" });
}

void tst_Region::makeEmpty()
{
    TGPRegion region;
    QCOMPARE(region.MakeEmpty(), Ok);
    QVERIFY(!region.IsVisible(0, 0));
    QCOMPARE(region.GetRegionScansCount(), 0u);
    // The bounds start with values other than zero, so a GetBounds that returned Ok without
    // writing them would fail the comparison.
    TGPRect bounds { 1, 2, 3, 4 };
    QCOMPARE(region.GetBounds(&bounds), Ok);
    QCOMPARE(bounds, TGPRect {});
}

void tst_Region::unionOfRects_data()
{
    QTest::addColumn<QList<TGPRect>>("rects");
    QTest::addColumn<QStringList>("expected");

    // Rows merge downwards when they touch and have the same runs: y 0, 1 and 2 all span x 0 to 4,
    // so one rectangle of height 3 comes out.
    QTest::newRow("identical rows merge into one rectangle") << QList<TGPRect> { { 0, 0, 4, 1 },
        { 0, 1, 4, 1 }, { 0, 2, 4, 1 } } << QStringList { "0,0 4x3" };
    QTest::newRow("rows that differ stay apart") << QList<TGPRect> { { 0, 0, 4, 1 },
        { 1, 1, 4, 1 } } << QStringList { "0,0 4x1", "1,1 4x1" };
    QTest::newRow("a gap between rows keeps bands apart") << QList<TGPRect> { { 0, 0, 4, 1 },
        { 0, 2, 4, 1 } } << QStringList { "0,0 4x1", "0,2 4x1" };
    QTest::newRow("touching runs in a row merge")
        << QList<TGPRect> { { 0, 0, 2, 1 }, { 2, 0, 3, 1 } } << QStringList { "0,0 5x1" };
    QTest::newRow("two runs per row, three rows") << QList<TGPRect> { { 0, 0, 1, 1 },
        { 3, 0, 1, 1 }, { 0, 1, 1, 1 }, { 3, 1, 1, 1 }, { 0, 2, 1, 1 }, { 3, 2, 1, 1 } }
                                                  << QStringList { "0,0 1x3", "3,0 1x3" };
    // The upper row has runs 0-2 and 3-4, the lower one just 0-2. Bands are compared as whole
    // lists of runs, so the shared run 0-2 is not joined into a rectangle of height 2.
    QTest::newRow("a row that extends the one above only in part")
        << QList<TGPRect> { { 0, 0, 2, 1 }, { 3, 0, 1, 1 }, { 0, 1, 2, 1 } }
        << QStringList { "0,0 2x1", "3,0 1x1", "0,1 2x1" };
    QTest::newRow("out of order: a rectangle above")
        << QList<TGPRect> { { 0, 5, 2, 1 }, { 0, 0, 2, 5 } } << QStringList { "0,0 2x6" };
    QTest::newRow("out of order: left of the last run") << QList<TGPRect> { { 5, 0, 2, 1 },
        { 0, 0, 2, 1 } } << QStringList { "0,0 2x1", "5,0 2x1" };
    // The squares share rows 2 and 3. That gives three bands: rows 0-1 with x 0 to 4, rows 2-3
    // with x 0 to 6, rows 4-5 with x 2 to 6.
    QTest::newRow("overlap splits bands") << QList<TGPRect> { { 0, 0, 4, 4 }, { 2, 2, 4, 4 } }
                                          << QStringList { "0,0 4x2", "0,2 6x2", "2,4 4x2" };
    QTest::newRow("a rectangle inside changes nothing")
        << QList<TGPRect> { { 0, 0, 10, 10 }, { 2, 2, 3, 3 } } << QStringList { "0,0 10x10" };
    // The third rectangle covers x 1 to 6 and overlaps both earlier spans, 0-2 and 5-7, so a
    // single span 0-7 must replace the two.
    QTest::newRow("bridging two spans") << QList<TGPRect> { { 0, 0, 2, 2 }, { 5, 0, 2, 2 },
        { 1, 0, 5, 2 } } << QStringList { "0,0 7x2" };
    // Empty and negative sizes are no error: unionOfRects expects Ok from each Union, and such a
    // rectangle leaves no trace in the result.
    QTest::newRow("zero width and negative height add nothing") << QList<TGPRect> { { 0, 0, 0, 5 },
        { 1, 1, 3, -1 }, { 2, 2, 1, 1 } } << QStringList { "2,2 1x1" };
    QTest::newRow("negative coordinates")
        << QList<TGPRect> { { -5, -3, 2, 1 }, { -5, -2, 2, 1 } } << QStringList { "-5,-3 2x2" };
}

void tst_Region::unionOfRects()
{
    QFETCH(QList<TGPRect>, rects);
    QFETCH(QStringList, expected);
    TGPRegion region;
    region.MakeEmpty();
    for (const TGPRect& rect : rects)
        QCOMPARE(region.Union(rect), Ok);
    QCOMPARE(scans(region), expected);
    // The rectangles could look right while the region's inner structure is not, so its own
    // consistency check runs as well.
    QVERIFY(region.validate());
}

void tst_Region::unionRejectsEdgesOutOfRange()
{
    TGPRegion region;
    region.MakeEmpty();
    constexpr INT limit = TGPRegion::kCoordinateLimit;
    // A right edge exactly at the limit is accepted, as limit - 1 + 1 equals limit; the next call
    // goes one past it.
    QCOMPARE(region.Union({ limit - 1, 0, 1, 1 }), Ok);
    QCOMPARE(region.Union({ limit, 0, 1, 1 }), InvalidParameter);
    // The sum of X and Width does not fit in 32 bits here, so the edge has to be judged without
    // overflowing first.
    QCOMPARE(
        region.Union({ std::numeric_limits<INT>::max(), 0, std::numeric_limits<INT>::max(), 1 }),
        InvalidParameter);
    QCOMPARE(region.Union({ 0, -limit - 1, 1, 1 }), InvalidParameter);
    // Reading the last status also resets it: the first call returns the error, the second returns
    // Ok. Swapping or dropping one of these calls changes what the other sees.
    QCOMPARE(region.GetLastStatus(), InvalidParameter);
    QCOMPARE(region.GetLastStatus(), Ok);
    QCOMPARE(scans(region), QStringList { QStringLiteral("%1,0 1x1").arg(limit - 1) });
}

// Unions in any order, checked pixel by pixel against a plain grid.
void tst_Region::randomUnionsMatchAGrid()
{
    // The fixed seed makes each run build the same 200 regions, so a failure can be repeated.
    QRandomGenerator random(20261222);
    constexpr int size = 48;
    for (int round = 0; round < 200; ++round) {
        bool grid[size][size] = {};
        TGPRegion region;
        region.MakeEmpty();
        QStringList added;
        const int count = 1 + int(random.bounded(12));
        for (int i = 0; i < count; ++i) {
            // Corners lie from -4 to 43 and sizes from 0 to 19, so rectangles can be empty or
            // stick out of the 48 x 48 grid on any side. What lies outside the grid is not
            // compared.
            const TGPRect rect { int(random.bounded(size)) - 4, int(random.bounded(size)) - 4,
                int(random.bounded(20)), int(random.bounded(20)) };
            added << QStringLiteral("{%1, %2, %3, %4}")
                         .arg(rect.X)
                         .arg(rect.Y)
                         .arg(rect.Width)
                         .arg(rect.Height);
            region.Union(rect);
            for (int y = std::max(rect.Y, 0); y < std::min(rect.Y + rect.Height, size); ++y)
                for (int x = std::max(rect.X, 0); x < std::min(rect.X + rect.Width, size); ++x)
                    grid[y][x] = true;
        }
        // The message lists the rectangles in the order they were added, enough to turn a failing
        // round into a row of unionOfRects_data.
        const QByteArray row = "rects " + added.join(", ").toLatin1();
        QVERIFY2(region.validate(), row);
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                if (region.IsVisible(x, y) != grid[y][x])
                    QFAIL(qPrintable(QStringLiteral("pixel %1,%2 differs after %3")
                                         .arg(x)
                                         .arg(y)
                                         .arg(QString(row))));
    }
}

void tst_Region::translateRoundsHalfUp_data()
{
    // The steps are a flat list of pairs, dx then dy, with one Translate per pair; the shift is
    // the total whole-pixel move expected.
    QTest::addColumn<QList<float>>("steps");
    QTest::addColumn<QPoint>("shift");

    QTest::newRow("whole") << QList<float> { 3, -2 } << QPoint(3, -2);
    // Rounding halves to even would give 0 and 2 here.
    QTest::newRow("half rounds up") << QList<float> { 0.5f, 2.5f } << QPoint(1, 3);
    // Halves go towards positive infinity, not away from zero: floor(-0.5 + 0.5) is 0 and
    // floor(-1.5 + 0.5) is -1.
    QTest::newRow("negative half rounds up") << QList<float> { -0.5f, -1.5f } << QPoint(0, -1);
    QTest::newRow("just under a half") << QList<float> { 1.49f, -0.51f } << QPoint(1, -1);
    // The exact offset has to be kept between calls: 0.5 + 0.5 is 1, while rounding each step by
    // itself would move the region by 2.
    QTest::newRow("two halves add up before rounding")
        << QList<float> { 0.5f, 0, 0.5f, 0 } << QPoint(1, 0);
}

void tst_Region::translateRoundsHalfUp()
{
    QFETCH(QList<float>, steps);
    QFETCH(QPoint, shift);
    TGPRegion region;
    region.MakeEmpty();
    region.Union({ 10, 20, 3, 2 });
    region.Union({ 11, 22, 1, 1 });
    for (qsizetype i = 0; i + 1 < steps.size(); i += 2)
        QCOMPARE(region.Translate(steps[i], steps[i + 1]), Ok);
    const QStringList expected {
        QStringLiteral("%1,%2 3x2").arg(10 + shift.x()).arg(20 + shift.y()),
        QStringLiteral("%1,%2 1x1").arg(11 + shift.x()).arg(22 + shift.y())
    };
    QCOMPARE(scans(region), expected);
    TGPRect bounds;
    region.GetBounds(&bounds);
    // The 3 x 2 block and the single pixel below it span 3 x 3. The pixel at 10,22 before the
    // shift is inside these bounds but not in the region, which the last check uses to tell a real
    // hit test from a bounds test.
    QCOMPARE(bounds, (TGPRect { 10 + shift.x(), 20 + shift.y(), 3, 3 }));
    QVERIFY(region.IsVisible(11 + shift.x(), 22 + shift.y()));
    QVERIFY(!region.IsVisible(10 + shift.x(), 22 + shift.y()));
}

void tst_Region::translateRejects_data()
{
    QTest::addColumn<float>("dx");
    QTest::addColumn<float>("dy");
    QTest::newRow("not a number") << std::numeric_limits<float>::quiet_NaN() << 0.f;
    QTest::newRow("infinite") << 0.f << std::numeric_limits<float>::infinity();
    QTest::newRow("past the coordinate limit") << 0.f << float(TGPRegion::kCoordinateLimit);
    // Such a value cannot be converted to a 32-bit integer with a defined result, so the range
    // must be tested while it is still a float.
    QTest::newRow("far past 32 bits") << -1e12f << 0.f;
}

void tst_Region::translateRejects()
{
    QFETCH(float, dx);
    QFETCH(float, dy);
    TGPRegion region;
    region.MakeEmpty();
    region.Union({ 0, 0, 2, 2 });
    QCOMPARE(region.Translate(dx, dy), InvalidParameter);
    // A rejected move leaves the region where it was, with no part of the offset applied.
    QCOMPARE(scans(region), QStringList { "0,0 2x2" });
}

void tst_Region::unionAfterTranslate()
{
    TGPRegion region;
    region.MakeEmpty();
    region.Union({ 0, 0, 2, 1 });
    QCOMPARE(region.Translate(2, 1), Ok);
    // The new rectangle is given in coordinates after the move, so it stays at 0,0 while the
    // earlier one is now at 2,1.
    QCOMPARE(region.Union({ 0, 0, 1, 1 }), Ok);
    QCOMPARE(scans(region), (QStringList { "0,0 1x1", "2,1 2x1" }));

    // After half a pixel the region reports rounded positions, 0.5 as 1 and 2.5 as 3, but the
    // offset is no longer whole. Union then answers NotImplemented and adds nothing, even for a
    // rectangle far from the others.
    QCOMPARE(region.Translate(0.5f, 0), Ok);
    QCOMPARE(region.Union({ 9, 9, 1, 1 }), NotImplemented);
    QCOMPARE(scans(region), (QStringList { "1,0 1x1", "3,1 2x1" }));
}

// No application object is created, as the tests need no event loop. The moc output is included
// after this because the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(tst_Region)
#include "tst_region.moc"
