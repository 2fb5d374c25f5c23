// SPDX-License-Identifier: MIT
// A folder dropped on the panel, or one of its two pictures, becomes the folder it shows
// and follows; any other drop is refused and changes nothing. The drops are Qt's own
// events with file addresses, as a file manager sends them, on the offscreen platform.

#include "PanelHarness.h"
#include "PictureWatch.h"
#include "TestSupport.h"
#include "Unit1.h"

#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

class tst_Drop : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void drops_data();
    void drops();
    void droppedFolderIsShownAndFollowed();

private:
    std::unique_ptr<GdiplusSession> m_session;
    QTemporaryDir m_dir;
};

namespace {

// Sends the drag's entry and the drop; true when the panel took both.
bool dropOn(QWidget* widget, const QList<QUrl>& urls)
{
    QMimeData data;
    data.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &enter);
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &drop);
    return enter.isAccepted() && drop.isAccepted();
}

} // namespace

void tst_Drop::initTestCase()
{
    m_session = std::make_unique<GdiplusSession>();
    QVERIFY(m_dir.isValid());
    QDir root(m_dir.path());
    QVERIFY(root.mkpath("pictures"));
    QVERIFY(
        imageFromArt({ "....", ".##.", "...." }).save(root.filePath("pictures/503.bmp"), "BMP"));
    QFile other(root.filePath("pictures/notes.txt"));
    QVERIFY(other.open(QIODevice::WriteOnly));
}

void tst_Drop::cleanupTestCase()
{
    m_session.reset();
}

void tst_Drop::drops_data()
{
    QTest::addColumn<QStringList>("urls"); // ROOT is the test's folder
    QTest::addColumn<QString>("folder"); // what the panel then follows; empty: refused

    QTest::newRow("a folder") << QStringList { "file://ROOT/pictures" } << "ROOT/pictures";
    QTest::newRow("a folder, with a trailing slash")
        << QStringList { "file://ROOT/pictures/" } << "ROOT/pictures";
    QTest::newRow("the bitmap stands for its folder")
        << QStringList { "file://ROOT/pictures/503.bmp" } << "ROOT/pictures";
    QTest::newRow("the picture stands for its folder, though it is not there")
        << QStringList { "file://ROOT/pictures/051946.jpg" } << "ROOT/pictures";
    QTest::newRow("another file") << QStringList { "file://ROOT/pictures/notes.txt" } << "";
    QTest::newRow("a folder that is not there") << QStringList { "file://ROOT/gone" } << "";
    QTest::newRow("two folders") << QStringList { "file://ROOT/pictures", "file://ROOT" } << "";
    QTest::newRow("a remote address") << QStringList { "https://example.com/pictures" } << "";
}

void tst_Drop::drops()
{
    QFETCH(QStringList, urls);
    QFETCH(QString, folder);
    QList<QUrl> addresses;
    for (QString url : urls)
        addresses << QUrl(url.replace("ROOT", m_dir.path()));
    folder.replace("ROOT", m_dir.path());

    PanelHarness harness(kPanelSize);
    TMyPanel& panel = harness.panel();
    QCOMPARE(dropOn(&panel, addresses), !folder.isEmpty());
    QCOMPARE(panel.Options().folder, folder);
    const QList<PictureWatch*> watches = panel.findChildren<PictureWatch*>();
    QCOMPARE(watches.size(), folder.isEmpty() ? 0 : 1);
    if (!folder.isEmpty())
        QCOMPARE(watches.first()->Folder(), folder);
}

// After the drop the panel paints the new folder's bitmap, and a later save there repaints
// it; a second drop leaves one watch, on the second folder.
void tst_Drop::droppedFolderIsShownAndFollowed()
{
    PanelHarness harness(kPanelSize);
    TMyPanel& panel = harness.panel();
    QCOMPARE(countPixels(harness.paint(), kSilhouetteGreen), 0);
    const QString pictures = m_dir.filePath("pictures");
    QVERIFY(dropOn(&panel, { QUrl::fromLocalFile(pictures) }));
    QCOMPARE(countPixels(harness.paint(), kSilhouetteGreen), 2);

    PictureWatch* watch = panel.findChild<PictureWatch*>();
    QVERIFY(watch);
    QSignalSpy repaints(watch, &PictureWatch::RepaintAsked);
    QVERIFY(imageFromArt({ "....", ".##.", ".##." }).save(pictures + "/503.bmp", "BMP"));
    QVERIFY(repaints.wait(10000)); // the bound only ends a failure
    QCOMPARE(countPixels(harness.paint(), kSilhouetteGreen), 4);

    QVERIFY(dropOn(&panel, { QUrl::fromLocalFile(m_dir.path()) }));
    QCOMPARE(panel.findChildren<PictureWatch*>().size(), 1);
    QCOMPARE(panel.findChild<PictureWatch*>()->Folder(), m_dir.path());
}

QTEST_MAIN(tst_Drop)
#include "tst_drop.moc"
