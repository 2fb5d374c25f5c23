// SPDX-License-Identifier: MIT
// Every BMP layout the program reads, and broken and hostile files behind both names:
// each decodes to exactly the colours it stores, or is refused, and the panel then shows
// exactly that silhouette, or nothing.

#include "BmpLayouts.h"
#include "BmpWriter.h"
#include "GifWriter.h"
#include "IcoWriter.h"
#include "PanelHarness.h"
#include "PngWriter.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "imaging/WorkCounters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

using namespace Gdiplus;

namespace {

// Writes image files under the two names the program looks for, 503.bmp and 051946.jpg, and checks
// both what the decoder makes of them and what the panel then paints. All tests work in one
// temporary folder that is made the current one, since files are opened by bare name, and init()
// clears both names between tests. Good files go through verifyDecodes(), which compares each
// pixel of the bitmap and of the panel. Refused files must leave a bitmap without width and a
// white panel. Work counters bound how much of a file was read, so they are reset just before the
// decode and read before anything is painted.
const QStringList kArt { ".....#######.", "..rr..g..bb..", ".y.........c.", "..w#######w..",
    "......g......" };

// The corners in cornerInPanel() hold for this size alone, so the two have to be changed together.
constexpr QSize kPanel(30, 20);
constexpr QRgb kWhite = 0xFFFFFFFF;

// 'z' is what run-length data leaves unset: transparent black.
QRgb expectedColor(QChar c, bool keepsAlpha)
{
    // Without keepsAlpha the alpha is forced to 255, whatever the palette has: a layout that
    // stores no alpha decodes as opaque.
    const QRgb color = c == 'z' ? 0x00000000 : artColor(c);
    return keepsAlpha ? color : color | 0xFF000000;
}

// A run-length file of `art`'s size and palette with other run-length data in it.
QByteArray withRunLengthData(const QStringList& art, const QByteArray& data)
{
    // Eight bits with compression 1, the 8-bit run lengths. The writer supplies the headers and
    // the palette, and its own pixel data is replaced below.
    QByteArray file = writeBmp(art, { 8, 1, 40, false, 0, {} });
    // The 32-bit field at byte 10 of a BMP says where the pixel data starts, so everything before
    // it is kept.
    const int offset = int(qFromLittleEndian<quint32>(file.constData() + 10));
    file = file.left(offset) + data;
    // Both size fields must match the new data: the file's total at byte 2, taken after the data
    // is appended, and the length of the run-length data at byte 34.
    putU32(&file, 2, quint32(file.size()));
    putU32(&file, 34, quint32(data.size()));
    return file;
}

QImage paintPanel()
{
    // The harness is a temporary, so each paint starts from a new panel and finds whatever lies in
    // the current folder at that moment.
    return PanelHarness(kPanel).paint();
}

// Where a bitmap of each size these tests write lands in the 30 x 20 panel: half the
// difference, a half rounding up (as tst_panel's table has it). Empty for a size not here.
std::optional<QPoint> cornerInPanel(QSize bitmap)
{
    // For 13x5 the halves are 8.5 and 7.5, so the corner is 9,8. A size listed twice, such as 9x3,
    // has the same corner both times, and the map keeps one entry.
    static const std::map<std::pair<int, int>, QPoint> corners {
        { { 13, 5 }, { 9, 8 } }, // the palette arts
        { { 9, 3 }, { 11, 9 } }, // absolute runs
        { { 4, 2 }, { 13, 9 } }, // two rows of run-length data
        // row padding: widths 1 to 9, three rows
        { { 1, 3 }, { 15, 9 } },
        { { 2, 3 }, { 14, 9 } },
        { { 3, 3 }, { 14, 9 } },
        { { 4, 3 }, { 13, 9 } },
        { { 5, 3 }, { 13, 9 } },
        { { 6, 3 }, { 12, 9 } },
        { { 7, 3 }, { 12, 9 } },
        { { 8, 3 }, { 11, 9 } },
        { { 9, 3 }, { 11, 9 } },
    };
    const auto found = corners.find({ bitmap.width(), bitmap.height() });
    if (found == corners.end())
        return std::nullopt;
    return found->second;
}

} // namespace

// Qt Test calls init() before every test function and again before every row of its data, so a
// file left by a row that failed cannot reach the next one.
class tst_BmpFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void decodesExactly_data();
    void decodesExactly();
    void rowPaddingOfEveryWidth();
    void refusesBrokenFiles_data();
    void refusesBrokenFiles();
    void onlyRegularFilesAreRead_data();
    void onlyRegularFilesAreRead();
    void fileIsReadNoFurtherThanItsImage_data();
    void fileIsReadNoFurtherThanItsImage();

private:
    void verifyDecodes(const QByteArray& file, const QStringList& art, bool keepsAlpha);

    // Deletes the folder when the test object is destroyed, which is after cleanupTestCase() has
    // left it.
    QTemporaryDir m_dir;
    QString m_previousDir;
    std::unique_ptr<GdiplusSession> m_session;
};

void tst_BmpFiles::initTestCase()
{
    m_previousDir = QDir::currentPath();
    // The bitmaps and the panel open bare names such as 503.bmp, which resolve against the current
    // folder. If this failed, the tests would write into and delete from the folder they were
    // started in.
    QVERIFY(QDir::setCurrent(m_dir.path()));
    m_session = std::make_unique<GdiplusSession>();
}

void tst_BmpFiles::init()
{
    for (const char* name : { "051946.jpg", "503.bmp" }) {
        // Removes a file, a FIFO or a link itself without touching what the link points to. It
        // cannot remove a folder, which is what the next line is for. Links are gone by then, so
        // the recursive removal does not follow one.
        QFile::remove(name);
        QDir(name).removeRecursively();
    }
}

void tst_BmpFiles::cleanupTestCase()
{
    m_session.reset();
    QDir::setCurrent(m_previousDir);
}

// The macros in here return from this helper alone and not from the test that called it. A caller
// that goes on afterwards has to ask QTest::currentTestFailed().
void tst_BmpFiles::verifyDecodes(const QByteArray& file, const QStringList& art, bool keepsAlpha)
{
    QFile out("503.bmp");
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(file) == file.size());
    // Closed before the bitmap opens the same name, so that all the bytes are on disk.
    out.close();

    TGPBitmap bitmap(L"503.bmp");
    QCOMPARE(bitmap.GetLastStatus(), Ok);
    // The size is settled before the loops, which ask the bitmap for pixels at the art's
    // coordinates.
    QCOMPARE(QSize(int(bitmap.GetWidth()), int(bitmap.GetHeight())),
        QSize(int(art.first().size()), int(art.size())));
    for (int y = 0; y < art.size(); ++y) {
        for (int x = 0; x < art[y].size(); ++x) {
            ARGB color = 0;
            QCOMPARE(bitmap.GetPixel(x, y, &color), Ok);
            // The whole 32 bits are compared, so a wrong alpha fails as well as a wrong colour.
            if (color != expectedColor(art[y][x], keepsAlpha))
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3")
                                     .arg(x)
                                     .arg(y)
                                     .arg(color, 8, 16, QChar('0'))));
        }
    }

    // The panel shows the silhouette of every colour but the top-left one, centred.
    const QImage painted = paintPanel();
    const QSize size(int(art.first().size()), int(art.size()));
    const std::optional<QPoint> corner = cornerInPanel(size);
    // A new size of art needs its own entry in the table. Without one the test fails here instead
    // of guessing a corner.
    QVERIFY2(corner, "no corner in the table for this size of bitmap");
    const QPoint offset = *corner;
    // The key is the colour of the top-left pixel without its alpha, so transparent black and
    // opaque black would count as the same key.
    const QRgb key = expectedColor(art[0][0], true) & 0xFFFFFF;
    for (int y = 0; y < kPanel.height(); ++y) {
        for (int x = 0; x < kPanel.width(); ++x) {
            // Panel coordinates are turned back into bitmap coordinates. With a 13x5 bitmap at
            // 9,8, panel pixel 14,8 is bitmap pixel 5,0, the first '#' of kArt, and must be green.
            const QPoint at = QPoint(x, y) - offset;
            const bool inside
                = at.x() >= 0 && at.y() >= 0 && at.x() < size.width() && at.y() < size.height();
            // inside is tested first so that art is not indexed outside its rows. The loops cover
            // the whole panel, so the white around the bitmap is checked too.
            const bool shape
                = inside && (expectedColor(art[at.y()][at.x()], true) & 0xFFFFFF) != key;
            if (painted.pixel(x, y) != (shape ? kSilhouetteGreen : kWhite))
                QFAIL(qPrintable(QStringLiteral("panel pixel %1,%2").arg(x).arg(y)));
        }
    }
}

void tst_BmpFiles::decodesExactly_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("art");
    QTest::addColumn<bool>("keepsAlpha");

    for (const BmpLayoutCase& layout : bmpLayoutCases())
        QTest::newRow(layout.name)
            << writeBmp(layout.art, layout.variant) << layout.art << layout.keepsAlpha;

    // Files with odd content that still decode, always to the same thing.
    QByteArray outOfPalette = writeBmp(kArt, { 8, 0, 40, false, 8 });
    outOfPalette[outOfPalette.size() - 16 + 1]
        = char(200); // pixel (1, 0): rows are stored bottom-up, 16 bytes each
    QStringList outArt = kArt;
    // Index 200 lies past the shortened palette, and the pixel must come out black instead of
    // reading beyond the table or refusing the file.
    outArt[0][1] = '#';
    QTest::newRow("palette index past the palette is black") << outOfPalette << outArt << false;
    QByteArray hugeSizeField = writeBmp(kArt, { 24 });
    // Overwrites the file's own statement of its size at byte 2. The pixels are all there, so the
    // picture must decode as before.
    putU32(&hugeSizeField, 2, 0x80000000);
    QTest::newRow("file size field of 2 GB is not trusted") << hugeSizeField << kArt << false;

    const QStringList twoRows { "....", "rrrr" };
    // Run-length rows are stored bottom-up. 0a01 asks for ten pixels of index 1 in a row of four:
    // four are drawn and the other six must not spill into the row above.
    QTest::newRow("run past the right edge is cut off") << withRunLengthData(twoRows,
        QByteArray::fromHex("0a01"
                            "0000"
                            "0400"
                            "0000"
                            "0001")) << twoRows << false;
    // 00020200 moves two pixels right and no rows up, then 0201 draws two pixels. The bottom row
    // becomes "zzrr" and the top one is never reached, so it stays transparent.
    QTest::newRow("pixels skipped by a move are transparent") << withRunLengthData(twoRows,
        QByteArray::fromHex("00020200"
                            "0201"
                            "0001")) << QStringList { "zzzz", "zzrr" }
                                                              << true;
    // After two full rows the third 0401 has no row left in a bitmap of height 2. It must be
    // dropped without writing past the pixels.
    QTest::newRow("rows past the last one are ignored") << withRunLengthData(twoRows,
        QByteArray::fromHex("0401"
                            "0000"
                            "0400"
                            "0000"
                            "0401"
                            "0000"
                            "0001")) << twoRows << false;
    // The data stops after one finished row. That is accepted, and the row not drawn stays
    // transparent.
    QTest::newRow("run-length data without its end marker") << withRunLengthData(twoRows,
        QByteArray::fromHex("0401"
                            "0000")) << QStringList { "zzzz", "rrrr" }
                                                            << true;
}

void tst_BmpFiles::decodesExactly()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, art);
    QFETCH(bool, keepsAlpha);
    verifyDecodes(file, art, keepsAlpha);
}

void tst_BmpFiles::rowPaddingOfEveryWidth()
{
    // BMP rows are padded to a multiple of 4 bytes. Widths 1 to 9 run through all the remainders:
    // at 24 bits, width 1 takes 3 bytes and 1 of padding, and width 4 takes 12 and none. At 1 bit,
    // width 9 needs a second byte.
    for (int width = 1; width <= 9; ++width) {
        QStringList art;
        for (int y = 0; y < 3; ++y) {
            QString row;
            // A slanting pattern, so that a row read from the wrong offset shows: at width 4 the
            // rows are "...#", "..#." and ".#..". The top-left pixel is kept as '.', because it is
            // the key.
            for (int x = 0; x < width; ++x)
                row += (x + y) % 3 == 0 && (x || y) ? '#' : '.';
            art << row;
        }
        for (const int bits : { 1, 4, 8, 16, 24, 32 }) {
            verifyDecodes(writeBmp(art, { bits }), art, false);
            // A failure inside verifyDecodes() has only returned from there. This stops the loops
            // and names the width and depth that failed.
            if (QTest::currentTestFailed())
                QFAIL(qPrintable(QStringLiteral("width %1, %2 bits").arg(width).arg(bits)));
        }
    }
}

void tst_BmpFiles::refusesBrokenFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("status");

    const QByteArray base = writeBmp(kArt, { 8 });
    const int size = int(base.size());
    // Works on a copy, so the rows below all start from the same good file and differ from it by
    // one patch.
    auto patched = [&](const QByteArray& from, auto patch) {
        QByteArray file = from;
        patch(&file);
        return file;
    };
    const int unknown = int(UnknownImageFormat);
    // The file header takes 14 bytes and the info header 40, so cuts at 10, 30 and 154 fall in the
    // first, in the second and 100 bytes into the palette.
    QTest::newRow("cut in the file header") << base.left(10) << unknown;
    QTest::newRow("cut in the info header") << base.left(30) << unknown;
    QTest::newRow("cut in the palette") << base.left(14 + 40 + 100) << unknown;
    QTest::newRow("cut in the pixel data") << base.left(size - 30) << unknown;
    // Rows of 13 pixels are padded to 16 bytes, so the missing byte is mere padding of the last
    // stored row. The file is refused all the same.
    QTest::newRow("last row one byte short") << base.left(size - 1) << unknown;
    // The patches use byte offsets in the file: 14 is the info header's size, 18 the width, 22 the
    // height, 26 the planes, 28 the bit count, 30 the compression and 34 the size of the pixel
    // data.
    QTest::newRow("width zero") << patched(base, [](QByteArray* f) { putU32(f, 18, 0); })
                                << unknown;
    QTest::newRow("width negative")
        << patched(base, [](QByteArray* f) { putU32(f, 18, quint32(-13)); }) << unknown;
    QTest::newRow("height zero") << patched(base, [](QByteArray* f) { putU32(f, 22, 0); })
                                 << unknown;
    // A negative height means rows stored top-down, but this value has no positive counterpart in
    // 32 bits, so it cannot simply be negated.
    QTest::newRow("height INT_MIN")
        << patched(base, [](QByteArray* f) { putU32(f, 22, 0x80000000); }) << unknown;
    QTest::newRow("zero planes") << patched(base, [](QByteArray* f) { putU16(f, 26, 0); })
                                 << unknown;
    QTest::newRow("bit count 30000")
        << patched(base, [](QByteArray* f) { putU16(f, 28, 30000); }) << unknown;
    QTest::newRow("header size of no version")
        << patched(base, [](QByteArray* f) { putU32(f, 14, 41); }) << unknown;
    QTest::newRow("compression the drawing API lacks")
        << patched(base, [](QByteArray* f) { putU32(f, 30, 4); }) << unknown;
    QTest::newRow("run lengths on 24 bits")
        << patched(writeBmp(kArt, { 24 }), [](QByteArray* f) { putU32(f, 30, 1); }) << unknown;
    // -5 is the right height stored top-down. Uncompressed rows may be stored so, run-length data
    // may not.
    QTest::newRow("top-down run lengths")
        << patched(writeBmp(kArt, { 8, 1 }), [](QByteArray* f) { putU32(f, 22, quint32(-5)); })
        << unknown;
    // The good file that the mask rows spoil. Its masks follow the 40-byte header: red at byte 54,
    // green at 58.
    const QByteArray masked
        = writeBmp(kArt, { 16, 3, 40, false, 0, { 0xF800, 0x07E0, 0x001F, 0 } });
    QTest::newRow("mask with a gap")
        << patched(masked, [](QByteArray* f) { putU32(f, 54, 0xA800); }) << unknown;
    // 0x0FE0 covers bits 5 to 11 and red's 0xF800 covers bits 11 to 15, so both claim bit 11.
    QTest::newRow("masks that overlap")
        << patched(masked, [](QByteArray* f) { putU32(f, 58, 0x0FE0); }) << unknown;
    // 0x1F800 reaches up to bit 16, which a 16-bit pixel does not have.
    QTest::newRow("mask wider than the pixel")
        << patched(masked, [](QByteArray* f) { putU32(f, 54, 0x1F800); }) << unknown;
    // After the run 0401 comes a single 00, an escape whose second byte is missing. Unlike data
    // that merely lacks its end marker, a command broken in the middle is refused.
    QTest::newRow("run-length command cut off")
        << withRunLengthData({ "....", "rrrr" }, QByteArray::fromHex("040100")) << unknown;
    // 0004 announces four literal indexes and two follow.
    QTest::newRow("absolute run cut off")
        << withRunLengthData({ "....", "rrrr" }, QByteArray::fromHex("00040101")) << unknown;
    QTest::newRow("run-length size field of 2 GB")
        << patched(writeBmp(kArt, { 8, 1 }), [](QByteArray* f) { putU32(f, 34, 0x80000000); })
        << unknown;
    // The product is 2 to the power of 32, which would wrap to 0 in 32-bit arithmetic and slip
    // under a limit. The answer is OutOfMemory, since the header is well formed and just asks for
    // too much.
    QTest::newRow("more pixels than the limit") << patched(base, [](QByteArray* f) {
        putU32(f, 18, 65536);
        putU32(f, 22, 65536);
    }) << int(OutOfMemory);
}

void tst_BmpFiles::refusesBrokenFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(int, status);
    QFile out("503.bmp");
    QVERIFY(out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(file) == file.size());
    out.close();
    TGPBitmap bitmap(L"503.bmp");
    QCOMPARE(int(bitmap.GetLastStatus()), status);
    // A refused file leaves no size behind, so a caller that does not look at the status still
    // finds nothing to draw.
    QCOMPARE(bitmap.GetWidth(), 0u);
    const QImage painted = paintPanel();
    for (int y = 0; y < kPanel.height(); ++y)
        for (int x = 0; x < kPanel.width(); ++x)
            QCOMPARE(painted.pixel(x, y), kWhite);
}

void tst_BmpFiles::onlyRegularFilesAreRead_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("status");
    QTest::addColumn<qint64>("maxBytesRead");
    constexpr qint64 kHeaderRead = 64 * 1024;
    for (const char* name : { "051946.jpg", "503.bmp" }) {
        const QString n = QString::fromLatin1(name);
        QTest::newRow(qPrintable("FIFO as " + n)) << "fifo" << n << int(FileNotFound) << 0ll;
        QTest::newRow(qPrintable("link to /dev/zero as " + n))
            << "zero" << n << int(FileNotFound) << 0ll;
        QTest::newRow(qPrintable("folder as " + n)) << "folder" << n << int(FileNotFound) << 0ll;
        // An empty file is a regular file, so it is found and then fails as a format, unlike the
        // FIFO, the link and the folder above.
        QTest::newRow(qPrintable("empty file as " + n))
            << "empty" << n << int(UnknownImageFormat) << 0ll;
        // The limit of 0 bytes means that the size alone decides: the file must be turned down
        // before its good header is read.
        QTest::newRow(qPrintable("4 GiB sparse file behind a good header as " + n))
            << "sparse" << n << int(OutOfMemory) << 0ll;
        // A pseudo-file says it has 0 bytes and never ends: one byte past that, per
        // attempt, is all that is read of it.
        QTest::newRow(qPrintable("link to a file of /proc as " + n))
            << "proc" << n << int(FileNotFound) << 3ll;
        // Here the file's size is acceptable and the pixel count has to come from the header, so
        // one read of the header is allowed.
        QTest::newRow(qPrintable("900 MB bitmap of 900 megapixels as " + n))
            << "huge header" << n << int(OutOfMemory) << kHeaderRead;
    }
}

// Nothing behind either name may block the paint or be read without bound; a FIFO that
// nobody writes to would stall a plain open() forever.
void tst_BmpFiles::onlyRegularFilesAreRead()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(int, status);
    QFETCH(qint64, maxBytesRead);
    const QByteArray path = QFile::encodeName(name);
    if (kind == "fifo") {
        QCOMPARE(::mkfifo(path.constData(), 0600), 0);
    } else if (kind == "zero") {
        QVERIFY(QFile::link("/dev/zero", name));
    } else if (kind == "folder") {
        QVERIFY(QDir().mkdir(name));
    } else if (kind == "empty") {
        // Opening for writing creates the file, and leaving the block closes it with nothing in
        // it.
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
    } else if (kind == "proc") {
        QVERIFY(QFile::link("/proc/self/status", name));
    } else if (kind == "huge header") {
        // 30000 x 30000 at 8 bits: the pixel data is really there (sparse), only the
        // header's pixel count is over the limit.
        QByteArray header = writeBmp({ "." }, { 8 });
        putU32(&header, 18, 30000);
        putU32(&header, 22, 30000);
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(header);
        // 30000 is a multiple of 4, so rows at 8 bits have no padding and the pixels take
        // 900,000,000 bytes. Growing the file leaves a hole, which takes up no room on disk on
        // file systems that support it.
        QVERIFY(file.resize(header.size() + qint64(30000) * 30000));
    } else {
        QFile file(name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(writeBmp(kArt, { 24 }));
        // The shift has to be done in 64 bits, since 4 GiB does not fit in an int.
        QVERIFY(file.resize(qint64(4) << 30));
    }

    // Reset right before the constructor and checked before paintPanel(), which opens the same
    // name again, so the counts are those of this one bitmap.
    Imaging::resetWorkCounters();
    TGPBitmap bitmap(name.toStdWString().c_str());
    QCOMPARE(int(bitmap.GetLastStatus()), status);
    QVERIFY2(Imaging::workCounters().bytesRead <= maxBytesRead,
        qPrintable(QString::number(Imaging::workCounters().bytesRead) + " bytes read"));
    // The refusal must come before memory for the pixels is asked for, not after.
    QCOMPARE(Imaging::workCounters().pixelsAllocated, 0);
    const QImage painted = paintPanel();
    for (int y = 0; y < kPanel.height(); ++y)
        for (int x = 0; x < kPanel.width(); ++x)
            QCOMPARE(painted.pixel(x, y), kWhite);
    // Clears files, links and the FIFO. The folder stays until the next init() or the end of the
    // temporary folder.
    QFile::remove(name);
}

// A small picture followed by 200 MiB of anything costs what the picture does: the file
// is read as far as its header says the image reaches (a BMP's pixel data), or as far as
// a decode of it could read at the most (a PNG's or a GIF's bounds), or, for an icon or a
// cursor, to the end of the image its directory points the decode to; and no further.
void tst_BmpFiles::fileIsReadNoFurtherThanItsImage_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qint64>("maxBytesRead");

    constexpr qint64 kHeaderRead = 64 * 1024;
    QTest::newRow("BMP") << writeBmp(kArt, { 24 }) << QSize(13, 5) << kHeaderRead;
    QTest::newRow("BMP, 8-bit run lengths of a stated size") << withRunLengthData(
        { "....", "rrrr" },
        QByteArray::fromHex("0401"
                            "0000"
                            "0400"
                            "0000"
                            "0001")) << QSize(4, 2) << kHeaderRead;
    const QByteArray icon = icoBitmapImage(kArt, { 32 });
    QTest::newRow("ICO") << writeIco({ { icon, 13, 5, 32 } }) << QSize(13, 5) << kHeaderRead;
    QTest::newRow("CUR") << writeIco({ { icon, 13, 5, 32 } }, 2) << QSize(13, 5) << kHeaderRead;
    // The small picture comes first in the directory, so taking the first entry would give 2x1.
    // The larger one must be chosen and its data, lying further on, still read within the limit.
    QTest::newRow("ICO, the larger of two entries")
        << writeIco({ { icoBitmapImage({ "#." }, { 8 }), 2, 1, 8 }, { icon, 13, 5, 32 } })
        << QSize(13, 5) << kHeaderRead;
    GifPicture gif;
    gif.screen = QSize(6, 5);
    gif.globalColors = { qRgb(0, 0, 0), qRgb(255, 255, 255) };
    gif.frame = QRect(0, 0, 6, 5);
    // One index for each of the 6x5 pixels, all pointing at the second colour, white.
    gif.indices = QByteArray(30, 1);
    // The limit is far looser than for a BMP, but still under a third of the 200 MiB file, so
    // reading it to the end would fail.
    QTest::newRow("GIF") << writeGif(gif) << QSize(6, 5) << qint64(64) * 1024 * 1024;
    QTest::newRow("PNG") << writePng(noisyPngPicture(QSize(7, 3), { 2, 8 }, 1)) << QSize(7, 3)
                         << qint64(64) * 1024 * 1024;
}

void tst_BmpFiles::fileIsReadNoFurtherThanItsImage()
{
    QFETCH(QByteArray, image);
    QFETCH(QSize, size);
    QFETCH(qint64, maxBytesRead);
    {
        QFile file("503.bmp");
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(image), image.size());
        // Resized while still open, and the block then closes the file before the decode starts.
        QVERIFY(file.resize(qint64(200) << 20)); // zeros, without the disk space
    }
    Imaging::resetWorkCounters();
    TGPBitmap bitmap(L"503.bmp");
    // Trailing bytes alone are no reason to refuse: the picture must decode, and at its own size.
    QCOMPARE(int(bitmap.GetLastStatus()), int(Ok));
    QCOMPARE(QSize(int(bitmap.GetWidth()), int(bitmap.GetHeight())), size);
    QVERIFY2(Imaging::workCounters().bytesRead <= maxBytesRead,
        qPrintable(QString::number(Imaging::workCounters().bytesRead) + " bytes read"));
    QFile::remove("503.bmp");
}

// The panel is painted here, so a GUI application is needed and not just a core one.
QTEST_MAIN(tst_BmpFiles)
#include "tst_bmpfiles.moc"
