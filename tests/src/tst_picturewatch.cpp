// SPDX-License-Identifier: MIT
// The panel follows its files: every way a picture or its folder is replaced asks for a
// repaint, bursts of changes are merged, and nothing repaints while nothing changes. A real
// panel counts its paints; the files are written by the test, some from a second thread
// while the panel's event loop runs, as an editor in another program would.

#include "NativeFolders.h"
#include "PictureWatch.h"
#include "TestSupport.h"
#include "Unit1.h"

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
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

// Runs the event loop, as the program does, until `ready` holds or `ms` pass: the deadline
// only bounds a failure. QTest's own waits process events in slices between sleeps, and
// while a file changes every millisecond they hold the changes back until it stops, which
// would hide the merging.
template <typename Ready> bool runLoopUntil(Ready ready, int ms = 10000)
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

// The last version a writer leaves: a size none of bitmapBytes' has, so that only the
// last write gives it.
const QByteArray& lastBitmapBytes()
{
    static const QByteArray bytes = [] {
        QByteArray made;
        QBuffer buffer(&made);
        buffer.open(QIODevice::WriteOnly);
        imageFromArt(patternArt(QSize(17, 13))).save(&buffer, "BMP");
        return made;
    }();
    return bytes;
}

// A region panel that counts its paints, those that began while a writer was still at
// work, and whether one of them read the writer's last version of `lastPath`.
class CountingPanel : public TMyPanel
{
public:
    using TMyPanel::TMyPanel;

    std::atomic<int> paints = 0;
    std::atomic<bool> writerDone = true;
    std::atomic<int> paintsWhileWriting = 0;
    QString lastPath;
    bool paintedLast = false;

protected:
    void Paint() override
    {
        if (!writerDone.load())
            ++paintsWhileWriting;
        // Read before the panel reads: the last version is the last write, so once it is
        // here the panel's own read finds it too.
        QFile file(lastPath);
        if (!lastPath.isEmpty() && file.open(QIODevice::ReadOnly)
            && file.readAll() == lastBitmapBytes())
            paintedLast = true;
        TMyPanel::Paint();
        ++paints;
    }
};

// The panel as the main window lays it out and watches it, shown off-screen in a form,
// reading from and watched on one folder, with the bursts the watch hands over counted.
struct WatchedPanel
{
    WatchedPanel(const QString& folder, const PictureWatch::Timing& timing)
    {
        ProgramOptions options;
        options.folder = folder;
        panel.SetOptions(options);
        form.resize(100, 80);
        LayOutPanel(&panel, &form, form.width(), form.height());
        watch = WatchPictures(&panel, timing);
        bursts = std::make_unique<QSignalSpy>(watch, &PictureWatch::RepaintAsked);
        // The paint a burst asks for comes after it, from the event loop.
        QObject::connect(
            watch, &PictureWatch::RepaintAsked, [this] { paintsAtBurst = panel.paints; });
        form.show();
    }

    // Waits until the watch has handed over `count` bursts in all, and the panel has
    // painted after the last of them; false when that does not come.
    bool repaintedForBurst(int count)
    {
        return runLoopUntil([&] { return bursts->count() >= count; })
            && runLoopUntil([&] { return panel.paints > paintsAtBurst; });
    }

    QWidget form;
    CountingPanel panel { nullptr };
    PictureWatch* watch = nullptr;
    std::unique_ptr<QSignalSpy> bursts;
    int paintsAtBurst = 0;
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
    void changesToNothingShownDoNotRepaint();
    void currentFolderIsFollowedItself_data();
    void currentFolderIsFollowedItself();
    void foldersOfAnyNameAreFollowed_data();
    void foldersOfAnyNameAreFollowed();

private:
    // The folder and files a change starts from, and the change itself.
    void prepare(Change change);
    void makeChange(Change change, WatchedPanel& watched);

    QString folder() const { return m_root->filePath("pictures"); }
    QString inFolder(const QString& name) const { return QDir(folder()).filePath(name); }
    void makeFolderWithPictures(int bitmap, const QString& where = QString());
    // Waits for the first paint and lets what the showing posted run; returns the count.
    int settled(WatchedPanel& watched);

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

void tst_PictureWatch::makeFolderWithPictures(int bitmap, const QString& where)
{
    const QDir into(where.isEmpty() ? folder() : where);
    QVERIFY(QDir().mkpath(into.path()));
    QVERIFY(writeInPlace(into.filePath(kPicture), pictureBytes(qRgb(30, 60, 200))));
    QVERIFY(writeInPlace(into.filePath(kBitmap), bitmapBytes(bitmap)));
}

int tst_PictureWatch::settled(WatchedPanel& watched)
{
    if (!QTest::qWaitForWindowExposed(&watched.form)
        || !runLoopUntil([&] { return watched.panel.paints >= 1; }))
        return -1;
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    // Showing the panel and its first paint reading both files are no change on disk.
    if (watched.bursts->count() != 0)
        return -1;
    return watched.panel.paints;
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

// Every step of a change is made before the event loop runs again, so the watch sees it
// as one burst; where a change passes through a state worth showing, its repaint is
// waited for before the next step.
void tst_PictureWatch::makeChange(Change change, WatchedPanel& watched)
{
    const QString bitmap = inFolder(kBitmap);
    const QString elsewhere = m_root->filePath("elsewhere");
    const QString deepFolder = m_root->filePath("a/b/pictures");
    const int bursts = int(watched.bursts->count());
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
        QVERIFY2(watched.repaintedForBurst(bursts + 1), "no repaint when the bitmap went");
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
        QVERIFY2(watched.repaintedForBurst(bursts + 1), "no repaint when the linked file went");
        QVERIFY(writeInPlace(QDir(elsewhere).filePath("a.bmp"), bitmapBytes(4)));
        break;
    case Change::FolderDeleted:
        QVERIFY(QDir(folder()).removeRecursively());
        break;
    case Change::FolderDeletedAndMadeAgain:
        QVERIFY(QDir(folder()).removeRecursively());
        QVERIFY2(watched.repaintedForBurst(bursts + 1), "no repaint when the folder went");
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
    WatchedPanel watched(watchedFolder, kPictureWatchTiming);
    QVERIFY(settled(watched) >= 1);
    QVERIFY(watched.watch->Watching());

    makeChange(change, watched);
    if (QTest::currentTestFailed())
        return;
    const int afterChange = int(watched.bursts->count()) + 1;
    QVERIFY2(watched.repaintedForBurst(afterChange), "no repaint after the change");

    QVERIFY(QDir().mkpath(watchedFolder));
    QVERIFY(writeInPlace(QDir(watchedFolder).filePath(kBitmap), bitmapBytes(5)));
    QVERIFY2(watched.repaintedForBurst(afterChange + 1), "the watch did not survive the change");
}

void tst_PictureWatch::burstOfWritesRepaintsBoundedAndLast_data()
{
    QTest::addColumn<bool>("editorSteps");
    QTest::newRow("100 rewrites in place") << false;
    QTest::newRow("100 saves in an editor's steps") << true;
}

// A burst written from another thread while the panel's event loop runs, a millisecond
// apart, so that the loop sees the writes one by one: they merge into one repaint, which
// shows the last write. The watch here waits far longer for quiet than the writer
// ever pauses, however busy the machine, and never cuts the burst, so the count does not
// depend on how fast the writes go; the cut is steadyStreamStillRepaints' to show. One
// more repaint is allowed for a writer held up longer than the quiet time all the same.
void tst_PictureWatch::burstOfWritesRepaintsBoundedAndLast()
{
    QFETCH(bool, editorSteps);
    using namespace std::chrono_literals;
    const PictureWatch::Timing oneBurst { 200ms, 1h };
    makeFolderWithPictures(0);
    WatchedPanel watched(folder(), oneBurst);
    const int before = settled(watched);
    QVERIFY(before >= 1);

    const QString bitmap = inFolder(kBitmap);
    watched.panel.lastPath = bitmap;
    std::atomic<int> failures = 0;
    QList<QByteArray> versions;
    for (int n = 1; n < 100; ++n)
        versions << bitmapBytes(n);
    versions << lastBitmapBytes();
    std::thread writer([&] {
        for (const QByteArray& bytes : versions) {
            if (!(editorSteps ? saveLikeAnEditor(bitmap, bytes) : writeInPlace(bitmap, bytes)))
                ++failures;
            QThread::msleep(1);
        }
    });
    const bool last = runLoopUntil([&] { return watched.panel.paintedLast; });
    writer.join();
    QCOMPARE(failures.load(), 0);
    QVERIFY2(last, "no repaint of the last write");
    // The last burst has been handed over once the last write has been painted.
    const int bursts = int(watched.bursts->count());
    const int repaints = watched.panel.paints - before;
    QVERIFY2(repaints <= 2 && bursts <= 2,
        qPrintable(
            QStringLiteral("%1 repaints, %2 bursts for 100 writes").arg(repaints).arg(bursts)));
    QCOMPARE(QFile(bitmap).size(), versions.last().size());
}

// A file rewritten every 10 ms, closer together than a burst's quiet time, still shows
// while it goes on instead of only once it stops: the writer goes on until the panel has
// repainted twice meanwhile (or, failing, for 20 s), and then the last state shows too.
void tst_PictureWatch::steadyStreamStillRepaints()
{
    makeFolderWithPictures(0);
    WatchedPanel watched(folder(), kPictureWatchTiming);
    QVERIFY(settled(watched) >= 1);

    watched.panel.lastPath = inFolder(kBitmap);
    watched.panel.writerDone = false;
    std::thread writer([&] {
        for (int n = 1; n <= 2000 && watched.panel.paintsWhileWriting < 2; ++n) {
            writeInPlace(inFolder(kBitmap), bitmapBytes(n));
            QThread::msleep(10);
        }
        writeInPlace(inFolder(kBitmap), lastBitmapBytes());
        watched.panel.writerDone = true;
    });
    QVERIFY(runLoopUntil([&] { return watched.panel.writerDone.load(); }, 60000));
    writer.join();
    QVERIFY2(watched.panel.paintsWhileWriting >= 2,
        qPrintable(QStringLiteral("%1 repaints while the file was being rewritten")
                       .arg(watched.panel.paintsWhileWriting.load())));
    QVERIFY2(
        runLoopUntil([&] { return watched.panel.paintedLast; }), "no repaint of the last write");
}

// What the panel does not show may change without a repaint: its own reading of both
// files, names beside the folder, other files in it or beside a linked bitmap, a folder
// in it. Each case has a panel and folder of its own, all changed before one shared look
// long enough for a burst to end several times over; then each bitmap is rewritten, which
// must repaint, so that no case passes with a watch that sees nothing at all.
void tst_PictureWatch::changesToNothingShownDoNotRepaint()
{
    struct Case
    {
        const char* name;
        std::function<void(const QString& base, WatchedPanel&)> change;
        int paints = 0; // the repaints the change itself asks for
        bool linked = false; // the bitmap links to base/elsewhere/a.bmp
    };
    const Case cases[] = {
        { "the panel repainted: its own reading of both files",
            [](const QString&, WatchedPanel& watched) { watched.panel.update(); }, 1 },
        { "names beside the folder come and go, the folder's times touched",
            [](const QString& base, WatchedPanel&) {
                const QString beside = QDir(base).filePath("notes.txt");
                QVERIFY(writeInPlace(beside, "one"));
                QVERIFY(renameOver(beside, "two"));
                QVERIFY(QDir(base).mkdir("other"));
                QVERIFY(QDir(base).rmdir("other"));
                QVERIFY(QFile::remove(beside));
                QCOMPARE(::utime(QFile::encodeName(base + "/pictures").constData(), nullptr), 0);
            } },
        { "another file in the folder made, rewritten, touched, renamed over and deleted",
            [](const QString& base, WatchedPanel&) {
                const QString other = QDir(base).filePath("pictures/notes.txt");
                QVERIFY(writeInPlace(other, "one"));
                QVERIFY(writeInPlace(other, "two"));
                QCOMPARE(::utime(QFile::encodeName(other).constData(), nullptr), 0);
                QVERIFY(renameOver(other, "three"));
                QVERIFY(QFile::remove(other));
                QVERIFY(writeInPlace(QDir(base).filePath("pictures/503.bmp.bak"), bitmapBytes(6)));
            } },
        { "a folder made in the folder, filled and removed",
            [](const QString& base, WatchedPanel&) {
                const QString inner = QDir(base).filePath("pictures/inner");
                QVERIFY(QDir().mkpath(inner));
                QVERIFY(writeInPlace(QDir(inner).filePath(kBitmap), bitmapBytes(6)));
                QVERIFY(QDir(inner).removeRecursively());
            } },
        { "another file beside the linked bitmap made, touched, renamed over and deleted",
            [](const QString& base, WatchedPanel&) {
                const QString other = QDir(base).filePath("elsewhere/b.bmp");
                QVERIFY(writeInPlace(other, bitmapBytes(6)));
                QCOMPARE(::utime(QFile::encodeName(other).constData(), nullptr), 0);
                QVERIFY(renameOver(other, bitmapBytes(7)));
                QVERIFY(QFile::remove(other));
            },
            0, true },
    };

    std::vector<std::unique_ptr<WatchedPanel>> panels;
    std::vector<int> before;
    for (const Case& c : cases) {
        const QString base = m_root->filePath(QString::number(panels.size()));
        makeFolderWithPictures(0, base + "/pictures");
        if (c.linked) {
            QVERIFY(QDir().mkpath(base + "/elsewhere"));
            QVERIFY(writeInPlace(base + "/elsewhere/a.bmp", bitmapBytes(1)));
            QVERIFY(switchLink(base + "/pictures/" + kBitmap, base + "/elsewhere/a.bmp"));
        }
        panels.push_back(std::make_unique<WatchedPanel>(base + "/pictures", kPictureWatchTiming));
        before.push_back(settled(*panels.back()));
        QVERIFY2(before.back() >= 1, c.name);
    }
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        cases[i].change(m_root->filePath(QString::number(i)), *panels[i]);
        if (QTest::currentTestFailed())
            QFAIL(cases[i].name);
    }

    // The changes are on disk before the loop runs: a burst they started would end 50 ms
    // after the loop first sees them.
    runLoopUntil([] { return false; }, 10 * int(kPictureWatchTiming.quiet.count()));
    QStringList repainted;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const int repaints = panels[i]->panel.paints - before[i];
        if (!panels[i]->bursts->isEmpty() || repaints != cases[i].paints)
            repainted << QStringLiteral("%1: %2 repaints, %3 bursts")
                             .arg(cases[i].name)
                             .arg(repaints)
                             .arg(panels[i]->bursts->count());
    }
    QVERIFY2(repainted.isEmpty(), qPrintable(repainted.join("; ")));

    for (std::size_t i = 0; i < std::size(cases); ++i)
        QVERIFY(writeInPlace(
            m_root->filePath(QString::number(i)) + "/pictures/" + kBitmap, bitmapBytes(8)));
    for (std::size_t i = 0; i < std::size(cases); ++i)
        QVERIFY2(panels[i]->repaintedForBurst(1),
            qPrintable(
                QStringLiteral("%1: the bitmap rewritten does not repaint").arg(cases[i].name)));
}

void tst_PictureWatch::currentFolderIsFollowedItself_data()
{
    QTest::addColumn<bool>("deleted");
    QTest::newRow("current folder renamed") << false;
    QTest::newRow("current folder deleted") << true;
}

// With no folder given, the panel reads the names relative to the folder the process
// stands in, and the watch follows that folder itself, not the path it had at start: a
// current folder renamed still shows, and a save in it still repaints; a deleted one is
// bare.
void tst_PictureWatch::currentFolderIsFollowedItself()
{
    QFETCH(bool, deleted);
    makeFolderWithPictures(0);
    const QString previous = QDir::currentPath();
    QVERIFY(QDir::setCurrent(folder()));
    const auto back = qScopeGuard([&] { QDir::setCurrent(previous); });
    WatchedPanel watched(QString(), kPictureWatchTiming);
    QVERIFY(settled(watched) >= 1);
    const QString renamed = m_root->filePath("renamed");
    QVERIFY(QDir().rename(folder(), renamed));
    QCOMPARE(watched.watch->Folder(), QDir(renamed).canonicalPath());

    const QString bitmap = QDir(renamed).filePath(kBitmap);
    if (deleted) {
        QVERIFY(QFile::remove(bitmap));
        QVERIFY(QFile::remove(QDir(renamed).filePath(kPicture)));
        QVERIFY(QDir().rmdir(renamed));
    } else {
        QVERIFY(writeInPlace(bitmap, bitmapBytes(3)));
    }
    QVERIFY2(watched.repaintedForBurst(1), "no repaint after the change");
    const QImage shown = watched.panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QStringList art = patternArt(QSize(8 + 3 % 7, 6 + 3 % 5));
    QCOMPARE(countPixels(shown, kSilhouetteGreen), deleted ? 0 : shapeArea(art));
    QCOMPARE(countPixels(shown, qRgb(255, 255, 255)), deleted ? 90 * 70 : 0);
}

QTEST_MAIN(tst_PictureWatch)
void tst_PictureWatch::foldersOfAnyNameAreFollowed_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<Change>("change");
    const std::pair<const char*, Change> changes[] = {
        { "bitmap rewritten in place", Change::BitmapRewritten },
        { "bitmap renamed over", Change::BitmapRenamedOver },
        { "folder deleted and made again", Change::FolderDeletedAndMadeAgain },
    };
    for (const auto& [label, name] : folderNamesOfEveryKind())
        for (const auto& [what, change] : changes)
            QTest::addRow("%s, %s", label, what) << name << change;
}

// A folder whose name is not valid UTF-8 is followed as any other: Qt's watcher cannot
// be given its name as text, so this fails if the name's bytes are lost on the way.
void tst_PictureWatch::foldersOfAnyNameAreFollowed()
{
    QFETCH(QByteArray, name);
    QFETCH(Change, change);
    NativeFolders folders;
    QVERIFY(folders.isValid());
    const QByteArray path = folders.make(name);
    QVERIFY(!path.isEmpty());
    const QByteArray bitmap = path + "/503.bmp";
    WatchedPanel watched(NativeFolders::named(path, false), kPictureWatchTiming);
    QVERIFY(settled(watched) >= 1);
    QVERIFY(watched.watch->Watching());

    switch (change) {
    case Change::BitmapRewritten:
        QVERIFY(NativeFolders::write(bitmap, bitmapBytes(2)));
        break;
    case Change::BitmapRenamedOver:
        QVERIFY(NativeFolders::write(bitmap + ".new", bitmapBytes(2)));
        QCOMPARE(::rename((bitmap + ".new").constData(), bitmap.constData()), 0);
        break;
    case Change::FolderDeletedAndMadeAgain:
        QCOMPARE(::unlink(bitmap.constData()), 0);
        QCOMPARE(::rmdir(path.constData()), 0);
        QCOMPARE(::mkdir(path.constData(), 0755), 0);
        QVERIFY(NativeFolders::write(bitmap, bitmapBytes(2)));
        break;
    default:
        QFAIL("no such change here");
    }
    const int afterChange = int(watched.bursts->count()) + 1;
    QVERIFY2(watched.repaintedForBurst(afterChange), "no repaint after the change");
    QVERIFY(NativeFolders::write(bitmap, bitmapBytes(5)));
    QVERIFY2(watched.repaintedForBurst(afterChange + 1), "the watch did not survive the change");
}

#include "tst_picturewatch.moc"
