// SPDX-License-Identifier: MIT
#include "JpegLayouts.h"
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

// Odd on both sides, so that the last MCU column and row are partial in every layout.
const QSize kSize(613, 517);

// MCUs across kSize: a grey scan's MCU is one block, whatever the sampling says.
int layoutMcusPerRow(const JpegLayout& layout)
{
    const int lumaH = layout.colors == JpegVariant::Gray ? 1 : layout.lumaH;
    return (kSize.width() + 8 * lumaH - 1) / (8 * lumaH);
}

// `source` written as a baseline file of `layout`, a restart marker every `mcus` MCUs.
QByteArray layoutFile(const QImage& source, const JpegLayout& layout, int mcus)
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
    void headerParsedOnce_data();
    void headerParsedOnce();
    void damagedBandDecodesOnce_data();
    void damagedBandDecodesOnce();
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
    for (const JpegLayout& layout : kJpegLayouts) {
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
    QCOMPARE(firstDifference(banded.image, sequential.image, 0), QString());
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

namespace {

// `file` with `segments` copies of a marker segment of `payload` after its SOI.
QByteArray withSegments(const QByteArray& file, int marker, const QByteArray& payload, int segments)
{
    return file.left(2) + jpegMarker(marker, payload).repeated(segments) + file.mid(2);
}

// A DHT payload as long as a segment can be of AC tables of 255 codes of 8 bits, each
// defined again and again (the file's own tables, after them, are those in force).
QByteArray floodOfTables()
{
    QByteArray table(17, 0);
    table[8] = char(255);
    for (int v = 0; v < 255; ++v)
        table += char(v);
    QByteArray payload;
    for (int i = 0; payload.size() + table.size() <= 65533; ++i) {
        table[0] = char(0x10 | (i % 4));
        payload += table;
    }
    return payload;
}

// The bytes of the file's DQT, DHT and DAC segments, as its markers lay them out.
qint64 tableBytesOf(const QByteArray& file)
{
    qint64 bytes = 0;
    for (const JpegSegment& segment : jpegSegments(file))
        if (segment.marker == 0xDB || segment.marker == 0xC4 || segment.marker == 0xCC)
            bytes += segment.length;
    return bytes;
}

// What a band's header may hold at most: SOI, 4 quantisation tables of 16-bit values, 8
// Huffman tables of 256 codes, DRI, a frame and a scan of 4 components.
constexpr qint64 kMostBandHeader = 2 + 4 * 134 + 8 * 277 + 6 + 22 + 14;

} // namespace

// However many table or application segments a restart-marked file has before its scan,
// they are parsed once: each band reads only a header written from the tables in force,
// and copies nothing of the file. The pixels are the sequential decode's.
void tst_JpegBands::headerParsedOnce_data()
{
    QTest::addColumn<QByteArray>("file");
    const QImage source = grainImage(kSize);
    const QByteArray plain = writeJpeg(source, { JpegVariant::YCbCr, 2, 2, 90, false, 1 });
    const QByteArray rgb = writeJpeg(source, { JpegVariant::Rgb, 1, 1, 90, false, 4 });
    QTest::newRow("no flood") << plain;
    QTest::newRow("15 segments of Huffman tables")
        << withSegments(plain, 0xC4, floodOfTables(), 15);
    QTest::newRow("40 application segments of 64 KiB")
        << withSegments(plain, 0xE1, QByteArray(65533, 'a'), 40);
    QTest::newRow("RGB, named so by Adobe's segment, after application segments")
        << withSegments(rgb, 0xE1, QByteArray(65533, 'a'), 40);
}

void tst_JpegBands::headerParsedOnce()
{
    QFETCH(QByteArray, file);
    const Decoded sequential = decode(file, 8, JpegThreads::One);
    QCOMPARE(sequential.status, Ok);
    const qint64 fileTables = tableBytesOf(file);
    QCOMPARE(workCounters().jpegTableBytes, fileTables);
    QCOMPARE(workCounters().jpegScanDecodes, 1);

    const Decoded banded = decode(file, 8, JpegThreads::Any);
    QCOMPARE(banded.status, Ok);
    QVERIFY2(banded.bands >= 2, "the scan was not split");
    const WorkCounters work = workCounters();
    QCOMPARE(work.jpegScanDecodes, 1);
    QVERIFY2(work.jpegBandBytes <= banded.bands * kMostBandHeader,
        qPrintable(QStringLiteral("the bands copied %1 bytes").arg(work.jpegBandBytes)));
    QVERIFY2(work.jpegTableBytes <= fileTables + banded.bands * kMostBandHeader,
        qPrintable(QStringLiteral("%1 table bytes parsed, the file has %2")
                       .arg(work.jpegTableBytes)
                       .arg(fileTables)));
    QCOMPARE(firstDifference(banded.image, sequential.image, 0), QString());
}

// Entropy-coded data damaged within one band (codes the tables lack, the markers all in
// place) decodes in the bands to exactly the sequential decode's pixels, once.
void tst_JpegBands::damagedBandDecodesOnce_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("band"); // which of the three bands is damaged
    QTest::addColumn<int>("bytes"); // how many bytes of it
    const QImage source = grainImage(kSize);
    for (const JpegLayout& layout : { kJpegLayouts[0], kJpegLayouts[2], kJpegLayouts[4] }) {
        const QByteArray file = layoutFile(source, layout, layoutMcusPerRow(layout));
        for (const int band : { 0, 1, 2 })
            for (const int bytes : { 3, 400 })
                QTest::addRow("%s, %d bytes of band %d", layout.name, bytes, band)
                    << file << band << bytes;
    }
}

void tst_JpegBands::damagedBandDecodesOnce()
{
    QFETCH(QByteArray, file);
    QFETCH(int, band);
    QFETCH(int, bytes);
    const std::optional<JpegScanLayout> layout = jpegBandLayout(file, 8);
    QVERIFY(layout);
    const int rows = layout->mcuRows;
    const std::vector<int> tops { 0, rows / 3, 2 * rows / 3 };
    // The restart markers, one at each MCU row's start: the damage goes a little into the
    // middle row of the band, no marker touched.
    QList<qsizetype> restarts;
    const JpegSegment scan = jpegSegments(file).at(jpegSegments(file).size() - 2);
    for (qsizetype i = scan.offset + 2; i + 1 < scan.offset + scan.length; ++i)
        if (uchar(file[i]) == 0xFF && (uchar(file[i + 1]) & 0xF8) == 0xD0)
            restarts.append(i);
    QCOMPARE(restarts.size(), rows - 1);
    const int bottom = band == 2 ? rows : tops[std::size_t(band) + 1];
    const int row = (tops[std::size_t(band)] + bottom) / 2;
    QByteArray damaged = file;
    for (qsizetype at = restarts.at(row - 1) + 12, left = bytes; left > 0; ++at) {
        QVERIFY(at < restarts.at(row + 1));
        if (uchar(file[at]) == 0xFF || uchar(file[at - 1]) == 0xFF || uchar(file[at + 1]) == 0xFF)
            continue;
        damaged[at] = char(0xFE);
        --left;
    }

    const Decoded sequential = decode(damaged, 8, JpegThreads::One);
    QCOMPARE(sequential.status, Ok);
    QVERIFY(firstDifference(sequential.image, decode(file, 8, JpegThreads::One).image, 0) != "");
    QImage banded(sequential.image.size(), QImage::Format_RGB32);
    banded.fill(Qt::magenta);
    resetWorkCounters();
    QVERIFY(decodeJpegBandsAt(damaged, *layout, tops, &banded));
    QCOMPARE(workCounters().jpegBands, 3);
    QCOMPARE(workCounters().jpegScanDecodes, 1);
    QCOMPARE(firstDifference(banded, sequential.image, 0), QString());

    // Through the decoder, on as many bands as the pool has threads.
    const Decoded any = decode(damaged, 8, JpegThreads::Any);
    QCOMPARE(any.status, Ok);
    QVERIFY(any.bands >= 2);
    QCOMPARE(workCounters().jpegScanDecodes, 1);
    QCOMPARE(firstDifference(any.image, sequential.image, 0), QString());
}

void tst_JpegBands::damageDecodesSequentially()
{
    QFETCH(QByteArray, file);
    for (const int eighths : { 1, 8 }) {
        const Decoded sequential = decode(file, eighths, JpegThreads::One);
        const Decoded banded = decode(file, eighths, JpegThreads::Any);
        QCOMPARE(banded.status, sequential.status);
        QCOMPARE(firstDifference(banded.image, sequential.image, 0), QString());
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
    QCOMPARE(firstDifference(any.image, sequential.image, 0), QString());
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
        QCOMPARE(firstDifference(decoded, reference.image, 0), QString());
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
    for (const JpegLayout& layout : kJpegLayouts) {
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
    QCOMPARE(firstDifference(banded, sequential.image, 0), QString());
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
    QCOMPARE(firstDifference(banded.image, sequential.image, 0), QString());
}

QTEST_GUILESS_MAIN(tst_JpegBands)
#include "tst_jpegbands.moc"
