// SPDX-License-Identifier: MIT
#include "JpegEntropyWriter.h"
#include "JpegLayouts.h"
#include "JpegWriter.h"
#include "ReferenceHuffmanSync.h"
#include "TestSupport.h"
#include "imaging/Recognition.h"
#include "imaging/WorkCounters.h"
#include "imaging/codecs/JpegDecoder.h"
#include "imaging/codecs/JpegHuffmanSync.h"
#include "imaging/codecs/JpegSyncBands.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

using namespace Imaging;

namespace {

// Odd on both sides, so that the last MCU column and row are partial in every layout.
const QSize kSize(613, 517);

QByteArray layoutFile(const QImage& source, const JpegLayout& layout, int quality, bool optimized)
{
    JpegVariant variant { layout.colors, layout.lumaH, layout.lumaV, quality };
    variant.optimizeHuffman = optimized;
    return writeJpeg(source, variant);
}

QImage sequentialDecode(const QByteArray& file, int eighths)
{
    QImage image;
    return decodeJpeg(file, eighths, &image, JpegThreads::One) == Ok ? image : QImage();
}

// Bands at every few MCU rows, the last MCU row alone, and a band of one row.
std::vector<int> tightTops(int rows)
{
    std::vector<int> tops { 0 };
    for (int top : { 1, 2, rows / 3, rows / 2, rows / 2 + 1, rows - 2, rows - 1 })
        if (top > tops.back() && top < rows)
            tops.push_back(top);
    return tops;
}

// The band decode without markers, into an image filled with magenta first.
struct Banded
{
    bool split = false;
    QImage image;
    WorkCounters work;
};
Banded syncDecode(const QByteArray& file, int eighths, const std::vector<int>& tops, int pieces)
{
    Banded banded;
    const std::optional<JpegSyncScan> scan = jpegSyncScanOf(file, eighths);
    if (!scan)
        return banded;
    banded.image = QImage(
        jpegScaledSize({ scan->layout.width, scan->layout.height }, eighths), QImage::Format_RGB32);
    banded.image.fill(Qt::magenta);
    resetWorkCounters();
    banded.split = decodeJpegSyncBandsAt(file, *scan, tops, pieces, &banded.image);
    banded.work = workCounters();
    return banded;
}

// Where the bands of `file` at `eighths`, cut by tightTops and found by a pass of `pieces`
// pieces, first differ from its sequential decode, or why they could not be compared;
// empty when they are the same.
QString tightBandsDiffer(const QByteArray& file, int eighths, int pieces)
{
    const QImage sequential = sequentialDecode(file, eighths);
    if (sequential.isNull())
        return QStringLiteral("the sequential decode failed");
    const std::optional<JpegSyncScan> scan = jpegSyncScanOf(file, eighths);
    if (!scan)
        return QStringLiteral("the scan was not read");
    const Banded banded = syncDecode(file, eighths, tightTops(scan->layout.mcuRows), pieces);
    if (!banded.split)
        return QStringLiteral("the scan was not split");
    return firstDifference(banded.image, sequential, 0);
}

// `file` with 16 data bytes of all ones (each 0xFF with its stuffed zero) from `at`: no
// table has a code of 16 ones, so a decoder that meets them reads nothing.
QByteArray withOnes(QByteArray file, qsizetype at)
{
    for (qsizetype i = at; i < at + 32; i += 2) {
        file[i] = char(0xFF);
        file[i + 1] = char(0x00);
    }
    return file;
}

// One flat grey with optimised tables: every block codes a DC difference of 0 and an end
// of band, each the one code "0" of its table, and the 2 bits of padding after the last
// block ("11") start no code at all.
QByteArray flatGreyFile()
{
    QImage flat(QSize(263, 197), QImage::Format_RGB32);
    flat.fill(qRgb(128, 128, 128));
    JpegVariant variant { JpegVariant::Gray, 1, 1, 85 };
    variant.optimizeHuffman = true;
    return writeJpeg(flat, variant);
}

// `file` with its frame header declaring `height` rows.
QByteArray withHeight(QByteArray file, int height)
{
    setJpegSize(&file, QSize(kSize.width(), height));
    return file;
}

} // namespace

class tst_JpegSyncBands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameAsSequential_data();
    void sameAsSequential();
    void everyScale_data();
    void everyScale();
    void piecesAnywhere_data();
    void piecesAnywhere();
    void damageDecodesAsToday_data();
    void damageDecodesAsToday();
    void syncCountsEveryMcu_data();
    void syncCountsEveryMcu();
    void passSameAsReference_data();
    void passSameAsReference();
    void writerKeepsTheBits_data();
    void writerKeepsTheBits();
    void copyKeepsTheBits_data();
    void copyKeepsTheBits();
    void speculativeWorkIsSmall();
    void switchedOffDecodesSequentially();
    void eighthDecodesInBands();
    void fileDecodesInBands();
};

void tst_JpegSyncBands::initTestCase()
{
    // The band decode needs a few threads; the tests do not depend on the machine's, nor
    // on IMAGE_REGION_JPEG_SYNC.
    QThreadPool::globalInstance()->setMaxThreadCount(8);
    setJpegSyncBandsEnabled(true);
}

// Each layout, quality 50 to 100, the standard tables and optimised ones, in bands as
// small as they come, the sync pass cut into 7 pieces.
void tst_JpegSyncBands::sameAsSequential_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("eighths");
    const QImage source = grainImage(kSize);
    for (const JpegLayout& layout : kJpegLayouts)
        for (const bool optimized : { false, true })
            for (const int quality : { 50, 75, 90, 100 })
                for (const int eighths : { 1, 8 })
                    QTest::addRow("%s, quality %d, %s tables, %d/8", layout.name, quality,
                        optimized ? "optimised" : "standard", eighths)
                        << layoutFile(source, layout, quality, optimized) << eighths;
    // Blocks that end without an end of band, a run carrying the index past 63: the pass
    // counts the index as the library does.
    for (const quint32 seed : { 1u, 2u, 3u }) {
        const QByteArray file = writeLongRunJpeg(QSize(512, 384), seed);
        for (const int eighths : { 1, 2, 8 })
            QTest::addRow("runs past the 63rd coefficient, seed %u, %d/8", seed, eighths)
                << file << eighths;
    }
}

void tst_JpegSyncBands::sameAsSequential()
{
    QFETCH(QByteArray, file);
    QFETCH(int, eighths);
    QCOMPARE(tightBandsDiffer(file, eighths, 7), QString());
}

// Every scale the decoder offers, on odd sizes down to a single MCU row and one MCU.
void tst_JpegSyncBands::everyScale_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("eighths");
    struct Case
    {
        const char* name;
        QSize size;
        JpegLayout layout;
    };
    for (const Case& c : { Case { "613 x 517, 4:2:0", kSize, kJpegLayouts[2] },
             Case { "613 x 517, 4:2:2", kSize, kJpegLayouts[1] },
             Case { "613 x 517, grey", kSize, kJpegLayouts[4] },
             Case { "one MCU row, 1021 x 16, 4:2:0", QSize(1021, 16), kJpegLayouts[2] },
             Case { "one MCU row, 1021 x 5, 4:4:4", QSize(1021, 5), kJpegLayouts[0] },
             Case { "one MCU, 9 x 9, 4:2:0", QSize(9, 9), kJpegLayouts[2] },
             Case { "tall, 37 x 1001, 4:4:0", QSize(37, 1001), kJpegLayouts[3] } }) {
        const QByteArray file = layoutFile(grainImage(c.size), c.layout, 85, true);
        for (int eighths = 1; eighths <= 16; ++eighths)
            QTest::addRow("%s, %d/8", c.name, eighths) << file << eighths;
    }
    for (const int eighths : { 1, 3, 8 })
        QTest::addRow("flat grey, 263 x 197, %d/8", eighths) << flatGreyFile() << eighths;
}

void tst_JpegSyncBands::everyScale()
{
    QFETCH(QByteArray, file);
    QFETCH(int, eighths);
    QCOMPARE(tightBandsDiffer(file, eighths, 5), QString());
}

// Pieces cut at many places, among them inside the flat rows' runs of short codes, where a
// decoder started off its step may keep reading the same codes a few bits off; and on
// fixed-seed random pictures with random bands.
void tst_JpegSyncBands::piecesAnywhere_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("pieces");
    QTest::addColumn<quint32>("seed");
    for (const JpegLayout& layout : { kJpegLayouts[0], kJpegLayouts[2], kJpegLayouts[4] }) {
        const QByteArray flat = layoutFile(grainImage(kSize, 300), layout, 90, true);
        for (const int pieces : { 2, 3, 16, 40, 101 })
            QTest::addRow("%s, flat top, %d pieces", layout.name, pieces)
                << flat << pieces << quint32(pieces);
    }
    for (quint32 seed = 1; seed <= 12; ++seed) {
        QRandomGenerator random(seed);
        const JpegLayout& layout = kJpegLayouts[random.bounded(int(std::size(kJpegLayouts)))];
        const QSize size(100 + random.bounded(900), 100 + random.bounded(700));
        const QByteArray file = layoutFile(grainImage(size, random.bounded(size.height()), seed),
            layout, 50 + random.bounded(51), random.bounded(2) == 1);
        QTest::addRow("random %u: %s, %dx%d", seed, layout.name, size.width(), size.height())
            << file << 2 + random.bounded(60) << seed;
    }
}

void tst_JpegSyncBands::piecesAnywhere()
{
    QFETCH(QByteArray, file);
    QFETCH(int, pieces);
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    for (const int eighths : { 1, 4, 8 }) {
        const QImage sequential = sequentialDecode(file, eighths);
        const std::optional<JpegSyncScan> scan = jpegSyncScanOf(file, eighths);
        QVERIFY(scan);
        std::vector<int> tops { 0 };
        while (tops.back() + 1 < scan->layout.mcuRows)
            tops.push_back(tops.back() + 1 + random.bounded(std::max(1, scan->layout.mcuRows / 4)));
        if (tops.back() >= scan->layout.mcuRows)
            tops.pop_back();
        const Banded banded = syncDecode(file, eighths, tops, pieces);
        QVERIFY2(banded.split, "the scan was not split");
        QCOMPARE(firstDifference(banded.image, sequential, 0), QString());
    }
}

namespace {

// A 4:2:0 file damaged in each way a scan the sync pass or a band cannot trust may be.
QList<std::pair<const char*, QByteArray>> damagedFiles()
{
    const QByteArray file = writeJpeg(grainImage(kSize), { JpegVariant::YCbCr, 2, 2, 90 });
    const JpegSegment scan = jpegSegments(file).at(jpegSegments(file).size() - 2);
    Q_ASSERT(scan.marker == 0xDA);
    const qsizetype middle = scan.offset + scan.length / 2;
    QByteArray garbled = file;
    for (qsizetype i = middle; i < middle + 40; ++i)
        garbled[i] = char(0x5A);
    QByteArray ones = file;
    for (qsizetype i = middle; i < middle + 8; ++i)
        ones[i] = char(0xFE);
    QByteArray marker = file;
    marker[middle] = char(0xFF);
    marker[middle + 1] = char(0xD3);
    return { { "cut in the middle", file.left(middle) },
        { "cut a byte before the end", file.left(file.size() - 3) + "\xFF\xD9" },
        { "data garbled", garbled }, { "codes no table has", ones },
        { "a restart marker in a scan with no interval", marker },
        { "a byte missing", QByteArray(file).remove(middle, 1) },
        { "extra data after the scan",
            file.left(file.size() - 2) + QByteArray(5000, 'x') + "\xFF\xD9" },
        { "a run of ones where codes start", withOnes(file, middle) },
        { "two MCU rows fewer declared than the scan codes",
            withHeight(file, kSize.height() - 32) },
        { "two MCU rows more declared than the scan codes",
            withHeight(file, kSize.height() + 32) } };
}

} // namespace

// A scan the sync pass or a band cannot trust is decoded in one piece, so that it looks
// exactly as it did before.
void tst_JpegSyncBands::damageDecodesAsToday_data()
{
    QTest::addColumn<QByteArray>("file");
    for (const auto& [name, file] : damagedFiles())
        QTest::newRow(name) << file;
}

void tst_JpegSyncBands::damageDecodesAsToday()
{
    QFETCH(QByteArray, file);
    for (const int eighths : { 1, 8 }) {
        QImage sequential, any;
        const Status sequentialStatus = decodeJpeg(file, eighths, &sequential, JpegThreads::One);
        resetWorkCounters();
        const Status anyStatus = decodeJpeg(file, eighths, &any, JpegThreads::Any);
        QCOMPARE(anyStatus, sequentialStatus);
        QCOMPARE(firstDifference(any, sequential, 0), QString());
    }
}

// The pieces' chain of MCUs must end with the scan's last MCU at the end of its data: a
// scan that codes more MCUs than the header declares, or fewer, is not cut, whatever
// the library would make of the band files after.
void tst_JpegSyncBands::syncCountsEveryMcu_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("synced");
    const QByteArray file = writeJpeg(grainImage(kSize), { JpegVariant::YCbCr, 2, 2, 90 });
    QTest::newRow("as written") << file << true;
    QTest::newRow("one MCU row fewer declared") << withHeight(file, kSize.height() - 16) << false;
    QTest::newRow("one row fewer, in the same MCU row")
        << withHeight(file, kSize.height() - 1) << true;
    QTest::newRow("one MCU row more declared") << withHeight(file, kSize.height() + 16) << false;
    // Less than an MCU's bits after the last can only be more padding; a few hundred bytes
    // code more MCUs.
    QTest::newRow("a byte after the last MCU")
        << file.left(file.size() - 2) + QByteArray(1, 'x') + "\xFF\xD9" << true;
    QTest::newRow("300 bytes after the last MCU")
        << file.left(file.size() - 2) + QByteArray(300, 'x') + "\xFF\xD9" << false;
    const JpegSegment scan = jpegSegments(file).at(jpegSegments(file).size() - 2);
    QTest::newRow("a run of ones where codes start")
        << withOnes(file, scan.offset + scan.length / 3) << false;
    QTest::newRow("flat grey, padding that starts no code") << flatGreyFile() << true;
    const QByteArray grey = writeJpeg(grainImage(kSize), { JpegVariant::Gray, 1, 1, 90 });
    QTest::newRow("grey, as written") << grey << true;
    QTest::newRow("grey, one MCU row fewer declared")
        << withHeight(grey, kSize.height() - 8) << false;
}

void tst_JpegSyncBands::syncCountsEveryMcu()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, synced);
    const std::optional<JpegSyncScan> scan = jpegSyncScanOf(file, 8);
    QVERIFY(scan);
    for (const int pieces : { 1, 7, 30 }) {
        const std::optional<JpegScanSync> sync
            = syncJpegScan(file, scan->entropy, pieces, { 0, scan->entropy.mcus - 1 });
        QCOMPARE(sync.has_value(), synced);
    }
}

// The pass against its plain form, a code a look-up, on our writers' files of every kind
// and on damaged ones: the same states, or none in the same cases, with the scan cut into
// pieces many ways, among them inside the long runs of the same short codes of a flat
// stretch.
void tst_JpegSyncBands::passSameAsReference_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<bool>("valid");
    const QImage source = grainImage(kSize);
    for (const JpegLayout& layout : kJpegLayouts)
        for (const bool optimized : { false, true })
            for (const int quality : { 50, 75, 90, 100 })
                QTest::addRow("%s, quality %d, %s tables", layout.name, quality,
                    optimized ? "optimised" : "standard")
                    << layoutFile(source, layout, quality, optimized) << true;
    struct Case
    {
        const char* name;
        QSize size;
        JpegLayout layout;
    };
    for (const Case& c :
        { Case { "one MCU row, 1021 x 16, 4:2:0", QSize(1021, 16), kJpegLayouts[2] },
            Case { "one MCU row, 1021 x 5, 4:4:4", QSize(1021, 5), kJpegLayouts[0] },
            Case { "one MCU, 9 x 9, 4:2:0", QSize(9, 9), kJpegLayouts[2] },
            Case { "tall, 37 x 1001, 4:4:0", QSize(37, 1001), kJpegLayouts[3] } })
        QTest::newRow(c.name) << layoutFile(grainImage(c.size), c.layout, 85, true) << true;
    for (const JpegLayout& layout : { kJpegLayouts[0], kJpegLayouts[2], kJpegLayouts[4] })
        QTest::addRow("%s, flat top", layout.name)
            << layoutFile(grainImage(kSize, 300), layout, 90, true) << true;
    QTest::newRow("flat grey") << flatGreyFile() << true;
    for (const quint32 seed : { 1u, 2u, 3u })
        QTest::addRow("runs past the 63rd coefficient, seed %u", seed)
            << writeLongRunJpeg(QSize(512, 384), seed) << true;
    for (const auto& [name, file] : damagedFiles())
        QTest::newRow(name) << file << false;
    const QByteArray file = writeJpeg(grainImage(kSize), { JpegVariant::YCbCr, 2, 2, 90 });
    QTest::newRow("300 bytes after the last MCU")
        << file.left(file.size() - 2) + QByteArray(300, 'x') + "\xFF\xD9" << false;
}

void tst_JpegSyncBands::passSameAsReference()
{
    QFETCH(QByteArray, file);
    QFETCH(bool, valid);
    const std::optional<JpegSyncScan> scan = jpegSyncScanOf(file, 8);
    QVERIFY(scan);
    // The start of every MCU row, and the last MCU.
    std::vector<std::int64_t> wanted;
    for (int row = 0; row < scan->layout.mcuRows; ++row)
        wanted.push_back(qint64(row) * scan->layout.mcusPerRow);
    wanted.push_back(scan->entropy.mcus - 1);
    for (const int pieces : { 1, 2, 7, 30, 101 }) {
        const QString ours
            = describeJpegScanSync(syncJpegScan(file, scan->entropy, pieces, wanted));
        QCOMPARE(
            ours, describeJpegScanSync(referenceSyncJpegScan(file, scan->entropy, pieces, wanted)));
        // Many small pieces may not all meet, in the plain pass as in ours.
        if (valid && pieces <= 7)
            QVERIFY2(ours != QLatin1String("none"), qPrintable(QString::number(pieces)));
    }
}

namespace {

// `bits` as a scan's data: padded with ones to a byte, a zero stuffed after each 0xFF.
QByteArray stuffedBytes(std::vector<bool> bits)
{
    while (bits.size() % 8)
        bits.push_back(true);
    QByteArray bytes;
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        int byte = 0;
        for (std::size_t j = i; j < i + 8; ++j)
            byte = byte << 1 | int(bits[j]);
        bytes.append(char(byte));
        if (byte == 0xFF)
            bytes.append('\0');
    }
    return bytes;
}

// The low `count` bits of `value`, the first one most significant, added to `bits`.
void appendBits(std::vector<bool>* bits, std::uint64_t value, int count)
{
    for (int i = count - 1; i >= 0; --i)
        bits->push_back((value >> i & 1) != 0);
}

} // namespace

// Writes of 0 to 56 bits, many of them all ones, against the bits laid end to end.
void tst_JpegSyncBands::writerKeepsTheBits_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed = 1; seed <= 8; ++seed)
        QTest::addRow("seed %u", seed) << seed;
}

void tst_JpegSyncBands::writerKeepsTheBits()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    QByteArray out;
    JpegBitWriter writer(&out);
    std::vector<bool> bits;
    for (int i = 0, writes = int(random.bounded(3000)); i < writes; ++i) {
        const int count = int(random.bounded(57));
        const std::uint64_t value
            = random.bounded(3) == 0 ? ~std::uint64_t(0) : random.generate64();
        writer.write(value, count);
        appendBits(&bits, value, count);
    }
    writer.flush();
    QCOMPARE(out.toHex(), stuffedBytes(bits).toHex());
}

// Bits copied from a scan's data, from and to any bit, after 0 to 7 bits already written,
// with 0xFF bytes (and their stuffed zeros) often and seldom: the bits the data holds there.
void tst_JpegSyncBands::copyKeepsTheBits_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("oneIn"); // a data byte is 0xFF once in so many
    for (quint32 seed = 1; seed <= 40; ++seed)
        QTest::addRow("seed %u, 0xFF once in %d bytes", seed, seed % 2 ? 4 : 97)
            << seed << (seed % 2 ? 4 : 97);
}

void tst_JpegSyncBands::copyKeepsTheBits()
{
    QFETCH(quint32, seed);
    QFETCH(int, oneIn);
    QRandomGenerator random(seed);
    std::vector<uchar> data(1 + random.bounded(seed % 3 ? 200 : 9000));
    for (uchar& byte : data)
        byte = random.bounded(oneIn) == 0 ? 0xFF : uchar(random.bounded(256));
    std::vector<bool> dataBits;
    for (const uchar byte : data)
        appendBits(&dataBits, byte, 8);
    QByteArray file = "data"; // the scan starts after a few bytes, as in a file
    file += stuffedBytes(dataBits);
    file += "\xFF\xD9";
    // Anchors at the scan's start and at its middle data byte, as two pieces would give.
    const std::int64_t middle = std::int64_t(data.size() / 2);
    JpegScanSync sync;
    sync.scanEnd = file.size() - 2;
    sync.anchorOffsets = { 4, 4 + middle + std::count(data.begin(), data.begin() + middle, 0xFF) };
    sync.anchorDataBytes = { 0, middle };
    const auto expected = [&](int before, std::int64_t from, std::int64_t to) {
        std::vector<bool> bits(std::size_t(before), false);
        bits.insert(bits.end(), dataBits.begin() + from, dataBits.begin() + to);
        return stuffedBytes(bits);
    };
    for (int copy = 0; copy < 50; ++copy) {
        const auto from = std::int64_t(random.bounded(quint64(dataBits.size())));
        const auto to = from + std::int64_t(random.bounded(quint64(dataBits.size() - from + 1)));
        const int before = int(random.bounded(8));
        QByteArray out;
        JpegBitWriter writer(&out);
        writer.write(0, before);
        copyJpegDataBits(file, sync, from, to, &writer);
        writer.flush();
        QVERIFY2(out == expected(before, from, to),
            qPrintable(QStringLiteral("bits %1 to %2 after %3").arg(from).arg(to).arg(before)));
    }
    // Runs of copies one after the other, as a band's, the walks starting where the last
    // stopped: all the bits from the first run's start.
    const auto start = std::int64_t(random.bounded(quint64(dataBits.size())));
    std::int64_t at = start;
    QByteArray out;
    JpegBitWriter writer(&out);
    JpegDataCursor cursor;
    while (at < std::int64_t(dataBits.size())) {
        const std::int64_t to = std::min<std::int64_t>(std::int64_t(dataBits.size()),
            at + 1 + std::int64_t(random.bounded(seed % 2 ? 40 : 3000)));
        copyJpegDataBits(file, sync, at, to, &writer, &cursor);
        at = to;
    }
    writer.flush();
    QCOMPARE(out.toHex(), expected(0, start, at).toHex());
}

// The sync pass decodes each bit of the scan once, and a little more where the pieces
// meet: counted, not timed.
void tst_JpegSyncBands::speculativeWorkIsSmall()
{
    const QByteArray file
        = writeJpeg(grainImage(QSize(1600, 1200)), { JpegVariant::YCbCr, 2, 2, 90 });
    QImage image;
    resetWorkCounters();
    QCOMPARE(decodeJpeg(file, 8, &image, JpegThreads::Any), Ok);
    const WorkCounters work = workCounters();
    QCOMPARE(work.jpegSyncBands, 8);
    // The scan is nearly all of the file; its stuffed zeros are not data.
    QVERIFY(work.jpegScanBits > 8 * file.size() * 9 / 10 && work.jpegScanBits < 8 * file.size());
    QVERIFY2(work.jpegSpeculativeBits >= work.jpegScanBits,
        qPrintable(
            QStringLiteral("%1 of %2").arg(work.jpegSpeculativeBits).arg(work.jpegScanBits)));
    QVERIFY2(work.jpegSpeculativeBits < work.jpegScanBits * 101 / 100,
        qPrintable(
            QStringLiteral("%1 of %2").arg(work.jpegSpeculativeBits).arg(work.jpegScanBits)));
    QCOMPARE(firstDifference(image, sequentialDecode(file, 8), 0), QString());
}

void tst_JpegSyncBands::switchedOffDecodesSequentially()
{
    const QByteArray file = writeJpeg(grainImage(kSize), { JpegVariant::YCbCr, 2, 2, 90 });
    setJpegSyncBandsEnabled(false);
    QImage image;
    resetWorkCounters();
    QCOMPARE(decodeJpeg(file, 8, &image, JpegThreads::Any), Ok);
    QCOMPARE(workCounters().jpegSyncBands, 0);
    QCOMPARE(workCounters().jpegSpeculativeBits, 0);
    setJpegSyncBandsEnabled(true);
    resetWorkCounters();
    QCOMPARE(decodeJpeg(file, 8, &image, JpegThreads::Any), Ok);
    QVERIFY(workCounters().jpegSyncBands >= 2);
}

// The pass costs little enough beside the library's decode at 1/8 too, where that is
// little more than reading the codes: every scale takes the bands.
void tst_JpegSyncBands::eighthDecodesInBands()
{
    const QByteArray file
        = writeJpeg(grainImage(QSize(2500, 1700)), { JpegVariant::YCbCr, 2, 2, 90 });
    for (const int eighths : { 1, 2 }) {
        QImage image;
        resetWorkCounters();
        QCOMPARE(decodeJpeg(file, eighths, &image, JpegThreads::Any), Ok);
        QCOMPARE(workCounters().jpegSyncBands, 8);
        QCOMPARE(firstDifference(image, sequentialDecode(file, eighths), 0), QString());
    }
}

// A repaint reads either of its files from disk and decodes it from recognition's record,
// the bitmap on the worker thread: a markerless JPEG takes the bands there too.
void tst_JpegSyncBands::fileDecodesInBands()
{
    const QByteArray file = writeJpeg(grainImage(kSize), { JpegVariant::YCbCr, 2, 2, 90 });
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
        QVERIFY(workCounters().jpegSyncBands >= 2);
        QCOMPARE(firstDifference(decoded, sequentialDecode(file, eighths), 0), QString());
    }
}

QTEST_GUILESS_MAIN(tst_JpegSyncBands)
#include "tst_jpegsyncbands.moc"
