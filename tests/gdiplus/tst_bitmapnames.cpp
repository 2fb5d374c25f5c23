// SPDX-License-Identifier: MIT
// The drawing layer's wide file names reach the file byte for byte: a bitmap in a folder
// whose name is not UTF-8 loads, named by the folder itself or as the current folder.

#include "NativeFolders.h"
#include "TestSupport.h"
#include "gdiplus/TGPImage.h"
#include "imaging/FileName.h"

#include <QTest>

using namespace Gdiplus;

class tst_BitmapNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void bitmapInSuchAFolderLoads_data();
    void bitmapInSuchAFolderLoads();

private:
    NativeFolders m_folders;
};

void tst_BitmapNames::initTestCase()
{
    QVERIFY(m_folders.isValid());
}

void tst_BitmapNames::cleanup()
{
    QVERIFY(m_folders.restoreCurrentFolder());
}

void tst_BitmapNames::bitmapInSuchAFolderLoads_data()
{
    QTest::addColumn<QByteArray>("folder");
    QTest::addColumn<bool>("asCurrentFolder");
    for (const auto& [label, name] : folderNamesOfEveryKind()) {
        QTest::addRow("%s, named", label) << name << false;
        QTest::addRow("%s, current folder", label) << name << true;
    }
}

void tst_BitmapNames::bitmapInSuchAFolderLoads()
{
    QFETCH(QByteArray, folder);
    QFETCH(bool, asCurrentFolder);
    GdiplusSession session;
    const QByteArray path = m_folders.make(folder);
    QVERIFY(!path.isEmpty());

    const QString named = NativeFolders::named(path, asCurrentFolder);
    QVERIFY(!named.isEmpty());
    QCOMPARE(Imaging::nativeFileName(named), path);
    const std::wstring wide = Imaging::wideFileName(named + QStringLiteral("/503.bmp"));
    TGPBitmap bitmap(wide.c_str(), false);
    QCOMPARE(bitmap.GetLastStatus(), Ok);
    QCOMPARE(bitmap.GetWidth(), 4u);
    QCOMPARE(bitmap.GetHeight(), 3u);
}

QTEST_MAIN(tst_BitmapNames)
#include "tst_bitmapnames.moc"
