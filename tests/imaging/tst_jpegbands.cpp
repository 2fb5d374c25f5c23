// SPDX-License-Identifier: MIT
#include "JpegWriter.h"
#include "TestSupport.h"
#include "imaging/Recognition.h"
#include "imaging/WorkCounters.h"
#include "imaging/codecs/JpegBands.h"
#include "imaging/codecs/JpegDecoder.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace Imaging;

namespace {

// Grain over a slow gradient: every block has coefficients to decode, and a row put in
// the wrong place, or blended with the wrong neighbour, changes pixels.
QImage grainImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator grain(7);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int n = int(grain.bounded(41)) - 20;
            line[x] = qRgb(qBound(0, 40 + 170 * x / size.width() + n, 255),
                qBound(0, 30 + 190 * y / size.height() + n, 255), qBound(0, 120 + n * 3, 255));
        }
    }
    return image;
}

// Odd on both sides, so that the last MCU column and row are partial in every layout.
const QSize kSize(613, 517);

// Every component layout the band decode takes.
struct Layout
{
    const char* name;
    JpegVariant::Colors colors;
    int lumaH, lumaV;
};
constexpr Layout kLayouts[] = { { "4:4:4", JpegVariant::YCbCr, 1, 1 },
    { "4:2:2", JpegVariant::YCbCr, 2, 1 }, { "4:2:0", JpegVariant::YCbCr, 2, 2 },
    { "4:4:0", JpegVariant::YCbCr, 1, 2 }, { "grey", JpegVariant::Gray, 1, 1 } };

// MCUs across kSize: a grey scan's MCU is one block, whatever the sampling says.
int layoutMcusPerRow(const Layout& layout)
{
    const int lumaH = layout.colors == JpegVariant::Gray ? 1 : layout.lumaH;
    return (kSize.width() + 8 * lumaH - 1) / (8 * lumaH);
}

// `source` written as a baseline file of `layout`, a restart marker every `mcus` MCUs.
QByteArray layoutFile(const QImage& source, const Layout& layout, int mcus)
{
    return writeJpeg(source, { layout.colors, layout.lumaH, layout.lumaV, 90, false, mcus });
}

struct Decoded
{
    Status status = UnknownImageFormat;
    QImage image;
    qint64 bands = 0;
};

Decoded decode(const QByteArray& file, int eighths, JpegThreads threads)
{
    resetWorkCounters();
    Decoded decoded;
    decoded.status = decodeJpeg(file, eighths, &decoded.image, threads);
    decoded.bands = workCounters().jpegBands;
    return decoded;
}

// The first pixel where two decodes differ, or an empty string.
QString firstDifference(const QImage& banded, const QImage& sequential)
{
    if (banded.size() != sequential.size())
        return QStringLiteral("sizes %1x%2 and %3x%4")
            .arg(banded.width())
            .arg(banded.height())
            .arg(sequential.width())
            .arg(sequential.height());
    for (int y = 0; y < banded.height(); ++y)
        for (int x = 0; x < banded.width(); ++x)
            if (banded.pixel(x, y) != sequential.pixel(x, y))
                return wrongPixel("banded", x, y, banded.pixel(x, y), sequential.pixel(x, y));
    return {};
}

} // namespace

class tst_JpegBands : public QObject
{
    Q_OBJECT

private slots:
    void sameAsSequential_data();
    void sameAsSequential();
    void damageDecodesSequentially_data();
    void damageDecodesSequentially();
    void notSplit_data();
    void notSplit();
    void fileDecodesInBands();
    void bandsOfOneRowMatchSequential_data();
    void bandsOfOneRowMatchSequential();
    void markerOneOutOfTurnDecodesSequentially_data();
    void markerOneOutOfTurnDecodesSequentially();
};

// Each layout and restart interval at several scales: the banded decode must give exactly
// the sequential decode's pixels.
void tst_JpegBands::sameAsSequential_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("eighths");
    const QImage source = grainImage(kSize);
    for (const Layout& layout : kLayouts) {
        const int row = layoutMcusPerRow(layout);
        struct Interval
        {
            const char* name;
            int mcus;
        };
        for (const Interval& interval : { Interval { "every MCU", 1 }, { "every row", row },
                 { "every 3 rows", 3 * row }, { "5 MCUs, not dividing the row", 5 } }) {
            QVERIFY(row % 5 != 0);
            const QByteArray file = layoutFile(source, layout, interval.mcus);
            for (const int eighths : { 1, 3, 8, 16 })
                QTest::addRow("%s, restart %s, %d/8", layout.name, interval.name, eighths)
                    << file << eighths;
        }
    }
}

void tst_JpegBands::sameAsSequential()
{
    QFETCH(QByteArray, file);
    QFETCH(int, eighths);
    const Decoded sequential = decode(file, eighths, JpegThreads::One);
    QCOMPARE(sequential.status, Ok);
    QCOMPARE(sequential.bands, 0);
    const Decoded banded = decode(file, eighths, JpegThreads::Any);
    QCOMPARE(banded.status, Ok);
    QVERIFY2(banded.bands >= 2, "the scan was not split");
    QCOMPARE(firstDifference(banded.image, sequential.image), QString());
}

// A file whose markers are not where the interval puts them is decoded in one piece, and
// so looks exactly as it does without the bands.
void tst_JpegBands::damageDecodesSequentially_data()
{
    QTest::addColumn<QByteArray>("file");
    const QByteArray file
        = writeJpeg(grainImage(kSize), { JpegVariant::YCbCr, 2, 2, 90, false, 1 });
    const JpegSegment scan = jpegSegments(file).at(jpegSegments(file).size() - 2);
    QCOMPARE(scan.marker, 0xDA);
    // The restart markers in the middle third of the scan.
    QList<qsizetype> restarts;
    for (qsizetype i = scan.offset + scan.length / 3; i < scan.offset + 2 * scan.length / 3; ++i)
        if (uchar(file[i]) == 0xFF && (uchar(file[i + 1]) & 0xF8) == 0xD0)
            restarts.append(i);
    QVERIFY(restarts.size() > 2);
    const qsizetype middle = restarts.at(restarts.size() / 2);

    QByteArray renumbered = file;
    renumbered[middle + 1] = char(0xD0 + ((uchar(file[middle + 1]) - 0xD0 + 3) % 8));
    QTest::newRow("a marker numbered out of turn") << renumbered;
    QTest::newRow("a marker missing") << QByteArray(file).remove(middle, 2);
    QByteArray overwritten = file;
    overwritten[middle] = 0x12;
    QTest::newRow("a marker overwritten by data") << overwritten;
    QTest::newRow("cut in the middle") << file.left(middle + 1000);
    QByteArray garbled = file;
    for (qsizetype i = middle + 2; i < middle + 40; ++i)
        garbled[i] = char(0x5A);
    QTest::newRow("data garbled after a marker") << garbled;
}

void tst_JpegBands::damageDecodesSequentially()
{
    QFETCH(QByteArray, file);
    for (const int eighths : { 1, 8 }) {
        const Decoded sequential = decode(file, eighths, JpegThreads::One);
        const Decoded banded = decode(file, eighths, JpegThreads::Any);
        QCOMPARE(banded.status, sequential.status);
        QCOMPARE(firstDifference(banded.image, sequential.image), QString());
    }
}

// Files the bands cannot take decode as they always did, in one piece.
void tst_JpegBands::notSplit_data()
{
    QTest::addColumn<QByteArray>("file");
    const QImage source = grainImage(kSize);
    using V = JpegVariant;
    QTest::newRow("no restart markers") << writeJpeg(source, { V::YCbCr, 2, 2, 90 });
    QTest::newRow("progressive with restarts")
        << writeJpeg(source, { V::YCbCr, 2, 2, 90, true, 1 });
    QTest::newRow("arithmetic-coded with restarts")
        << writeJpeg(source, { V::YCbCr, 2, 2, 90, false, 1, true });
    QTest::newRow("too small to be worth a thread")
        << writeJpeg(grainImage(QSize(200, 150)), { V::YCbCr, 2, 2, 90, false, 1 });
    QTest::newRow("one restart interval spanning the rows")
        << writeJpeg(source, { V::YCbCr, 2, 2, 90, false, 65535 });
}

void tst_JpegBands::notSplit()
{
    QFETCH(QByteArray, file);
    const Decoded sequential = decode(file, 8, JpegThreads::One);
    const Decoded any = decode(file, 8, JpegThreads::Any);
    QCOMPARE(any.status, Ok);
    QCOMPARE(any.bands, 0);
    QCOMPARE(firstDifference(any.image, sequential.image), QString());
}

// A repaint reads either of its files from disk and decodes it from recognition's record,
// the bitmap on the worker thread: a restart-marked JPEG takes the bands there too.
void tst_JpegBands::fileDecodesInBands()
{
    const QByteArray file
        = writeJpeg(grainImage(kSize), { JpegVariant::YCbCr, 2, 2, 90, false, 1 });
    QTemporaryDir folder;
    QFile out(folder.filePath("503.bmp"));
    QVERIFY(out.open(QIODevice::WriteOnly) && out.write(file) == file.size());
    out.close();

    for (const int eighths : { 2, 8 }) {
        EncodedImage encoded;
        QCOMPARE(readImageFile(folder.filePath("503.bmp"), &encoded), Ok);
        resetWorkCounters();
        QImage decoded;
        QCOMPARE(decodeImage(encoded, eighths, &decoded), Ok);
        QVERIFY(workCounters().jpegBands >= 2);
        const Decoded reference = decode(file, eighths, JpegThreads::One);
        QCOMPARE(reference.status, Ok);
        QCOMPARE(firstDifference(decoded, reference.image), QString());
    }
}

// Bands the planner never makes, as small as they come: the last MCU row alone (partial,
// as the size is odd), a single row just before it, and a first band of two. Each edge
// needs the overlap and the file's partial last row handled exactly.
void tst_JpegBands::bandsOfOneRowMatchSequential_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("eighths");
    const QImage source = grainImage(kSize);
    for (const Layout& layout : kLayouts) {
        const int row = layoutMcusPerRow(layout);
        for (const int interval : { 1, row }) {
            const QByteArray file = layoutFile(source, layout, interval);
            for (const int eighths : { 1, 8 })
                QTest::addRow("%s, restart every %s, %d/8", layout.name,
                    interval == 1 ? "MCU" : "row", eighths)
                    << file << eighths;
        }
    }
}

void tst_JpegBands::bandsOfOneRowMatchSequential()
{
    QFETCH(QByteArray, file);
    QFETCH(int, eighths);
    const std::optional<JpegScanLayout> layout = jpegBandLayout(file, eighths);
    QVERIFY(layout);
    const int rows = layout->mcuRows;
    const Decoded sequential = decode(file, eighths, JpegThreads::One);
    QCOMPARE(sequential.status, Ok);
    QImage banded(sequential.image.size(), QImage::Format_RGB32);
    banded.fill(Qt::magenta);
    resetWorkCounters();
    QVERIFY(decodeJpegBandsAt(file, *layout, { 0, 2, rows / 2, rows - 2, rows - 1 }, &banded));
    QCOMPARE(workCounters().jpegBands, 5);
    QCOMPARE(firstDifference(banded, sequential.image), QString());
    // Tops that do not rise are refused, not decoded into overlapping bands.
    QVERIFY(!decodeJpegBandsAt(file, *layout, { 0, rows / 2, rows / 2 }, &banded));
}

// A marker numbered one ahead or one behind its turn: libjpeg's sequential decode resyncs
// on it (a next marker is taken as a missing interval, a previous one is skipped past), so
// its rows differ from what bands renumbered from RST0 would give. The scan must not be
// split at all. (A number three off is taken as the expected marker, and is no test.)
void tst_JpegBands::markerOneOutOfTurnDecodesSequentially_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("eighths");
    const QByteArray file
        = writeJpeg(grainImage(kSize), { JpegVariant::YCbCr, 2, 2, 90, false, 1 });
    const JpegSegment scan = jpegSegments(file).at(jpegSegments(file).size() - 2);
    QCOMPARE(scan.marker, 0xDA);
    // The first restart marker past the middle of the scan: inside a band, whatever the split.
    qsizetype middle = scan.offset + scan.length / 2;
    while (!(uchar(file[middle]) == 0xFF && (uchar(file[middle + 1]) & 0xF8) == 0xD0))
        ++middle;
    const int number = uchar(file[middle + 1]) - 0xD0;
    for (const int shift : { 1, -1 }) {
        QByteArray renumbered = file;
        renumbered[middle + 1] = char(0xD0 + (number + shift + 8) % 8);
        for (const int eighths : { 1, 8 })
            QTest::addRow(
                "RST%d where RST%d belongs, %d/8", (number + shift + 8) % 8, number, eighths)
                << renumbered << eighths;
    }
}

void tst_JpegBands::markerOneOutOfTurnDecodesSequentially()
{
    QFETCH(QByteArray, file);
    QFETCH(int, eighths);
    const Decoded sequential = decode(file, eighths, JpegThreads::One);
    const Decoded banded = decode(file, eighths, JpegThreads::Any);
    QCOMPARE(banded.status, sequential.status);
    QCOMPARE(banded.bands, 0);
    QCOMPARE(firstDifference(banded.image, sequential.image), QString());
}

QTEST_GUILESS_MAIN(tst_JpegBands)
#include "tst_jpegbands.moc"
