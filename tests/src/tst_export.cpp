// SPDX-License-Identifier: MIT
// --export: the silhouette written to a file in every format, each read back by a reader
// that is not the export's (rsvg-convert, Qt's PNG reader, Xlib's bitmap parser, a PBM
// reader written from the netpbm page, Qt's JSON parser) and compared with the reference
// scan of the same pixels; the failures, each one line and the output left as it was; and
// the real program run with no display at all.

#include "BmpWriter.h"
#include "MaskReaders.h"
#include "ReferenceScan.h"
#include "TestSupport.h"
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

#include <random>
#include <sys/stat.h>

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

class tst_Export : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readBack_data();
    void readBack();
    void failures_data();
    void failures();
    void replacesWholeWithNoDisplay();
    void standardOutput();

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
            QTest::addRow("%s: %s", entry.name, name) << QByteArray(entry.name) << art;
}

void tst_Export::readBack()
{
    QFETCH(QByteArray, format);
    QFETCH(QStringList, art);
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
#include "tst_export.moc"
