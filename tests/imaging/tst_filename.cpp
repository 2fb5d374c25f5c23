// SPDX-License-Identifier: MIT
// File names are bytes: every name the kernel accepts decodes to text and encodes back to
// the very same bytes, and a bitmap in a folder with such a name is read, named by the
// folder itself or as the current folder.

#include "NativeFolders.h"
#include "TestSupport.h"
#include "imaging/FileName.h"
#include "imaging/Recognition.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTest>

using namespace Imaging;

class tst_FileName : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void decodesAndEncodesBack_data();
    void decodesAndEncodesBack();
    void bitmapInSuchAFolderIsRead_data();
    void bitmapInSuchAFolderIsRead();
    void quotedAsLsQuotesIt_data();
    void quotedAsLsQuotesIt();

private:
    NativeFolders m_folders;
};

void tst_FileName::initTestCase()
{
    QVERIFY(m_folders.isValid());
}

void tst_FileName::cleanup()
{
    QVERIFY(m_folders.restoreCurrentFolder());
}

void tst_FileName::decodesAndEncodesBack_data()
{
    QTest::addColumn<QByteArray>("native");
    QTest::addColumn<QString>("text");
    // Text as UTF-16 code units, for the lone surrogates no literal may hold.
    auto units = [](std::initializer_list<char16_t> list) {
        return QString(reinterpret_cast<const QChar*>(list.begin()), qsizetype(list.size()));
    };
    QTest::newRow("ASCII") << QByteArray("503.bmp") << QStringLiteral("503.bmp");
    QTest::newRow("valid multi-byte (Japanese, UTF-8)")
        << QByteArray("\xE7\x94\xBB\xE5\x83\x8F") << units({ 0x753B, 0x50CF });
    QTest::newRow("valid four-byte (emoji)")
        << QByteArray("a\xF0\x9F\x98\x80") << units({ 'a', 0xD83D, 0xDE00 });
    QTest::newRow("Latin-1 e acute, 0xE9")
        << QByteArray("caf\xE9") << units({ 'c', 'a', 'f', 0xDCE9 });
    QTest::newRow("0xFF 0xFE") << QByteArray("\xFF\xFE") << units({ 0xDCFF, 0xDCFE });
    QTest::newRow("lead byte cut short") << QByteArray("x\xC3") << units({ 'x', 0xDCC3 });
    QTest::newRow("lead byte before ASCII") << QByteArray("\xC3/y") << units({ 0xDCC3, '/', 'y' });
    QTest::newRow("overlong slash") << QByteArray("\xC0\xAF") << units({ 0xDCC0, 0xDCAF });
    QTest::newRow("encoded surrogate")
        << QByteArray("\xED\xA0\x80") << units({ 0xDCED, 0xDCA0, 0xDC80 });
    QTest::newRow("past U+10FFFF")
        << QByteArray("\xF4\x90\x80\x80") << units({ 0xDCF4, 0xDC90, 0xDC80, 0xDC80 });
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

void tst_FileName::bitmapInSuchAFolderIsRead_data()
{
    QTest::addColumn<QByteArray>("folder");
    for (const auto& [label, name] : folderNamesOfEveryKind())
        QTest::newRow(label) << name;
}

// Named by its bytes decoded, and as the current folder once moved into it, the folder
// encodes back to its bytes and the bitmap in it is read.
void tst_FileName::bitmapInSuchAFolderIsRead()
{
    QFETCH(QByteArray, folder);
    const QByteArray path = m_folders.make(folder);
    QVERIFY(!path.isEmpty());
    for (const bool asCurrentFolder : { false, true }) {
        const QString named = NativeFolders::named(path, asCurrentFolder);
        QVERIFY(!named.isEmpty());
        QCOMPARE(nativeFileName(named), path);
        EncodedImage image;
        QCOMPARE(readImageFile(named + QStringLiteral("/503.bmp"), &image), Ok);
        QCOMPARE(image.format, ImageFormat::Bmp);
        QCOMPARE(image.size(), QSize(4, 3));
    }
}

// What `ls --quoting-style=shell-escape` (GNU coreutils 9.1, in a UTF-8 locale) printed for
// each name, and bash reads back to the same bytes; a name ls shows as it is stays so even
// where ls would quote it for the shell. Where an apostrophe comes before a byte at the
// end, ls 9.1 adds an empty pair in front ('''a'\''b'$'\351'), and where a byte comes
// first and an apostrophe later it drops the first $ ('\351''a'\''b'$'\351'), which the
// shell reads as other bytes: that row is the quoting without the pair.
void tst_FileName::quotedAsLsQuotesIt_data()
{
    QTest::addColumn<QByteArray>("native");
    QTest::addColumn<QByteArray>("quoted");
    QTest::newRow("ASCII") << QByteArray("503.bmp") << QByteArray("503.bmp");
    QTest::newRow("valid UTF-8 e acute") << QByteArray("caf\xC3\xA9") << QByteArray("caf\xC3\xA9");
    QTest::newRow("printable, with a space and an apostrophe")
        << QByteArray("it's a file") << QByteArray("it's a file");
    QTest::newRow("Latin-1 e acute, 0xE9") << QByteArray("caf\xE9") << QByteArray("'caf'$'\\351'");
    QTest::newRow("0xE9 first") << QByteArray("\xE9start") << QByteArray("''$'\\351''start'");
    QTest::newRow("0xFF 0xFE alone") << QByteArray("\xFF\xFE") << QByteArray("''$'\\377\\376'");
    QTest::newRow("two bytes in the middle") << QByteArray("a\xE9\xE9"
                                                           "b")
                                             << QByteArray("'a'$'\\351\\351''b'");
    QTest::newRow("lead byte cut short") << QByteArray("\xC3") << QByteArray("''$'\\303'");
    QTest::newRow("line break") << QByteArray("a\nb") << QByteArray("'a'$'\\n''b'");
    QTest::newRow("tab") << QByteArray("tab\tx") << QByteArray("'tab'$'\\t''x'");
    QTest::newRow("escape, no letter of its own") << QByteArray("a\x1B"
                                                                "b")
                                                  << QByteArray("'a'$'\\033''b'");
    QTest::newRow("DEL") << QByteArray("x\x7F") << QByteArray("'x'$'\\177'");
    QTest::newRow("shell characters kept inside the quotes")
        << QByteArray("a b c\xE9") << QByteArray("'a b c'$'\\351'");
    QTest::newRow("apostrophe after the byte")
        << QByteArray("ab\xE9'c") << QByteArray("'ab'$'\\351'\\''c'");
    QTest::newRow("apostrophe, then a byte at the end")
        << QByteArray("a'b\xE9") << QByteArray("'a'\\''b'$'\\351'");
    QTest::newRow("apostrophe first") << QByteArray("'\xE9") << QByteArray("''\\'''$'\\351'");
    QTest::newRow("apostrophe last") << QByteArray("\xE9'") << QByteArray("''$'\\351'\\'''");
    QTest::newRow("apostrophes around a byte") << QByteArray("a'\xE9"
                                                             "b'")
                                               << QByteArray("'a'\\'''$'\\351''b'\\'''");
    QTest::newRow("dollar after the byte")
        << QByteArray("a'b\xE9$") << QByteArray("'a'\\''b'$'\\351''$'");
}

void tst_FileName::quotedAsLsQuotesIt()
{
    QFETCH(QByteArray, native);
    QFETCH(QByteArray, quoted);
    QCOMPARE(quotedFileName(native), quoted);
    // The shell reads a quoted name back as the name's bytes.
    if (quoted == native)
        return;
    if (QStandardPaths::findExecutable("bash").isEmpty())
        QSKIP("bash is not installed");
    QProcess shell;
    shell.start("bash", { "-c", "printf %s " + QString::fromUtf8(quoted) });
    QVERIFY(shell.waitForFinished());
    QCOMPARE(shell.readAllStandardOutput(), native);
}

QTEST_MAIN(tst_FileName)
#include "tst_filename.moc"
