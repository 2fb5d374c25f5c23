// SPDX-License-Identifier: MIT
// --verbose: each repaint says, one line a file, what it read or why nothing of the file
// shows; without it the repaint prints nothing. Each case is a file in the bitmap's place,
// made by our writers, and the line a user should read for it.

#include "BmpWriter.h"
#include "CapturedOutput.h"
#include "GifWriter.h"
#include "IcoWriter.h"
#include "JpegWriter.h"
#include "LoadReportLine.h"
#include "PanelHarness.h"
#include "PngWriter.h"
#include "TestSupport.h"
#include "Unit1.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const QStringList kArt { "....", ".##.", "...." };

QByteArray bmp()
{
    return writeBmp(kArt, BmpVariant {});
}

// The bitmap's header, patched: width and height (signed 32-bit at 18 and 22), or the bit
// count (16-bit at 28).
QByteArray bmpSized(std::uint32_t width, std::uint32_t height)
{
    QByteArray file = bmp();
    putU32(&file, 18, width);
    putU32(&file, 22, height);
    return file;
}

QByteArray bmpWithBitCount(std::uint16_t bits)
{
    QByteArray file = bmp();
    putU16(&file, 28, bits);
    return file;
}

QImage gradient(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x % 256, y % 256, 128));
    return image;
}

// An icon whose one bitmap declares `width` x `height`: the limits are the same inside it.
QByteArray icoSized(std::uint32_t width, std::uint32_t height)
{
    QByteArray file = writeIco({ { icoBitmapImage(kArt, { 1 }), 0, 0, 1 } });
    putU32(&file, 6 + 16 + 4, width);
    putU32(&file, 6 + 16 + 8, 2 * height); // an icon's bitmap has its height doubled
    return file;
}

// A JPEG of `count` empty comments before anything else.
QByteArray jpegOfComments(int count)
{
    QByteArray file("\xFF\xD8");
    for (int i = 0; i < count; ++i)
        file += jpegMarker(0xFE, {});
    return file + QByteArray("\xFF\xD9");
}

// A PNG whose IHDR's CRC is wrong.
// A grey baseline file whose frame says 12-bit samples, as an extended (SOF1) frame may:
// its data, coded as 8-bit samples, is legal 12-bit data too, only darker.
QByteArray twelveBitJpeg()
{
    QByteArray file = writeJpeg(gradient(QSize(16, 8)), { JpegVariant::Gray });
    for (const JpegSegment& segment : jpegSegments(file)) {
        if (segment.marker == 0xC0) {
            file[segment.offset + 1] = char(0xC1);
            file[segment.offset + 4] = 12; // the precision, after the marker and the length
        }
    }
    return file;
}

// A grey baseline file whose frame says height 0, and a DNL marker after its one scan
// that says 8: the way a writer that does not know the height in advance writes it.
QByteArray dnlJpeg()
{
    QByteArray file = writeJpeg(gradient(QSize(16, 8)), { JpegVariant::Gray });
    setJpegSize(&file, QSize(16, 0));
    const qsizetype end = file.size() - 2; // the EOI
    file.insert(end, QByteArray::fromHex("ffdc00040008"));
    return file;
}

QByteArray pngWithBadHeaderCrc()
{
    QByteArray file = pngSignature() + pngIhdr(4, 3, 8, 6) + pngChunk("IEND", {});
    file[8 + 8 + 13] = char(file[8 + 8 + 13] ^ 0x55);
    return file;
}

// A whole 4 x 3 PNG whose one IDAT, holding every row, has a wrong CRC.
QByteArray pngWithBadImageDataCrc()
{
    QByteArray file = pngSignature() + pngIhdr(4, 3, 8, 6)
        + pngChunk("IDAT", zlibCompressed(QByteArray(3 * (1 + 4 * 4), '\0')));
    file[file.size() - 1] = char(file[file.size() - 1] ^ 0x55);
    return file + pngChunk("IEND", {});
}

enum class Made
{
    Bytes,
    Nothing,
    Folder,
    Fifo,
    Sparse, // a file of `size` bytes that begins with "BM", without the disk space
};

} // namespace

Q_DECLARE_METATYPE(Made)

class tst_Verbose : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void oneLineForEachFile_data();
    void oneLineForEachFile();
    void silentWithoutIt();
    void nameQuotedWhereATerminalWouldNotShowIt_data();
    void nameQuotedWhereATerminalWouldNotShowIt();

private:
    QString path(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    void write(const char* name, const QByteArray& bytes) const;
    // The lines one repaint of a panel of `size` prints.
    QStringList repaint(QSize size = kPanelSize) const;

    GdiplusSession m_session;
    QTemporaryDir m_dir;
    ProgramOptions m_options;
};

void tst_Verbose::init()
{
    QVERIFY(m_dir.isValid());
    m_options = {};
    m_options.folder = m_dir.path();
    m_options.verbose = true;
}

void tst_Verbose::cleanup()
{
    m_options = {};
    QFile::remove(path("503.bmp"));
    QDir(m_dir.path()).rmdir("503.bmp");
}

void tst_Verbose::write(const char* name, const QByteArray& bytes) const
{
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

QStringList tst_Verbose::repaint(QSize size) const
{
    PanelHarness harness(size);
    harness.panel().SetOptions(m_options);
    CapturedOutput output;
    harness.paint();
    return output.printed().split('\n', Qt::SkipEmptyParts);
}

void tst_Verbose::oneLineForEachFile_data()
{
    QTest::addColumn<Made>("made");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("says");

    const QByteArray none;
    QTest::newRow("read") << Made::Bytes << bmp() << 0LL << "BMP, 4x3, decoded whole";
    QTest::newRow("missing") << Made::Nothing << none << 0LL
                             << "missing (No such file or directory)";
    QTest::newRow("a folder") << Made::Folder << none << 0LL << "not a regular file: a folder";
    QTest::newRow("a FIFO") << Made::Fifo << none << 0LL << "not a regular file: a FIFO";
    QTest::newRow("over the file size")
        << Made::Sparse << none << (256LL << 20) + 1
        << "over the limit on file size: 268435457 (256.0 MiB), the limit is 268435456 (256 MiB)";
    QTest::newRow("over the pixels, 5000 x 4000")
        << Made::Bytes << bmpSized(5000, 4000) << 0LL
        << "over the limit on pixels decoded whole: 20000000 (20.0 megapixels), the limit is "
           "16777216 (16.8 megapixels)";
    QTest::newRow("over the longest side, 65536 x 1")
        << Made::Bytes << bmpSized(65536, 1) << 0LL
        << "over the limit on longest side: 65536, the limit is 65535";
    QTest::newRow("over the PNG rows")
        << Made::Bytes << pngSignature() + pngIhdr(4000, 4000, 16, 6) + pngChunk("IEND", {}) << 0LL
        << "over the limit on PNG rows inflated: 128000000 (122.1 MiB), the limit is 50331648 "
           "(48 MiB)";
    QTest::newRow("over the pixels inside an icon, 5000 x 4000")
        << Made::Bytes << icoSized(5000, 4000) << 0LL
        << "over the limit on pixels decoded whole: 20000000 (20.0 megapixels), the limit is "
           "16777216 (16.8 megapixels)";
    QTest::newRow("over the GIF screen, 6000 x 4000")
        << Made::Bytes << gifScreen(QSize(6000, 4000), { 0xFF000000, 0xFFFFFFFF }) + gifTrailer()
        << 0LL
        << "over the limit on GIF screen pixels: 24000000 (24.0 megapixels), the limit is "
           "16777216 (16.8 megapixels)";
    // The walk over the markers stops at the first past the limit: the file's own count is
    // not known.
    QTest::newRow("over the JPEG marker segments, 16385 comments")
        << Made::Bytes << jpegOfComments(16385) << 0LL
        << "over the limit on JPEG marker segments (16384)";
    QTest::newRow("text") << Made::Bytes << QByteArray("not a picture\n") << 0LL
                          << "not a BMP, JPEG, PNG, GIF, ICO or CUR file";
    QTest::newRow("BMP of 7 bits a pixel")
        << Made::Bytes << bmpWithBitCount(7) << 0LL << "damaged BMP: its header";
    // 4 x 3 at 24 bits: rows of 12 bytes after the 54 bytes of headers, to byte 90.
    QTest::newRow("BMP cut off in its pixel data")
        << Made::Bytes << bmp().left(80) << 0LL
        << "damaged BMP: truncated: the file ends at byte 80, within its pixel data, which ends "
           "at byte 90";
    {
        QByteArray pastTheEnd = bmp();
        putU32(&pastTheEnd, 10, 200);
        QTest::newRow("BMP whose pixel data begins past its end")
            << Made::Bytes << pastTheEnd << 0LL
            << "damaged BMP: truncated: the file ends at byte 90, before its pixel data at byte "
               "200";
    }
    {
        QImage gradient(64, 48, QImage::Format_RGB32);
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x)
                gradient.setPixel(x, y, qRgb(x * 4, y * 5, 128));
        const QByteArray jpeg = writeJpeg(gradient, { JpegVariant::Gray });
        const QByteArray cut = jpeg.left(jpeg.size() * 2 / 3);
        QTest::newRow("JPEG cut short in its scan")
            << Made::Bytes << cut << 0LL
            << QStringLiteral("JPEG, 64x48, decoded whole, truncated: the file ends at byte %1, "
                              "within its image data, and what it lacks is drawn grey")
                   .arg(cut.size());
    }
    QTest::newRow("PNG header with a wrong CRC")
        << Made::Bytes << pngWithBadHeaderCrc() << 0LL << "damaged PNG: its header";
    QTest::newRow("GIF with a record of no known type after its screen")
        << Made::Bytes << gifScreen(QSize(4, 3), { 0xFF000000, 0xFFFFFFFF }) + "\x99;" << 0LL
        << "damaged GIF: its pixel data";
    QTest::newRow("PNG whose image data has a wrong CRC")
        << Made::Bytes << pngWithBadImageDataCrc() << 0LL
        << "damaged PNG: the chunk of its last rows has a wrong CRC";
    // zlib's word for a stream that does not begin as one; libpng has read the IDAT's
    // length, type and the first of its data when it says so.
    QTest::newRow("PNG whose image data is not zlib")
        << Made::Bytes
        << pngSignature() + pngIhdr(4, 3, 8, 6) + pngChunk("IDAT", QByteArray(40, 'x'))
            + pngChunk("IEND", {})
        << 0LL << "damaged PNG: libpng: IDAT: incorrect header check, near byte 81";
    QTest::newRow("JPEG of 12-bit samples")
        << Made::Bytes << twelveBitJpeg() << 0LL
        << "JPEG that the library does not decode: its samples are 12-bit, and libjpeg-turbo "
           "here decodes 8-bit ones";
    QTest::newRow("JPEG whose height a DNL marker gives")
        << Made::Bytes << dnlJpeg() << 0LL
        << "JPEG that the library does not decode: its height is given by a DNL marker after "
           "its first scan";
    // The library has read the two markers (SOI, SOF0) when the frame's fields refuse it;
    // no DNL marker follows, so the height of 0 is damage.
    QTest::newRow("JPEG frame of height 0")
        << Made::Bytes
        << QByteArray("\xFF\xD8") + jpegMarker(0xC0, QByteArray(2, '\0')) + QByteArray(64, '\0')
            + QByteArray("\xFF\xD9")
        << 0LL << "damaged JPEG: libjpeg: Empty JPEG image (DNL not supported), near byte 4";
}

// The first line is the picture's (missing here), the second the bitmap's, each after the
// program's name and the file's path.
void tst_Verbose::oneLineForEachFile()
{
    QFETCH(Made, made);
    QFETCH(QByteArray, bytes);
    QFETCH(qint64, size);
    QFETCH(QString, says);
    const QString bitmap = path("503.bmp");
    switch (made) {
    case Made::Bytes:
        write("503.bmp", bytes);
        break;
    case Made::Nothing:
        break;
    case Made::Folder:
        QVERIFY(QDir(m_dir.path()).mkdir("503.bmp"));
        break;
    case Made::Fifo:
        QCOMPARE(::mkfifo(QFile::encodeName(bitmap).constData(), 0644), 0);
        break;
    case Made::Sparse: {
        write("503.bmp", "BM");
        QFile file(bitmap);
        QVERIFY(file.resize(size));
        break;
    }
    }
    const QStringList lines = repaint();
    QCOMPARE(lines,
        QStringList(
            { "image-region: " + path("051946.jpg") + ": missing (No such file or directory)",
                "image-region: " + bitmap + ": " + says }));
}

void tst_Verbose::silentWithoutIt()
{
    write("503.bmp", bmp());
    // A picture decoded reduced: 1600 x 1200 covers 202 x 165 from a quarter on.
    write("051946.jpg", writeJpeg(gradient(QSize(1600, 1200)), JpegVariant {}));
    QCOMPARE(repaint(),
        QStringList({ "image-region: " + path("051946.jpg") + ": JPEG, 1600x1200, decoded at 1/4",
            "image-region: " + path("503.bmp") + ": BMP, 4x3, decoded whole" }));
    // Each repaint says it again.
    QCOMPARE(repaint(QSize(800, 600)).first(),
        "image-region: " + path("051946.jpg") + ": JPEG, 1600x1200, decoded at 1/2");
    m_options.verbose = false;
    QCOMPARE(repaint(), QStringList());
    QFile::remove(path("051946.jpg"));
}

// The line names the file as ls names it, so that it can be found, and pasted back.
void tst_Verbose::nameQuotedWhereATerminalWouldNotShowIt_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("UTF-8, with a space, as it is")
        << QByteArray("/tmp/caf\xC3\xA9 noir/503.bmp")
        << QByteArray("/tmp/caf\xC3\xA9 noir/503.bmp: missing (No such file or directory)");
    QTest::newRow("Latin-1 folder")
        << QByteArray("/tmp/caf\xE9/503.bmp")
        << QByteArray("'/tmp/caf'$'\\351''/503.bmp': missing (No such file or directory)");
    QTest::newRow("line break in the folder")
        << QByteArray("/tmp/a\nb/503.bmp")
        << QByteArray("'/tmp/a'$'\\n''b/503.bmp': missing (No such file or directory)");
}

void tst_Verbose::nameQuotedWhereATerminalWouldNotShowIt()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, line);
    Imaging::LoadReport report;
    report.outcome = Imaging::LoadReport::Outcome::Missing;
    report.error = ENOENT;
    QCOMPARE(loadReportLine(path, report), line);
}

QTEST_MAIN(tst_Verbose)
#include "tst_verbose.moc"
