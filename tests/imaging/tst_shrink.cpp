// SPDX-License-Identifier: MIT
#include "ReferenceShrink.h"
#include "TestSupport.h"
#include "imaging/Shrink.h"
#include "imaging/ShrinkRows.h"

#include <QRandomGenerator>
#include <QTest>

using namespace Imaging;

// Checks shrinkImage and canShrink with pictures built in memory. Noise pictures from fixed seeds
// go through shrinkImage once for each ResamplePath; the Best result is held to within 1 of
// referenceShrink, and the Plain result must equal the Best one exactly. Hand-written one-row
// pictures then pin down rounding, shared pixels and alpha with no tolerance, and a last test
// covers the sizes and formats that are refused. The metatype declaration lets the test tables
// carry an image format as a column.
Q_DECLARE_METATYPE(QImage::Format)

namespace {

// Gives the full enumerator name, so that a printed row does not depend on the table's short local
// names. A further format in the table needs its own case here, or its failures would be reported
// as premultiplied.
QString formatName(QImage::Format format)
{
    switch (format) {
    case QImage::Format_RGB32:
        return QStringLiteral("QImage::Format_RGB32");
    case QImage::Format_ARGB32:
        return QStringLiteral("QImage::Format_ARGB32");
    default:
        return QStringLiteral("QImage::Format_ARGB32_Premultiplied");
    }
}

// Noise with smooth light under it, from a fixed seed. Premultiplied pixels keep their
// colour at or below their alpha.
QImage randomImage(QSize size, QImage::Format format, quint32 seed)
{
    QImage image(size, format);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        // The cast holds only for formats that store a pixel in 32 bits, as the three used here
        // do.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // RGB32 keeps its alpha byte at 255 and draws no random number for it, so the same
            // seed gives other colours in this format than in the two with alpha.
            const int a = format == QImage::Format_RGB32 ? 255 : int(random.bounded(256));
            auto c = [&](int base) {
                // The noise runs from -60 to 60 and the sum is clamped to a byte: a base of 128
                // gives 68 to 188, while a base of 20 can reach 0.
                const int value = qBound(0, base + int(random.bounded(121)) - 60, 255);
                // Since value is at most 255, the product cannot exceed the alpha: 200 at alpha
                // 128 is stored as 100.
                return format == QImage::Format_ARGB32_Premultiplied ? value * a / 255 : value;
            };
            // Red rises from left to right and green from top to bottom, so a result shifted or
            // swapped between the axes shows up; blue stays around the middle.
            line[x] = qRgba(c(x * 255 / size.width()), c(y * 255 / size.height()), c(128), a);
        }
    }
    return image;
}

// Builds a picture one pixel high. The values are stored as given, without conversion, so those
// for a premultiplied picture must already be premultiplied.
QImage row(std::initializer_list<QRgb> pixels, QImage::Format format)
{
    QImage image(int(pixels.size()), 1, format);
    int x = 0;
    for (const QRgb p : pixels)
        reinterpret_cast<QRgb*>(image.scanLine(0))[x++] = p;
    return image;
}

} // namespace

class tst_Shrink : public QObject
{
    Q_OBJECT

private slots:
    void matchesTheExactAreaMean_data();
    void matchesTheExactAreaMean();
    void averagesByCoveredShare_data();
    void averagesByCoveredShare();
    void refusesWhatItCannotShrink();
    void axisTableStepsAndRounds_data();
    void axisTableStepsAndRounds();
    void narrowFormStopsAtEightTaps_data();
    void narrowFormStopsAtEightTaps();
};

void tst_Shrink::matchesTheExactAreaMean_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<quint32>("seed");

    const auto rgb = QImage::Format_RGB32;
    const auto argb = QImage::Format_ARGB32;
    const auto pm = QImage::Format_ARGB32_Premultiplied;
    QTest::newRow("1/8 decode to the window") << QSize(500, 375) << QSize(202, 165) << rgb << 1u;
    QTest::newRow("1/2 decode to a maximised window")
        << QSize(2000, 1500) << QSize(1920, 1080) << rgb << 2u;
    QTest::newRow("same size") << QSize(33, 17) << QSize(33, 17) << rgb << 3u;
    QTest::newRow("odd sizes, odd target width") << QSize(97, 61) << QSize(31, 29) << rgb << 4u;
    QTest::newRow("a hair smaller") << QSize(101, 100) << QSize(100, 99) << rgb << 5u;
    QTest::newRow("one column") << QSize(1, 50) << QSize(1, 7) << rgb << 6u;
    QTest::newRow("one row") << QSize(50, 1) << QSize(7, 1) << rgb << 7u;
    QTest::newRow("to one pixel") << QSize(40, 30) << QSize(1, 1) << rgb << 8u;
    QTest::newRow("far smaller across only") << QSize(1000, 3) << QSize(3, 3) << rgb << 9u;
    // Up to 8 source pixels a target pixel on either axis, sums stay in 16 bits; past that,
    // in 32.
    QTest::newRow("the largest 16-bit shrink") << QSize(700, 560) << QSize(100, 80) << rgb << 13u;
    QTest::newRow("just past it") << QSize(701, 561) << QSize(100, 80) << rgb << 14u;
    QTest::newRow("7.3 to 1: some target pixels touch 9 source pixels")
        << QSize(730, 584) << QSize(100, 80) << rgb << 17u;
    QTest::newRow("16 bits across, 32 down") << QSize(300, 900) << QSize(100, 100) << rgb << 15u;
    QTest::newRow("straight alpha") << QSize(97, 61) << QSize(31, 29) << argb << 10u;
    QTest::newRow("straight alpha, same size") << QSize(9, 5) << QSize(9, 5) << argb << 11u;
    QTest::newRow("premultiplied") << QSize(97, 61) << QSize(30, 28) << pm << 12u;
    QTest::newRow("premultiplied, 7 to 1") << QSize(350, 210) << QSize(50, 30) << pm << 16u;
}

// Both loops against the exact mean, and against each other: the same integer arithmetic
// must give the same pixels.
void tst_Shrink::matchesTheExactAreaMean()
{
    QFETCH(QSize, source);
    QFETCH(QSize, target);
    QFETCH(QImage::Format, format);
    QFETCH(quint32, seed);
    const QImage input = randomImage(source, format, seed);
    const QImage expected = referenceShrink(input, target);
    const QImage best = shrinkImage(input, target, ResamplePath::Best);
    const QImage plain = shrinkImage(input, target, ResamplePath::Plain);
    // Pasted back into the table above, this row repeats the case.
    const QString asRow = QStringLiteral("QTest::newRow(\"...\") << QSize(%1, %2) << QSize(%3, "
                                         "%4) << %5 << %6u;")
                              .arg(source.width())
                              .arg(source.height())
                              .arg(target.width())
                              .arg(target.height())
                              .arg(formatName(format))
                              .arg(seed);
    // The exact mean may differ by one step from the integer result because of rounding.
    QString difference = firstDifference(best, expected, 1);
    QVERIFY2(difference.isEmpty(), qPrintable(difference + "\n" + asRow));
    // Plain is compared with Best, not with the reference, so no tolerance is needed. This check
    // is reached only when the one above has passed, because QVERIFY2 returns on failure.
    difference = firstDifference(plain, best, 0);
    QVERIFY2(difference.isEmpty(), qPrintable("plain and vector: " + difference + "\n" + asRow));
}

// Expected values are worked out by hand. In the three to two row a target pixel spans 1.5 source
// pixels: the first is (0 + 96 / 2) / 1.5 = 32, or 0x20, and the second (96 / 2 + 192) / 1.5 =
// 160, or 0xA0.
void tst_Shrink::averagesByCoveredShare_data()
{
    QTest::addColumn<QImage>("source");
    QTest::addColumn<QImage>("expected");

    const auto rgb = QImage::Format_RGB32;
    const auto argb = QImage::Format_ARGB32;
    const auto pm = QImage::Format_ARGB32_Premultiplied;
    // The mean is 127.5, and the expected 0x80 requires the half to round up.
    QTest::newRow("two to one") << row({ 0xFF000000, 0xFFFFFFFF }, rgb) << row({ 0xFF808080 }, rgb);
    // 3 to 2: the middle pixel is shared half and half.
    QTest::newRow("three to two, the middle shared")
        << row({ 0xFF000000, 0xFF606060, 0xFFC0C0C0 }, rgb) << row({ 0xFF202020, 0xFFA0A0A0 }, rgb);
    // A seventh has no exact binary fraction, so shares that add up to slightly less than one
    // could turn 255 into 254.
    QTest::newRow("seven to one, white stays white") << row(
        { 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF }, rgb)
                                                     << row({ 0xFFFFFFFF }, rgb);
    // Red and green average to 0x80 each in the first pixel, blue alone in the second; a carry
    // from one channel into its neighbour would show.
    QTest::newRow("channels stay apart") << row({ 0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFF000000 },
        rgb) << row({ 0xFF808000, 0xFF000080 }, rgb);
    // A transparent white next to opaque black: half-transparent black, not grey.
    QTest::newRow("transparent colour does not bleed")
        << row({ 0x00FFFFFF, 0xFF000000 }, argb) << row({ 0x80000000 }, pm);
    // Full red at alpha 0x80 becomes 255 * 128 / 255 = 128, which is why the red byte equals the
    // alpha.
    QTest::newRow("straight alpha premultiplied")
        << row({ 0x80FF0000, 0x80FF0000 }, argb) << row({ 0x80800000 }, pm);
}

void tst_Shrink::averagesByCoveredShare()
{
    QFETCH(QImage, source);
    QFETCH(QImage, expected);
    for (const ResamplePath path : { ResamplePath::Best, ResamplePath::Plain }) {
        // The target size comes from the expected picture, so a row's two pixel lists alone set
        // the ratio.
        const QImage shrunk = shrinkImage(source, expected.size(), path);
        const QString difference = firstDifference(shrunk, expected, 0);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }
}

void tst_Shrink::refusesWhatItCannotShrink()
{
    const QImage rgb(8, 8, QImage::Format_RGB32);
    // One axis larger than the source is enough for a refusal, even when the other stays the same.
    QVERIFY(!canShrink(rgb, QSize(9, 8)));
    QVERIFY(!canShrink(rgb, QSize(8, 9)));
    QVERIFY(!canShrink(rgb, QSize(0, 4)));
    QVERIFY(!canShrink(QImage(8, 8, QImage::Format_Indexed8), QSize(4, 4)));
    QVERIFY(!canShrink(QImage(), QSize(4, 4)));
    // Equal size still counts as a shrink, the upper bound of what is accepted.
    QVERIFY(canShrink(rgb, QSize(8, 8)));
    // A refusal reaches the caller as a null image.
    QVERIFY(shrinkImage(rgb, QSize(9, 9)).isNull());
}

// Each target index's first source index, its count of them, and its weights, worked out
// by hand as exact fractions of its span rounded to nearest, each weight the step of the
// rounded running total (so that they sum to exactly 1 << bits).
void tst_Shrink::axisTableStepsAndRounds_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("target");
    QTest::addColumn<int>("bits");
    QTest::addColumn<QStringList>("expected"); // "first:count weight,weight,..." per index

    // 2/3 of 16384 is 10922.67: rounded, not cut to 10922.
    QTest::newRow("3 to 2, the middle shared")
        << 3 << 2 << 14 << QStringList { "0:2 10923,5461", "1:2 5461,10923" };
    // Every span ends on a whole source pixel, which is not touched by the next index's
    // table nor by its own past the span.
    QTest::newRow("8 to 4, spans on whole pixels")
        << 8 << 4 << 14
        << QStringList { "0:2 8192,8192", "2:2 8192,8192", "4:2 8192,8192", "6:2 8192,8192" };
    // Spans of 2.5: 0.2 of 32768 is 6553.6, rounded up.
    QTest::newRow("10 to 4, spans of two and a half")
        << 10 << 4 << 15
        << QStringList { "0:3 13107,13107,6554", "2:3 6554,13107,13107", "5:3 13107,13107,6554",
               "7:3 6554,13107,13107" };
    // Spans of 7/3: the remainders add up to a whole pixel at the last index.
    QTest::newRow("7 to 3, spans of two and a third")
        << 7 << 3 << 14
        << QStringList { "0:3 7022,7021,2341", "2:3 4681,7022,4681", "4:3 2341,7021,7022" };
    QTest::newRow("11 to 4, four taps in the middle")
        << 11 << 4 << 14
        << QStringList { "0:3 5958,5958,4468", "2:4 1489,5958,5958,2979", "5:4 2979,5958,5958,1489",
               "8:3 4468,5958,5958" };
    QTest::newRow("5 to 3 in 16 bits")
        << 5 << 3 << 16
        << QStringList { "0:2 39322,26214", "1:3 13107,39322,13107", "3:2 26214,39322" };
    // 1 << 16 does not fit: a same-size axis keeps 65535.
    QTest::newRow("same size in 16 bits")
        << 3 << 3 << 16 << QStringList { "0:1 65535", "1:1 65535", "2:1 65535" };
}

void tst_Shrink::axisTableStepsAndRounds()
{
    QFETCH(int, source);
    QFETCH(int, target);
    QFETCH(int, bits);
    QFETCH(QStringList, expected);
    const AxisTable table = axisTable(source, target, bits);
    QStringList got;
    for (int i = 0; i < target; ++i) {
        const std::size_t row = std::size_t(i) * std::size_t(table.stride);
        const int count = table.count[std::size_t(i)];
        QVERIFY(count <= table.stride);
        QStringList weights;
        for (int k = 0; k < count; ++k)
            weights << QString::number(table.weights[row + std::size_t(k)]);
        for (int k = count; k < table.stride; ++k)
            QCOMPARE(table.weights[row + std::size_t(k)], std::uint16_t(0));
        got << QStringLiteral("%1:%2 %3")
                   .arg(table.first[std::size_t(i)])
                   .arg(count)
                   .arg(weights.join(','));
    }
    QCOMPARE(got, expected);
}

// The 16-bit narrow form takes a shrink only where no target pixel can touch more than 8
// source pixels on either axis: a span of at most 7 source pixels. Which form a plan took
// shows in its down table's weights, 15 bits in the narrow form and 14 in the wide.
void tst_Shrink::narrowFormStopsAtEightTaps_data()
{
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("target");
    QTest::addColumn<bool>("premultiply");
    QTest::addColumn<bool>("narrow");

    QTest::newRow("7 to 1: narrow") << QSize(700, 560) << QSize(100, 80) << false << true;
    QTest::newRow("7.01 to 1: wide") << QSize(701, 561) << QSize(100, 80) << false << false;
    QTest::newRow("7.3 to 1, 9 taps at some pixels: wide")
        << QSize(730, 584) << QSize(100, 80) << false << false;
    QTest::newRow("7 across, 7.3 down: wide")
        << QSize(700, 584) << QSize(100, 80) << false << false;
    QTest::newRow("7.3 across, 7 down: wide")
        << QSize(730, 560) << QSize(100, 80) << false << false;
    QTest::newRow("1/8 decode to the window: narrow")
        << QSize(500, 375) << QSize(202, 165) << false << true;
    QTest::newRow("same size: narrow") << QSize(33, 17) << QSize(33, 17) << false << true;
    QTest::newRow("straight alpha, 2 to 1: wide")
        << QSize(20, 20) << QSize(10, 10) << true << false;
}

void tst_Shrink::narrowFormStopsAtEightTaps()
{
    QFETCH(QSize, source);
    QFETCH(QSize, target);
    QFETCH(bool, premultiply);
    QFETCH(bool, narrow);
    for (const ResamplePath path : { ResamplePath::Best, ResamplePath::Plain }) {
        const ShrinkPlan plan(source, target, premultiply, path);
        int sum = 0;
        for (int k = 0; k < plan.down.count[0]; ++k)
            sum += plan.down.weights[std::size_t(k)];
        QCOMPARE(sum, narrow ? 1 << 15 : 1 << 14);
    }
}

// The guiless main creates no QGuiApplication, so the test needs no display; QImage works without
// one.
QTEST_GUILESS_MAIN(tst_Shrink)
#include "tst_shrink.moc"
