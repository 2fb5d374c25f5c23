// SPDX-License-Identifier: MIT
// --export: the silhouette written to a file in every format, each read back by a reader
// that is not the export's (rsvg-convert, Qt's PNG reader, Xlib's bitmap parser, a PBM
// reader written from the netpbm page, Qt's JSON parser) and compared with the reference
// scan of the same pixels; the failures, each one line and the output left as it was; and
// the real program run with no display at all.

#include "BmpWriter.h"
#include "MaskReaders.h"
#include "ReferencePngExport.h"
#include "ReferenceScan.h"
#include "Silhouette.h"
#include "TestSupport.h"
#include "export/AdlerRuns.h"
#include "export/ExportProgress.h"
#include "export/FixedDeflate.h"
#include "export/PngExport.h"
#include "export/SilhouetteExport.h"
#include "imaging/FileName.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <pty.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

// The silhouette as the reference scan sees it: the mask ('#' shape, '.' background), the
// banded rectangles (rows with identical runs merged) and the number of runs.
struct Expected
{
    QStringList mask;
    QStringList rectangles;
    int runs = 0;
    int bands = 0;
};

Expected expectedFrom(const QStringList& art)
{
    const QImage image = imageFromArt(art).convertToFormat(QImage::Format_ARGB32);
    Expected expected;
    QList<QList<QPair<int, int>>> rows(image.height());
    for (int y = 0; y < image.height(); ++y)
        expected.mask << QString(image.width(), u'.');
    forEachReferenceRun(image.constBits(), int(image.bytesPerLine()), image.width(), image.height(),
        image.pixel(0, 0), [&](int x, int y, int width) {
            expected.mask[y].replace(x, width, QString(width, u'#'));
            rows[y] << qMakePair(x, width);
            ++expected.runs;
        });
    for (int y = 0; y < image.height();) {
        int end = y + 1;
        while (end < image.height() && rows[end] == rows[y])
            ++end;
        for (const auto& [x, width] : rows[y])
            expected.rectangles << QString("%1,%2 %3x%4").arg(x).arg(y).arg(width).arg(end - y);
        expected.bands += rows[y].isEmpty() ? 0 : 1;
        y = end;
    }
    return expected;
}

// Fixed-seed noise of the key, its twin with alpha 0 (background too: alpha is ignored),
// its near miss 'R' (shape), black and gold.
QStringList randomArt(QSize size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    const QString palette = "..#oaR";
    QStringList art;
    for (int y = 0; y < size.height(); ++y) {
        QString row;
        for (int x = 0; x < size.width(); ++x)
            row += x == 0 && y == 0 ? u'.' : palette[int(random() % palette.size())];
        art << row;
    }
    return art;
}

QString pasteable(const QStringList& art)
{
    return "QStringList { \"" + art.join("\",\n\"") + "\" }";
}

QProcessEnvironment withoutDisplay()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(name);
    return environment;
}

struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The real program, in `folder`, with no display to open a window on.
Run runProgram(const QString& folder, const QStringList& arguments)
{
    QProcess process;
    process.setProcessEnvironment(withoutDisplay());
    process.setWorkingDirectory(folder);
    process.start(IMAGE_REGION_PROGRAM, arguments);
    Run run;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QStringList jsonRectangles(const QJsonArray& rectangles)
{
    QStringList list;
    for (const QJsonValue& value : rectangles) {
        const QJsonArray r = value.toArray();
        list << QString("%1,%2 %3x%4")
                    .arg(r.at(0).toInt(-1))
                    .arg(r.at(1).toInt(-1))
                    .arg(r.at(2).toInt(-1))
                    .arg(r.at(3).toInt(-1));
    }
    return list;
}

enum class Existing
{
    Nothing,
    File, // "old output\n"
    Folder,
};

} // namespace

Q_DECLARE_METATYPE(Existing)
Q_DECLARE_METATYPE(ExportCut)

class tst_Export : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readBack_data();
    void readBack();
    void pngAgainstReference_data();
    void pngAgainstReference();
    void adlerOfRuns_data();
    void adlerOfRuns();
    void fixedDeflate_data();
    void fixedDeflate();
    void failures_data();
    void failures();
    void replacesWholeWithNoDisplay();
    void standardOutput();
    void progressLine_data();
    void progressLine();

private:
    GdiplusSession m_session;
    QTemporaryDir m_dir;
};

void tst_Export::initTestCase()
{
    QVERIFY(m_dir.isValid());
}

void tst_Export::readBack_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<QStringList>("art");
    QTest::addColumn<ExportCut>("cut");

    const QList<QPair<const char*, QStringList>> fixtures {
        { "hole in the middle", { "......", ".####.", ".#..#.", ".####.", "......" } },
        { "runs touching every edge", { ".#####", "##..##", "#....#", "######" } },
        { "13 wide: each row ends in a part byte",
            { ".....#......#", "#...........#", ".############" } },
        { "all key: an empty silhouette", { "....", "..a.", "...." } },
        { "one row of identical runs over several rows merged",
            { "........", ".##..##.", ".##..##.", ".##..##.", "........", ".##..##." } },
        { "pattern 37 x 11", patternArt(QSize(37, 11)) },
        { "random 61 x 23, seed 1", randomArt(QSize(61, 23), 1) },
        { "random 40 x 64, seed 7", randomArt(QSize(40, 64), 7) },
    };
    for (const ExportFormatEntry& entry : kExportFormats)
        for (const auto& [name, art] : fixtures)
            QTest::addRow("%s: %s", entry.name, name)
                << QByteArray(entry.name) << art << ExportCut {};
    // A PNG coded in parts of a row, three at a time, bands of several rows cut between
    // parts included.
    for (const int fixture : { 0, 4, 7 }) {
        const auto& [name, art] = fixtures[fixture];
        QTest::addRow("png in parts: %s", name)
            << QByteArray("png") << art << ExportCut { art.first().size(), 3 };
    }
}

void tst_Export::readBack()
{
    QFETCH(QByteArray, format);
    QFETCH(QStringList, art);
    QFETCH(ExportCut, cut);
    const Expected expected = expectedFrom(art);
    const QString bitmap = m_dir.filePath("bitmap.bmp");
    writeFile(bitmap, writeBmp(art, BmpVariant {}));
    const QString output = m_dir.filePath("out." + QString::fromLatin1(format));
    QFile::remove(output);

    ExportRequest request;
    request.bitmap = Imaging::wideFileName(bitmap);
    request.bitmapName = QFile::encodeName(bitmap);
    request.output = QFile::encodeName(output);
    request.format = *exportFormatNamed(format);
    request.cut = cut;
    QCOMPARE(exportSilhouette(request), QByteArray());

    QString error;
    QStringList mask;
    if (format == "svg") {
        // At its own size, one pixel a user unit: rsvg-convert's default of 96 dpi.
        const QString rendered = m_dir.filePath("rendered.png");
        QCOMPARE(QProcess::execute("rsvg-convert", { "--format=png", "-o", rendered, output }), 0);
        mask = colourMask(QImage(rendered), kSilhouetteGreen);
    } else if (format == "png") {
        const QImage image(output);
        QCOMPARE(image.hasAlphaChannel(), true);
        mask = colourMask(image, kSilhouetteGreen);
    } else if (format == "xbm") {
        mask = xbmMask(output, &error);
    } else if (format == "pbm") {
        mask = pbmMask(readAll(output), &error);
    } else if (format == "json") {
        QJsonParseError parsed;
        const QJsonObject object = QJsonDocument::fromJson(readAll(output), &parsed).object();
        QCOMPARE(parsed.error, QJsonParseError::NoError);
        QCOMPARE(object.keys(),
            QStringList({ "bands", "height", "key", "rectangles", "runs", "width" }));
        QCOMPARE(object["width"].toInt(), art.first().size());
        QCOMPARE(object["height"].toInt(), art.size());
        QCOMPARE(object["key"].toString(), QColor(artColor(u'.')).name());
        QCOMPARE(object["runs"].toInt(), expected.runs);
        QCOMPARE(object["bands"].toInt(), expected.bands);
        QVERIFY2(jsonRectangles(object["rectangles"].toArray()) == expected.rectangles,
            qPrintable(jsonRectangles(object["rectangles"].toArray()).join("; ") + "\nnot\n"
                + expected.rectangles.join("; ") + "\nfor\n" + pasteable(art)));
        return;
    }
    QCOMPARE(error, QString());
    QVERIFY2(mask == expected.mask,
        qPrintable(
            mask.join('\n') + "\nnot\n" + expected.mask.join('\n') + "\nfor\n" + pasteable(art)));
}

// Art `width` wide and `height` tall: background with the shape's columns in `columns`
// ("a-b" from a to b - 1), the same on every row but those in `plain` (all background).
QStringList columnsArt(
    int width, int height, const QList<QPair<int, int>>& columns, const QList<int>& plain = {})
{
    QString row(width, u'.');
    for (const auto& [a, b] : columns)
        row.replace(a, b - a, QString(b - a, u'#'));
    QStringList art;
    for (int y = 0; y < height; ++y)
        art << (plain.contains(y) ? QString(width, u'.') : row);
    art[0][0] = u'.'; // the key
    return art;
}

// Fixed-seed art whose rows repeat in bands of random height, so that the writer's copy
// of the row above is exercised beside rows coded from their runs.
QStringList bandedRandomArt(QSize size, std::uint32_t seed)
{
    std::mt19937 random(seed);
    QStringList art;
    while (art.size() < size.height()) {
        QString row;
        for (int x = 0; x < size.width(); ++x)
            row += random() % 3 == 0 ? u'#' : u'.';
        const int rows = 1 + int(random() % 5);
        for (int i = 0; i < rows && art.size() < size.height(); ++i)
            art << row;
    }
    art[0][0] = u'.';
    return art;
}

// The program's PNG and the plain one (the RGBA rows handed to libpng) decode to the same
// pixels, by Qt and by libpng, and both to the reference scan's mask.
void tst_Export::pngAgainstReference_data()
{
    QTest::addColumn<QStringList>("art");
    QTest::addColumn<ExportCut>("parts");

    QTest::newRow("1 x 1 bitmap") << QStringList { "." } << ExportCut {};
    QTest::newRow("all transparent") << QStringList { "....", "....", "...." } << ExportCut {};
    QTest::newRow("a band of one row") << QStringList { "....", ".##.", "...." } << ExportCut {};
    QTest::newRow("one-pixel runs, the rows out of step")
        << QStringList { ".#.#.#.#", "#.#.#.#.", ".#.#.#.#", "#.#.#.#." } << ExportCut {};
    QTest::newRow("a run across the whole row")
        << QStringList { "....", "####", "####" } << ExportCut {};
    QTest::newRow("row over 258 bytes, a tall band")
        << columnsArt(70, 40, { { 3, 66 } }, { 0, 39 }) << ExportCut {};
    QTest::newRow("row of 32767 bytes, the window's reach less one")
        << columnsArt(8191, 6, { { 1, 2 }, { 8000, 8190 } }, { 0 }) << ExportCut {};
    QTest::newRow("row over 32 KiB: copied from its runs")
        << columnsArt(8200, 5, { { 1, 2 }, { 8190, 8199 } }, { 0 }) << ExportCut {};
    QTest::newRow("runs 8192 pixels apart: a colour last seen over 32 KiB back")
        << columnsArt(8300, 3, { { 5, 6 }, { 8200, 8201 } }) << ExportCut {};
    for (std::uint32_t seed = 1; seed <= 6; ++seed) {
        const QSize size(1 + int(seed * 37 % 90), 1 + int(seed * 11 % 40));
        QTest::addRow("banded random %dx%d, seed %u", size.width(), size.height(), seed)
            << bandedRandomArt(size, seed) << ExportCut {};
    }
    // Parts made small, so that a small bitmap has many, over several rounds: the first
    // opens the stream and the last closes it; bands, and copies of the rows above, are
    // cut where the parts meet.
    QTest::newRow("a part a row, three a round")
        << bandedRandomArt(QSize(37, 23), 7) << ExportCut { 1, 3 };
    QTest::newRow("parts of four rows, one a round")
        << bandedRandomArt(QSize(19, 30), 8) << ExportCut { 4 * 19, 1 };
    QTest::newRow("rows over 32 KiB, a part each, two a round")
        << columnsArt(8200, 5, { { 1, 2 }, { 8190, 8199 } }, { 0 }) << ExportCut { 1, 2 };
    QTest::newRow("one round of parts, the last short")
        << bandedRandomArt(QSize(40, 9), 9) << ExportCut { 2 * 40, 5 };
}

void tst_Export::pngAgainstReference()
{
    QFETCH(QStringList, art);
    QFETCH(ExportCut, parts);
    const Expected expected = expectedFrom(art);
    const QImage image = imageFromArt(art).convertToFormat(QImage::Format_ARGB32);
    Gdiplus::TGPBitmap bitmap(image.width(), image.height(), int(image.bytesPerLine()),
        Gdiplus::PixelFormat32bppARGB, const_cast<uchar*>(image.constBits()));
    Gdiplus::TGPRegion region;
    QVERIFY(regionFromBitmap(&bitmap, image.pixel(0, 0), &region));
    const ExportSource source { &region, image.size(), image.pixel(0, 0) };

    QList<QByteArray> files;
    for (const bool ours : { true, false }) {
        const QString path = m_dir.filePath("against.png");
        ExportFile out;
        QVERIFY(out.open(QFile::encodeName(path)));
        if (ours)
            writePng(source, &out, parts);
        else
            writeReferencePng(source, &out);
        QVERIFY2(out.commit(), out.failure().constData());
        files << readAll(path);
    }
    for (const QByteArray& file : files) {
        QString error;
        const QStringList byLibpng = pngRgbaMask(file, &error);
        QCOMPARE(error, QString());
        QImage byQt;
        QVERIFY(byQt.loadFromData(file, "PNG"));
        QCOMPARE(byQt.hasAlphaChannel(), true);
        QVERIFY2(byLibpng == expected.mask,
            qPrintable(byLibpng.join('\n') + "\nnot\n" + expected.mask.join('\n')));
        QCOMPARE(colourMask(byQt, kSilhouetteGreen), expected.mask);
    }
}

// The checksum summed from runs against zlib's over the bytes laid out: random runs of
// the two pixels and of odd ones, each stretch also continued as a band of rows.
void tst_Export::adlerOfRuns_data()
{
    QTest::addColumn<std::uint32_t>("seed");
    QTest::addColumn<int>("times");
    QTest::addColumn<int>("first"); // pixels of a run of the shape's first, before the rest
    QTest::newRow("empty stretch") << 0u << 3 << 0;
    QTest::newRow("seed 1, once") << 1u << 1 << 0;
    QTest::newRow("seed 2, as 7 rows") << 2u << 7 << 0;
    QTest::newRow("seed 3, as 70000 rows (a count past the modulus)") << 3u << 70000 << 0;
    QTest::newRow("seed 4, continued 0 times") << 4u << 0 << 0;
    QTest::newRow("seed 5 after 4,194,000 pixels: the rest past 16 MiB") << 5u << 1 << 4194000;
}

void tst_Export::adlerOfRuns()
{
    QFETCH(std::uint32_t, seed);
    QFETCH(int, times);
    QFETCH(int, first);
    std::mt19937 random(seed);
    const unsigned char pixels[3][4]
        = { { 0, 0, 0, 0 }, { 0x00, 0x80, 0x00, 0xFF }, { 0xFF, 0xFE, 0x01, 0x7F } };
    AdlerRuns runs;
    QByteArray bytes;
    runs.appendPixels(pixels[1], first);
    for (int k = 0; k < first; ++k)
        bytes.append(reinterpret_cast<const char*>(pixels[1]), 4);
    const int count = seed == 0 ? 0 : 40;
    for (int i = 0; i < count; ++i) {
        if (random() % 5 == 0) {
            const unsigned char byte = (unsigned char)random();
            runs.appendByte(byte);
            bytes += char(byte);
            continue;
        }
        const unsigned char* pixel = pixels[random() % 3];
        // Mostly short runs, now and then one longer than the modulus (not in a stretch
        // continued over many rows, which zlib would have to sum row by row).
        const bool long_ = times <= 10 && random() % 8 == 0;
        const int length = long_ ? 65521 + int(random() % 3000) : int(random() % 40);
        runs.appendPixels(pixel, length);
        for (int k = 0; k < length; ++k)
            bytes.append(reinterpret_cast<const char*>(pixel), 4);
    }
    QCOMPARE(runs.length(), (long long)bytes.size());
    uLong expected = adler32(0, nullptr, 0);
    for (int t = 0; t < times; ++t)
        expected = adler32(
            expected, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
    const std::uint32_t start = std::uint32_t(adler32(0, nullptr, 0));
    QCOMPARE(runs.continued(start, times), std::uint32_t(expected));
    // From a checksum that is not the start, too.
    const uLong from = adler32(start, reinterpret_cast<const Bytef*>("prefix"), 6);
    uLong expectedFrom = from;
    for (int t = 0; t < times; ++t)
        expectedFrom = adler32(
            expectedFrom, reinterpret_cast<const Bytef*>(bytes.constData()), uInt(bytes.size()));
    QCOMPARE(runs.continued(std::uint32_t(from), times), std::uint32_t(expectedFrom));
}

namespace {

struct CollectedStream : DeflateSink
{
    QByteArray bytes;
    void take(const unsigned char* data, std::size_t size) override
    {
        bytes.append(reinterpret_cast<const char*>(data), qsizetype(size));
    }
};

} // namespace

// Literals and copies given to the coder, inflated by zlib, against the bytes a plain
// model makes of the same operations one byte at a time.
void tst_Export::fixedDeflate_data()
{
    QTest::addColumn<std::uint32_t>("seed");
    QTest::addColumn<QList<qint64>>("copies"); // distance, length pairs after 8 literals
    QTest::addColumn<int>("parts"); // the random operations coded as that many parts

    QTest::newRow("no bytes at all") << 0u << QList<qint64> {} << 1;
    QTest::newRow("lengths around one piece")
        << 0u << QList<qint64> { 1, 3, 2, 258, 3, 259, 4, 260, 5, 261, 6, 516, 7, 517, 8, 518 }
        << 1;
    QTest::newRow("copies of one distance one after another")
        << 0u << QList<qint64> { 4, 3, 4, 1000, 4, 5 } << 1;
    QTest::newRow("the window's whole reach")
        << 0u << QList<qint64> { 1, 40000, 32768, 70000, 32767, 3 } << 1;
    for (std::uint32_t seed = 1; seed <= 5; ++seed)
        QTest::addRow("random operations, seed %u", seed) << seed << QList<qint64> {} << 1;
    // Each part a block of its own, joined end to end; copies reach back into earlier parts.
    QTest::newRow("random operations in 2 parts") << 6u << QList<qint64> {} << 2;
    QTest::newRow("random operations in 7 parts") << 7u << QList<qint64> {} << 7;
}

void tst_Export::fixedDeflate()
{
    QFETCH(std::uint32_t, seed);
    QFETCH(QList<qint64>, copies);
    QFETCH(int, parts);
    constexpr int kOperations = 5000;
    CollectedStream stream;
    QByteArray model;
    std::uint32_t adler = std::uint32_t(adler32(0, nullptr, 0));
    std::mt19937 random(seed);
    for (int part = 0; part < parts; ++part) {
        const DeflatePlace place { part == 0, part + 1 == parts };
        FixedDeflate deflate(&stream, place);
        const qsizetype start = model.size();
        const auto copy = [&](std::uint32_t distance, qint64 length, qint64 units) {
            deflate.copy(distance, length, units);
            for (qint64 i = 0; i < length; ++i)
                model += model[model.size() - qsizetype(distance)];
            for (qint64 i = 0; i < 4 * units; ++i)
                model += model[model.size() - 4];
        };
        if (part == 0 && (seed != 0 || !copies.isEmpty())) {
            for (int i = 0; i < 8; ++i) {
                deflate.literal((unsigned char)(i * 37));
                model += char(i * 37);
            }
        }
        for (int i = 0; part == 0 && i + 1 < copies.size(); i += 2)
            copy(std::uint32_t(copies[i]), copies[i + 1], 0);
        for (int i = 0; seed != 0 && i < kOperations / parts; ++i) {
            const int what = int(random() % 4);
            if (what == 0) {
                const unsigned char byte = (unsigned char)random();
                deflate.literal(byte);
                model += char(byte);
                continue;
            }
            const std::uint32_t reach = std::uint32_t(std::min<qsizetype>(model.size(), 32768));
            const std::uint32_t distance
                = what == 1 ? 1 + random() % std::min(reach, 12u) : 1 + random() % reach;
            const qint64 length = 3 + qint64(random() % (random() % 4 == 0 ? 1000 : 20));
            copy(distance, length, what == 3 ? qint64(random() % 80) : 0);
        }
        adler = std::uint32_t(adler32(adler,
            reinterpret_cast<const Bytef*>(model.constData() + start), uInt(model.size() - start)));
        if (parts == 1) {
            deflate.finish(adler);
        } else {
            deflate.finish();
            if (place.last) {
                for (int shift = 24; shift >= 0; shift -= 8)
                    stream.bytes += char(adler >> shift);
            }
        }
    }
    QByteArray inflated(model.size() + 16, '\0');
    uLongf size = uLongf(inflated.size());
    QCOMPARE(
        uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
            reinterpret_cast<const Bytef*>(stream.bytes.constData()), uLong(stream.bytes.size())),
        Z_OK);
    inflated.resize(qsizetype(size));
    QCOMPARE(inflated.size(), model.size());
    QVERIFY(inflated == model);
}

void tst_Export::failures_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("bitmap"); // written as 503.bmp; none when empty
    QTest::addColumn<Existing>("existing"); // what stands at out.svg before
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says"); // ROOT is the folder it runs in

    const QStringList art { "....", ".##.", "...." };
    const QByteArray good = writeBmp(art, BmpVariant {});
    QByteArray sevenBits = good;
    putU16(&sevenBits, 28, 7);
    QByteArray huge = good;
    putU32(&huge, 18, 5000);
    putU32(&huge, 22, 4000);
    const QString see = " See 'image-region --help'.";

    QTest::newRow("missing bitmap, the old output kept")
        << QStringList { "--export=out.svg" } << QByteArray() << Existing::File << 1
        << "ROOT/503.bmp: missing (No such file or directory)";
    QTest::newRow("damaged bitmap")
        << QStringList { "--export=out.svg" } << sevenBits << Existing::File << 1
        << "ROOT/503.bmp: damaged BMP: its header";
    QTest::newRow("bitmap over the pixel limit")
        << QStringList { "--export", "out.svg" } << huge << Existing::Nothing << 1
        << "ROOT/503.bmp: over the limit on pixels decoded whole: 20000000 (20.0 megapixels), "
           "the limit is 16777216 (16.8 megapixels)";
    QTest::newRow("--bitmap of a missing file")
        << QStringList { "--export=out.svg", "--bitmap=gone.bmp" } << good << Existing::File << 1
        << "ROOT/gone.bmp: missing (No such file or directory)";
    QTest::newRow("OUTPUT in a missing folder")
        << QStringList { "--export=none/out.svg" } << good << Existing::Nothing << 1
        << "none/out.svg: cannot be written (No such file or directory)";
    QTest::newRow("OUTPUT is a folder")
        << QStringList { "--export=out.svg" } << good << Existing::Folder << 1
        << "out.svg: cannot be replaced (Is a directory)";
    QTest::newRow("unknown format")
        << QStringList { "--export=out.svg", "--format=gif" } << good << Existing::File << 2
        << "'--format' takes svg, json, xbm, pbm or png, not 'gif'." + see;
    QTest::newRow("no format from the extension")
        << QStringList { "--export=out.gif" } << good << Existing::Nothing << 2
        << "'--export' takes the format from OUTPUT's extension, and 'out.gif' has none of svg, "
           "json, xbm, pbm or png: give '--format'."
            + see;
    QTest::newRow("standard output without --format")
        << QStringList { "--export=-" } << good << Existing::Nothing << 2
        << "'--export=-' needs '--format': svg, json, xbm, pbm or png." + see;
    QTest::newRow("--format without --export")
        << QStringList { "--format=svg" } << good << Existing::Nothing << 2
        << "'--format' goes with '--export'." + see;
}

// Each failure is one line on standard error, nothing on standard output, and leaves the
// folder as it was: OUTPUT as before, and no temporary file beside it.
void tst_Export::failures()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, bitmap);
    QFETCH(Existing, existing);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QTemporaryDir dir(m_dir.filePath("failure-XXXXXX"));
    QVERIFY(dir.isValid());
    if (!bitmap.isEmpty())
        writeFile(dir.filePath("503.bmp"), bitmap);
    if (existing == Existing::File)
        writeFile(dir.filePath("out.svg"), "old output\n");
    if (existing == Existing::Folder)
        QVERIFY(QDir(dir.path()).mkdir("out.svg"));
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden);

    const Run run = runProgram(dir.path(), arguments);
    QCOMPARE(run.exitCode, exitCode);
    QCOMPARE(QString::fromLocal8Bit(run.err),
        "image-region: " + QString(says).replace("ROOT", dir.path()) + '\n');
    QCOMPARE(run.out, QByteArray());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden), before);
    if (existing == Existing::File)
        QCOMPARE(readAll(dir.filePath("out.svg")), QByteArray("old output\n"));
}

// The real program with DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM unset replaces an
// existing OUTPUT with the whole export, as a new file of the umask's mode, and leaves
// nothing else beside it.
void tst_Export::replacesWholeWithNoDisplay()
{
    const QStringList art { ".....", ".#.#.", "..#..", "....." };
    QTemporaryDir dir(m_dir.filePath("replace-XXXXXX"));
    QVERIFY(dir.isValid());
    writeFile(dir.filePath("503.bmp"), writeBmp(art, BmpVariant {}));
    writeFile(dir.filePath("out.pbm"), "old output\n");
    QVERIFY(QFile::setPermissions(dir.filePath("out.pbm"), QFile::ReadOwner | QFile::WriteOwner));

    const Run run = runProgram(dir.path(), { "--export=out.pbm", dir.path() });
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QString error;
    QCOMPARE(pbmMask(readAll(dir.filePath("out.pbm")), &error), expectedFrom(art).mask);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({ "503.bmp", "out.pbm" }));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat written
    {
    };
    QCOMPARE(::stat(QFile::encodeName(dir.filePath("out.pbm")).constData(), &written), 0);
    QCOMPARE(int(written.st_mode & 07777), int(0666 & ~mask));
}

// "-" writes the export itself to standard output, and nothing else there.
void tst_Export::standardOutput()
{
    const QStringList art { "......", "..##..", ".####.", "......" };
    QTemporaryDir dir(m_dir.filePath("stdout-XXXXXX"));
    QVERIFY(dir.isValid());
    writeFile(dir.filePath("503.bmp"), writeBmp(art, BmpVariant {}));
    const Run run = runProgram(dir.path(), { "--export=-", "--format=pbm" });
    QCOMPARE(run.err, QByteArray());
    QCOMPARE(run.exitCode, 0);
    QString error;
    QCOMPARE(pbmMask(run.out, &error), expectedFrom(art).mask);
    QCOMPARE(error, QString());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
        QStringList({ "503.bmp" }));
}

QTEST_MAIN(tst_Export)
// The progress line as each writer drives it, with its pace set to show at once and at
// every change, so that nothing here depends on how fast the export runs: on a terminal
// (a pseudo-terminal this test holds) the percentages only go up, end at 100, and the
// line is cleared; into a pipe nothing is written.
void tst_Export::progressLine_data()
{
    QTest::addColumn<QByteArray>("format");
    QTest::addColumn<bool>("terminal");
    for (const ExportFormatEntry& entry : kExportFormats)
        QTest::addRow("%s on a terminal", entry.name) << QByteArray(entry.name) << true;
    QTest::newRow("png into a pipe") << QByteArray("png") << false;
    QTest::newRow("svg into a pipe") << QByteArray("svg") << false;
}

void tst_Export::progressLine()
{
    QFETCH(QByteArray, format);
    QFETCH(bool, terminal);
    const QStringList art = bandedRandomArt(QSize(64, 300), 11);
    const QImage image = imageFromArt(art).convertToFormat(QImage::Format_ARGB32);
    Gdiplus::TGPBitmap bitmap(image.width(), image.height(), int(image.bytesPerLine()),
        Gdiplus::PixelFormat32bppARGB, const_cast<uchar*>(image.constBits()));
    Gdiplus::TGPRegion region;
    QVERIFY(regionFromBitmap(&bitmap, image.pixel(0, 0), &region));

    int reader = -1;
    int writer = -1;
    if (terminal) {
        QCOMPARE(::openpty(&reader, &writer, nullptr, nullptr, nullptr), 0);
    } else {
        int ends[2];
        QCOMPARE(::pipe(ends), 0);
        reader = ends[0];
        writer = ends[1];
    }
    const QString path = m_dir.filePath("progress." + QString::fromLatin1(format));
    {
        using namespace std::chrono_literals;
        // Parts of four rows, so that the PNG writer reports many rounds too.
        ExportProgress progress("progress." + format, image.height(), writer, { 0ms, 0ms });
        const ExportSource source { &region, image.size(), image.pixel(0, 0), &progress };
        ExportFile out;
        QVERIFY(out.open(QFile::encodeName(path)));
        writeSilhouette(source, *exportFormatNamed(format), QFile::encodeName(path), &out,
            ExportCut { 4 * 64, 2 });
        QVERIFY2(out.commit(), out.failure().constData());
    }
    ::close(writer);
    QByteArray shown;
    char buffer[4096];
    for (ssize_t got; (got = ::read(reader, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, got);
    ::close(reader);
    if (!terminal) {
        QCOMPARE(shown, QByteArray());
        return;
    }
    QVERIFY2(shown.endsWith("\r\x1b[K"), shown.constData());
    const QList<QByteArray> lines = shown.chopped(4).split('\r');
    QCOMPARE(lines.first(), QByteArray()); // each line starts with its carriage return
    QVERIFY(lines.size() >= 3);
    int last = -1;
    const QByteArray prefix = "image-region: progress." + format + ": ";
    for (const QByteArray& line : lines.mid(1)) {
        QVERIFY2(line.startsWith(prefix) && line.endsWith('%'), line.constData());
        const int percent = line.mid(prefix.size()).chopped(1).toInt();
        QVERIFY2(percent > last && percent <= 100, line.constData());
        last = percent;
    }
    QCOMPARE(last, 100);
}

#include "tst_export.moc"
