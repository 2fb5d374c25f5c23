// SPDX-License-Identifier: MIT
// File names are bytes: every name the kernel accepts decodes to text and encodes back to
// the very same bytes, and a bitmap in a folder with such a name loads, named by the
// folder itself or as the current folder.

#include "BmpWriter.h"
#include "TestSupport.h"
#include "gdiplus/FileName.h"
#include "gdiplus/TGPImage.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Gdiplus;

namespace {

// Writes `bytes` to the file of that exact native name.
bool writeNative(const QByteArray& path, const QByteArray& bytes)
{
    // Takes the name as raw bytes, so no Qt file name encoding comes between the test and the
    // kernel. O_TRUNC lets a later row for the same folder write the file afresh.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // A short write counts as failure, just as -1 does.
    const bool written = ::write(fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
    // close() comes first in the condition so that the descriptor is released even when the write
    // failed.
    return ::close(fd) == 0 && written;
}

// Four columns by three rows, the size bitmapInSuchAFolderLoads checks the loaded bitmap against.
const QStringList kArt { "....", ".##.", "...." };

} // namespace

// QTest runs each test once per row of its _data slot, calling cleanup() after every row and
// cleanupTestCase() once at the end, before m_dir is destroyed.
class tst_FileName : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void decodesAndEncodesBack_data();
    void decodesAndEncodesBack();
    void bitmapInSuchAFolderLoads_data();
    void bitmapInSuchAFolderLoads();

private:
    QTemporaryDir m_dir;
    QByteArray m_startedIn;
    QList<QByteArray> m_made; // folders QTemporaryDir could not name to remove
};

void tst_FileName::initTestCase()
{
    QVERIFY(m_dir.isValid());
    char buffer[4096];
    QVERIFY(::getcwd(buffer, sizeof buffer));
    m_startedIn = buffer;
}

void tst_FileName::cleanup()
{
    // Undoes the chdir of a current-folder row, even when that row failed halfway.
    QCOMPARE(::chdir(m_startedIn.constData()), 0);
}

void tst_FileName::cleanupTestCase()
{
    // The file goes first, since rmdir removes only empty folders. A folder listed twice just
    // fails the second time, and the results are ignored.
    for (const QByteArray& folder : std::as_const(m_made)) {
        ::unlink((folder + "/503.bmp").constData());
        ::rmdir(folder.constData());
    }
}

void tst_FileName::decodesAndEncodesBack_data()
{
    QTest::addColumn<QByteArray>("native");
    QTest::addColumn<QString>("text");
    // Text as UTF-16 code units, for the lone surrogates no literal may hold.
    auto units = [](std::initializer_list<char16_t> list) {
        // QString copies the units, so the list need not outlive the call.
        return QString(reinterpret_cast<const QChar*>(list.begin()), qsizetype(list.size()));
    };
    QTest::newRow("ASCII") << QByteArray("503.bmp") << QStringLiteral("503.bmp");
    QTest::newRow("valid multi-byte (Japanese, UTF-8)")
        << QByteArray("\xE7\x94\xBB\xE5\x83\x8F") << units({ 0x753B, 0x50CF });
    QTest::newRow("valid four-byte (emoji)")
        << QByteArray("a\xF0\x9F\x98\x80") << units({ 'a', 0xD83D, 0xDE00 });
    // A byte that is not part of valid UTF-8 is expected as the lone surrogate 0xDC00 + byte: 0xE9
    // gives 0xDCE9.
    QTest::newRow("Latin-1 e acute, 0xE9")
        << QByteArray("caf\xE9") << units({ 'c', 'a', 'f', 0xDCE9 });
    QTest::newRow("0xFF 0xFE") << QByteArray("\xFF\xFE") << units({ 0xDCFF, 0xDCFE });
    QTest::newRow("lead byte cut short") << QByteArray("x\xC3") << units({ 'x', 0xDCC3 });
    QTest::newRow("lead byte before ASCII") << QByteArray("\xC3/y") << units({ 0xDCC3, '/', 'y' });
    // A lax decoder would read these two bytes as '/', adding a separator and losing the bytes.
    // Each is escaped by itself instead.
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << units({ 0xDCC0, 0xDCAF });
    QTest::newRow("encoded surrogate")
        << QByteArray("\xED\xA0\x80") << units({ 0xDCED, 0xDCA0, 0xDC80 });
    QTest::newRow("past U+10FFFF")
        << QByteArray("\xF4\x90\x80\x80") << units({ 0xDCF4, 0xDC90, 0xDC80, 0xDC80 });
    // Both U+00E9 decode normally; only the stray 0x80 between them is escaped.
    QTest::newRow("lone continuation between valid")
        << QByteArray("\xC3\xA9\x80\xC3\xA9") << units({ 0xE9, 0xDC80, 0xE9 });
}

void tst_FileName::decodesAndEncodesBack()
{
    QFETCH(QByteArray, native);
    QFETCH(QString, text);
    QCOMPARE(fileNameFromNative(native), text);
    QCOMPARE(nativeFileName(text), native);
    // The drawing layer's wide strings carry the same name, escapes and all.
    const std::wstring wide = wideFileName(text);
    QCOMPARE(fileNameFromWide(wide.c_str()), text);
    QCOMPARE(nativeFileName(fileNameFromWide(wide.c_str())), native);
}

void tst_FileName::bitmapInSuchAFolderLoads_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<bool>("asCurrentFolder");
    for (const auto& [label, name] : folderNamesOfEveryKind()) {
        QTest::addRow("%s, named", label) << name << false;
        QTest::addRow("%s, current folder", label) << name << true;
    }
}

void tst_FileName::bitmapInSuchAFolderLoads()
{
    QFETCH(QByteArray, folder);
    QFETCH(bool, asCurrentFolder);
    // Declared before the bitmap, so it is destroyed after it.
    GdiplusSession session;
    const QByteArray path = QFile::encodeName(m_dir.path()) + '/' + folder;
    // Each folder name has two rows, so the second finds the folder already there.
    QVERIFY(::mkdir(path.constData(), 0755) == 0 || errno == EEXIST);
    // Recorded before the remaining checks, so a failure below still leaves the folder to
    // cleanupTestCase.
    m_made << path;
    QVERIFY(writeNative(path + "/503.bmp", writeBmp(kArt, BmpVariant {})));

    QString named;
    if (asCurrentFolder) {
        QCOMPARE(::chdir(path.constData()), 0);
        named = currentFolderName();
    } else {
        named = fileNameFromNative(path);
    }
    QCOMPARE(nativeFileName(named), path);
    const std::wstring wide = wideFileName(named + QStringLiteral("/503.bmp"));
    TGPBitmap bitmap(wide.c_str(), false);
    QCOMPARE(bitmap.GetLastStatus(), Ok);
    QCOMPARE(bitmap.GetWidth(), 4u);
    QCOMPARE(bitmap.GetHeight(), 3u);
}

QTEST_MAIN(tst_FileName)
#include "tst_filename.moc"
