// SPDX-License-Identifier: MIT
// The panel follows its files: every way a picture or its folder is replaced asks for a
// repaint, bursts of changes are merged, and nothing repaints while nothing changes. A real
// panel counts its paints; the files are written by the test, some from a second thread
// while the panel's event loop runs, as an editor in another program would.

#include "PictureWatch.h"
#include "TestSupport.h"
#include "Unit1.h"

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <utime.h>

namespace {

const QString kBitmap = QStringLiteral("503.bmp");
const QString kPicture = QStringLiteral("051946.jpg");

// A bitmap that differs with `n`, so that each write really changes the file.
QByteArray bitmapBytes(int n)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    imageFromArt(patternArt(QSize(8 + n % 7, 6 + n % 5))).save(&buffer, "BMP");
    return bytes;
}

QByteArray pictureBytes(QRgb color)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(color);
    image.save(&buffer, "JPEG");
    return bytes;
}

// Callable from any thread: no QTest macros inside.
bool writeInPlace(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

bool renameOver(const QString& path, const QByteArray& bytes)
{
    const QString temporary = path + QStringLiteral(".new");
    return writeInPlace(temporary, bytes)
        && std::rename(
               QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData())
        == 0;
}

// The steps an image editor saves in: empty the file, write it, write a new copy and
// rename it over the old one, then set its times.
bool saveLikeAnEditor(const QString& path, const QByteArray& bytes)
{
    return writeInPlace(path, {}) && writeInPlace(path, bytes) && renameOver(path, bytes)
        && ::utime(QFile::encodeName(path).constData(), nullptr) == 0;
}

bool switchLink(const QString& path, const QString& target)
{
    const QString temporary = path + QStringLiteral(".link");
    QFile::remove(temporary);
    return QFile::link(target, temporary)
        && std::rename(
               QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData())
        == 0;
}

// Runs the event loop, as the program does, until `ready` holds or `ms` pass. QTest's own
// waits process events in slices between sleeps, and while a file changes every
// millisecond they hold the changes back until it stops, which would hide the merging.
template <typename Ready> bool runLoopUntil(Ready ready, int ms)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (ready())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    check.start(5);
    if (!ready())
        loop.exec();
    return ready();
}

void runLoopFor(int ms)
{
    runLoopUntil([] { return false; }, ms);
}

// A region panel that counts its paints, and notes whether the writer had finished when
// each one began: a paint that begins after the last write reads the last state.
class CountingPanel : public TMyPanel
{
public:
    using TMyPanel::TMyPanel;

    std::atomic<int> paints = 0;
    std::atomic<bool> writerDone = true;
    int paintsWhileWriting = 0;
    bool paintedAfterWriter = false;

protected:
    void Paint() override
    {
        const bool done = writerDone.load();
        TMyPanel::Paint();
        ++paints;
        if (done)
            paintedAfterWriter = true;
        else
            ++paintsWhileWriting;
    }
};

// The panel as the main window lays it out, shown off-screen in a form, reading from and
// watched on one folder.
struct WatchedPanel
{
    explicit WatchedPanel(const QString& folder)
    {
        SetPictureFolder(folder);
        form.resize(100, 80);
        LayOutPanel(&panel, &form, form.width(), form.height());
        watch = new PictureWatch(folder, { kPicture, kBitmap }, &panel);
        form.show();
    }
    ~WatchedPanel() { SetPictureFolder(QString()); }

    QWidget form;
    CountingPanel panel { nullptr };
    PictureWatch* watch = nullptr;
};

enum class Change
{
    PictureRewritten,
    BitmapRewritten,
    BitmapRenamedOver,
    BitmapDeleted,
    BitmapCreated,
    BitmapDeletedThenCreated,
    LinkSwitched,
    LinkedFileRewritten,
    LinkedFileDeletedThenCreated,
    FolderDeleted,
    FolderDeletedAndMadeAgain,
    FolderRenamedAwayAndReplaced,
    FolderMadeTwoLevelsDown,
};

} // namespace

Q_DECLARE_METATYPE(Change)

class tst_PictureWatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void eachWayOfReplacingRepaints_data();
    void eachWayOfReplacingRepaints();
    void burstOfWritesRepaintsBoundedAndLast_data();
    void burstOfWritesRepaintsBoundedAndLast();
    void steadyStreamStillRepaints();
    void nothingChangingNeverRepaints();
    void changesBesideTheFolderDoNotRepaint();
    void emptyFolderIsTheCurrentFolderAtStart();

private:
    // The folder and files a change starts from, and the change itself; `*baseline` is
    // the paint count the repaint after the change is counted from.
    void prepare(Change change);
    void makeChange(Change change, WatchedPanel& watched, int* baseline);

    QString folder() const { return m_root->filePath("pictures"); }
    QString inFolder(const QString& name) const { return QDir(folder()).filePath(name); }
    void makeFolderWithPictures(int bitmap);
    // Waits for the first paint and for anything after it to settle; returns the count.
    int settled(WatchedPanel& watched);
    // Waits up to a second for a paint after `before`.
    bool repaintsAfter(WatchedPanel& watched, int before);

    std::unique_ptr<GdiplusSession> m_session;
    std::unique_ptr<QTemporaryDir> m_root;
};

void tst_PictureWatch::initTestCase()
{
    m_session = std::make_unique<GdiplusSession>();
}

void tst_PictureWatch::init()
{
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
}

void tst_PictureWatch::cleanupTestCase()
{
    m_root.reset();
    m_session.reset();
}

void tst_PictureWatch::makeFolderWithPictures(int bitmap)
{
    QVERIFY(QDir().mkpath(folder()));
    QVERIFY(writeInPlace(inFolder(kPicture), pictureBytes(qRgb(30, 60, 200))));
    QVERIFY(writeInPlace(inFolder(kBitmap), bitmapBytes(bitmap)));
}

int tst_PictureWatch::settled(WatchedPanel& watched)
{
    if (!QTest::qWaitForWindowExposed(&watched.form))
        return -1;
    runLoopFor(PictureWatch::kLongestWaitMs + 100);
    return watched.panel.paints;
}

bool tst_PictureWatch::repaintsAfter(WatchedPanel& watched, int before)
{
    return runLoopUntil([&] { return watched.panel.paints > before; }, 1000);
}

void tst_PictureWatch::eachWayOfReplacingRepaints_data()
{
    QTest::addColumn<Change>("change");
    QTest::newRow("picture rewritten in place") << Change::PictureRewritten;
    QTest::newRow("bitmap rewritten in place") << Change::BitmapRewritten;
    QTest::newRow("bitmap renamed over") << Change::BitmapRenamedOver;
    QTest::newRow("bitmap deleted") << Change::BitmapDeleted;
    QTest::newRow("bitmap created where there was none") << Change::BitmapCreated;
    QTest::newRow("bitmap deleted then created") << Change::BitmapDeletedThenCreated;
    QTest::newRow("link switched to another bitmap") << Change::LinkSwitched;
    QTest::newRow("linked bitmap outside the folder rewritten") << Change::LinkedFileRewritten;
    QTest::newRow("linked bitmap outside the folder deleted then created")
        << Change::LinkedFileDeletedThenCreated;
    QTest::newRow("folder deleted") << Change::FolderDeleted;
    QTest::newRow("folder deleted and made again") << Change::FolderDeletedAndMadeAgain;
    QTest::newRow("folder renamed away, another put in its place")
        << Change::FolderRenamedAwayAndReplaced;
    QTest::newRow("missing folder made two levels down") << Change::FolderMadeTwoLevelsDown;
}

// Each change repaints; then a plain rewrite of the bitmap (in a folder made again where
// the change left none) repaints too, so the watch has survived the change.
void tst_PictureWatch::prepare(Change change)
{
    const QString bitmap = inFolder(kBitmap);
    const QString elsewhere = m_root->filePath("elsewhere");
    QVERIFY(QDir().mkpath(elsewhere));
    switch (change) {
    case Change::BitmapCreated:
        makeFolderWithPictures(1);
        QVERIFY(QFile::remove(bitmap));
        break;
    case Change::LinkSwitched:
        makeFolderWithPictures(1);
        QVERIFY(writeInPlace(inFolder("a.bmp"), bitmapBytes(2)));
        QVERIFY(writeInPlace(inFolder("b.bmp"), bitmapBytes(3)));
        QVERIFY(switchLink(bitmap, "a.bmp"));
        break;
    case Change::LinkedFileRewritten:
    case Change::LinkedFileDeletedThenCreated:
        makeFolderWithPictures(1);
        QVERIFY(writeInPlace(QDir(elsewhere).filePath("a.bmp"), bitmapBytes(2)));
        QVERIFY(switchLink(bitmap, QDir(elsewhere).filePath("a.bmp")));
        break;
    case Change::FolderMadeTwoLevelsDown:
        break;
    default:
        makeFolderWithPictures(1);
    }
}

void tst_PictureWatch::makeChange(Change change, WatchedPanel& watched, int* baseline)
{
    const QString bitmap = inFolder(kBitmap);
    const QString elsewhere = m_root->filePath("elsewhere");
    const QString deepFolder = m_root->filePath("a/b/pictures");
    switch (change) {
    case Change::PictureRewritten:
        QVERIFY(writeInPlace(inFolder(kPicture), pictureBytes(qRgb(200, 60, 30))));
        break;
    case Change::BitmapRewritten:
        QVERIFY(writeInPlace(bitmap, bitmapBytes(2)));
        break;
    case Change::BitmapRenamedOver:
        QVERIFY(renameOver(bitmap, bitmapBytes(2)));
        break;
    case Change::BitmapDeleted:
        QVERIFY(QFile::remove(bitmap));
        break;
    case Change::BitmapCreated:
        QVERIFY(writeInPlace(bitmap, bitmapBytes(2)));
        break;
    case Change::BitmapDeletedThenCreated:
        QVERIFY(QFile::remove(bitmap));
        runLoopFor(PictureWatch::kLongestWaitMs + 100);
        QVERIFY(writeInPlace(bitmap, bitmapBytes(2)));
        break;
    case Change::LinkSwitched:
        QVERIFY(switchLink(bitmap, "b.bmp"));
        break;
    case Change::LinkedFileRewritten:
        QVERIFY(writeInPlace(QDir(elsewhere).filePath("a.bmp"), bitmapBytes(4)));
        break;
    case Change::LinkedFileDeletedThenCreated:
        QVERIFY(QFile::remove(QDir(elsewhere).filePath("a.bmp")));
        QVERIFY2(repaintsAfter(watched, *baseline), "no repaint when the linked file went");
        runLoopFor(PictureWatch::kLongestWaitMs + 100);
        *baseline = watched.panel.paints;
        QVERIFY(writeInPlace(QDir(elsewhere).filePath("a.bmp"), bitmapBytes(4)));
        break;
    case Change::FolderDeleted:
        QVERIFY(QDir(folder()).removeRecursively());
        break;
    case Change::FolderDeletedAndMadeAgain:
        QVERIFY(QDir(folder()).removeRecursively());
        QVERIFY2(repaintsAfter(watched, *baseline), "no repaint when the folder went");
        runLoopFor(PictureWatch::kLongestWaitMs + 100);
        *baseline = watched.panel.paints;
        makeFolderWithPictures(2);
        break;
    case Change::FolderRenamedAwayAndReplaced:
        QVERIFY(QDir(m_root->path()).rename("pictures", "pictures.old"));
        makeFolderWithPictures(2);
        break;
    case Change::FolderMadeTwoLevelsDown:
        QVERIFY(QDir().mkpath(deepFolder));
        QVERIFY(writeInPlace(QDir(deepFolder).filePath(kBitmap), bitmapBytes(2)));
        break;
    }
}

void tst_PictureWatch::eachWayOfReplacingRepaints()
{
    QFETCH(Change, change);
    prepare(change);
    if (QTest::currentTestFailed())
        return;

    const QString watchedFolder
        = change == Change::FolderMadeTwoLevelsDown ? m_root->filePath("a/b/pictures") : folder();
    WatchedPanel watched(watchedFolder);
    const int before = settled(watched);
    QVERIFY(before >= 1);
    QVERIFY(watched.watch->Watching());

    int baseline = before;
    makeChange(change, watched, &baseline);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(repaintsAfter(watched, baseline), "no repaint within a second of the change");

    runLoopFor(PictureWatch::kLongestWaitMs + 100);
    const int afterChange = watched.panel.paints;
    QVERIFY(QDir().mkpath(watchedFolder));
    QVERIFY(writeInPlace(QDir(watchedFolder).filePath(kBitmap), bitmapBytes(5)));
    QVERIFY2(repaintsAfter(watched, afterChange), "the watch did not survive the change");
}

void tst_PictureWatch::burstOfWritesRepaintsBoundedAndLast_data()
{
    QTest::addColumn<bool>("editorSteps");
    QTest::newRow("100 rewrites in place") << false;
    QTest::newRow("100 saves in an editor's steps") << true;
}

// A burst written from another thread while the panel's event loop runs, a millisecond
// apart, so that the loop sees the writes one by one: they merge into a few repaints, and
// one of them begins after the last write. The bound leaves room for a machine slow
// enough to take a whole second over the burst.
void tst_PictureWatch::burstOfWritesRepaintsBoundedAndLast()
{
    QFETCH(bool, editorSteps);
    makeFolderWithPictures(0);
    WatchedPanel watched(folder());
    const int before = settled(watched);
    QVERIFY(before >= 1);

    const QString bitmap = inFolder(kBitmap);
    watched.panel.writerDone = false;
    watched.panel.paintedAfterWriter = false;
    std::atomic<int> failures = 0;
    QList<QByteArray> versions;
    for (int n = 1; n <= 100; ++n)
        versions << bitmapBytes(n);
    std::thread writer([&] {
        for (const QByteArray& bytes : versions) {
            if (!(editorSteps ? saveLikeAnEditor(bitmap, bytes) : writeInPlace(bitmap, bytes)))
                ++failures;
            QThread::msleep(1);
        }
        watched.panel.writerDone = true;
    });
    const bool last = runLoopUntil([&] { return watched.panel.paintedAfterWriter; }, 5000);
    writer.join();
    QCOMPARE(failures.load(), 0);
    QVERIFY2(last, "no repaint after the last write");
    runLoopFor(PictureWatch::kLongestWaitMs + 100);

    const int repaints = watched.panel.paints - before;
    QVERIFY2(repaints <= 1000 / PictureWatch::kLongestWaitMs + 2,
        qPrintable(QStringLiteral("%1 repaints for 100 writes").arg(repaints)));
    QCOMPARE(QFile(bitmap).size(), versions.last().size());
}

// A file rewritten every 10 ms, closer together than a burst's quiet time, still shows
// while it goes on instead of only once it stops.
void tst_PictureWatch::steadyStreamStillRepaints()
{
    makeFolderWithPictures(0);
    WatchedPanel watched(folder());
    QVERIFY(settled(watched) >= 1);

    watched.panel.writerDone = false;
    watched.panel.paintedAfterWriter = false;
    std::thread writer([&] {
        for (int n = 1; n <= 150; ++n) {
            writeInPlace(inFolder(kBitmap), bitmapBytes(n));
            QThread::msleep(10);
        }
        watched.panel.writerDone = true;
    });
    QVERIFY(runLoopUntil([&] { return watched.panel.writerDone.load(); }, 10000));
    writer.join();
    QVERIFY2(watched.panel.paintsWhileWriting >= 2,
        qPrintable(QStringLiteral("%1 repaints while the file was being rewritten")
                       .arg(watched.panel.paintsWhileWriting)));
    QVERIFY(runLoopUntil([&] { return watched.panel.paintedAfterWriter; }, 1000));
}

// The panel's own reading of both files on a repaint must not count as a change.
void tst_PictureWatch::nothingChangingNeverRepaints()
{
    makeFolderWithPictures(0);
    WatchedPanel watched(folder());
    const int before = settled(watched);
    QVERIFY(before >= 1);
    watched.panel.update();
    QVERIFY(repaintsAfter(watched, before));
    runLoopFor(2000);
    QCOMPARE(watched.panel.paints, before + 1);
}

// Above the folder only the folder itself counts: other names beside it come and go
// without a repaint.
void tst_PictureWatch::changesBesideTheFolderDoNotRepaint()
{
    makeFolderWithPictures(0);
    WatchedPanel watched(folder());
    const int before = settled(watched);
    QVERIFY(before >= 1);
    const QString beside = m_root->filePath("notes.txt");
    QVERIFY(writeInPlace(beside, "one"));
    QVERIFY(renameOver(beside, "two"));
    QVERIFY(QDir(m_root->path()).mkdir("other"));
    QVERIFY(QDir(m_root->path()).rmdir("other"));
    QVERIFY(QFile::remove(beside));
    runLoopFor(1000);
    QCOMPARE(watched.panel.paints, before);
}

void tst_PictureWatch::emptyFolderIsTheCurrentFolderAtStart()
{
    makeFolderWithPictures(0);
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder()));
    WatchedPanel watched { QString() };
    QVERIFY(QDir::setCurrent(m_root->path()));
    QCOMPARE(watched.watch->Folder(), QDir(folder()).canonicalPath());
    const int before = settled(watched);
    QVERIFY(writeInPlace(inFolder(kBitmap), bitmapBytes(3)));
    const bool repainted = repaintsAfter(watched, before);
    QDir::setCurrent(previous);
    QVERIFY(repainted);
}

QTEST_MAIN(tst_PictureWatch)
#include "tst_picturewatch.moc"
