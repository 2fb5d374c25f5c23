// SPDX-License-Identifier: MIT
// The real program on Xvfb follows its files: each way of replacing the bitmap shows the
// new silhouette on screen within a second, with no resize or expose to help it; it uses
// no processor time while nothing changes; and when the system refuses the watch it works
// as before, quietly. Read back from outside, with screenshots and /proc.

#include "TestSupport.h"
#include "WindowServers.h"

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <memory>

namespace {

constexpr QSize kScreen(1280, 1024);
constexpr QSize kClient(212, 175);
constexpr QRgb kGreen = 0xFF008000;
constexpr QRgb kWhite = 0xFFFFFFFF;

// Bitmap number n: the asymmetric pattern at a size of its own, so every replacement
// moves the silhouette.
QStringList artNumber(int n)
{
    return patternArt(QSize(30 + 3 * n, 20 + 2 * n));
}

QByteArray bmpBytes(const QStringList& art)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    imageFromArt(art).save(&buffer, "BMP");
    return bytes;
}

bool writeInPlace(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(bytes) == bytes.size();
}

bool renameOnto(const QString& from, const QString& to)
{
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

// The panel as the user should see it: white, with the silhouette of `art` (none for an
// empty list) centred, rounding half a pixel down and to the right.
QString differenceFrom(const QImage& shot, const QStringList& art)
{
    if (shot.size() != kClient)
        return QStringLiteral("the window is %1x%2").arg(shot.width()).arg(shot.height());
    const QRect panel(5, 5, kClient.width() - 10, kClient.height() - 10);
    const QSize size = art.isEmpty() ? QSize() : QSize(int(art.first().size()), int(art.size()));
    const QPoint offset(panel.x() + qFloor((panel.width() - size.width()) / 2.0 + 0.5),
        panel.y() + qFloor((panel.height() - size.height()) / 2.0 + 0.5));
    for (int y = panel.top(); y <= panel.bottom(); ++y) {
        for (int x = panel.left(); x <= panel.right(); ++x) {
            const int bx = x - offset.x();
            const int by = y - offset.y();
            const bool shape = bx >= 0 && by >= 0 && bx < size.width() && by < size.height()
                && art[by][bx] != '.';
            const QRgb expected = shape ? kGreen : kWhite;
            if (shot.pixel(x, y) != expected)
                return wrongPixel(QStringLiteral("window"), x, y, shot.pixel(x, y), expected);
        }
    }
    return {};
}

enum class Replace
{
    InPlace,
    RenamedOver,
    DeletedThenCreated,
    LinkSwitched,
    FolderDeletedAndMadeAgain,
    FolderRenamedAwayAndReplaced,
};

} // namespace

Q_DECLARE_METATYPE(Replace)

class tst_WindowFollows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void eachWayOfReplacingShowsWithinASecond_data();
    void eachWayOfReplacingShowsWithinASecond();
    void burstOfWritesShowsTheLast();
    void idleProgramUsesNoProcessor();
    void refusedWatchWorksAsBefore_data();
    void refusedWatchWorksAsBefore();

private:
    QString folder() const { return m_root.filePath("pictures"); }
    QString bitmap() const { return QDir(folder()).filePath("503.bmp"); }
    // Polls screenshots until the window shows `art`, for up to `ms`; the last difference.
    QString waitToShow(const QString& window, const QStringList& art, int ms = 1000) const;

    WindowServers m_servers;
    QTemporaryDir m_root;
    ProgramRun m_program;
    QString m_window;
    int m_next = 1; // the number of the next bitmap written
};

void tst_WindowFollows::initTestCase()
{
    const QString error = m_servers.startX(kScreen, 150);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(m_root.isValid());
    // No picture, so the panel's own white shows around the silhouette.
    QVERIFY(QDir().mkpath(folder()));
    QVERIFY(writeInPlace(bitmap(), bmpBytes(artNumber(0))));

    QVERIFY(m_program.launch(m_servers.environment(), folder()));
    m_window = m_servers.waitForWindow(m_program.processId());
    QVERIFY2(!m_window.isEmpty(), "the program showed no window");
    const QString first = waitToShow(m_window, artNumber(0), 5000);
    QVERIFY2(first.isEmpty(), qPrintable(first));
}

void tst_WindowFollows::cleanupTestCase()
{
    m_program.stop();
}

QString tst_WindowFollows::waitToShow(const QString& window, const QStringList& art, int ms) const
{
    QElapsedTimer timer;
    timer.start();
    QString difference = differenceFrom(m_servers.screenshot(window), art);
    while (!difference.isEmpty() && timer.elapsed() < ms) {
        QThread::msleep(20);
        difference = differenceFrom(m_servers.screenshot(window), art);
    }
    return difference;
}

void tst_WindowFollows::eachWayOfReplacingShowsWithinASecond_data()
{
    QTest::addColumn<Replace>("replace");
    QTest::newRow("rewritten in place") << Replace::InPlace;
    QTest::newRow("renamed over") << Replace::RenamedOver;
    QTest::newRow("deleted then created") << Replace::DeletedThenCreated;
    QTest::newRow("link switched") << Replace::LinkSwitched;
    QTest::newRow("folder deleted and made again") << Replace::FolderDeletedAndMadeAgain;
    QTest::newRow("folder renamed away, another put in its place")
        << Replace::FolderRenamedAwayAndReplaced;
}

// Where a replacement passes through "no bitmap", the bare panel must show first.
void tst_WindowFollows::eachWayOfReplacingShowsWithinASecond()
{
    QFETCH(Replace, replace);
    const QStringList art = artNumber(m_next);
    const QByteArray bytes = bmpBytes(art);
    const QString staged = m_root.filePath(QStringLiteral("staged-%1.bmp").arg(m_next));
    ++m_next;

    switch (replace) {
    case Replace::InPlace:
        QVERIFY(writeInPlace(bitmap(), bytes));
        break;
    case Replace::RenamedOver:
        QVERIFY(writeInPlace(staged, bytes));
        QVERIFY(renameOnto(staged, bitmap()));
        break;
    case Replace::DeletedThenCreated: {
        QVERIFY(QFile::remove(bitmap()));
        const QString bare = waitToShow(m_window, {});
        QVERIFY2(bare.isEmpty(), qPrintable("with the bitmap deleted: " + bare));
        QVERIFY(writeInPlace(bitmap(), bytes));
        break;
    }
    case Replace::LinkSwitched: {
        QVERIFY(writeInPlace(staged, bytes));
        const QString link = bitmap() + ".link";
        QVERIFY(QFile::link(staged, link));
        QVERIFY(renameOnto(link, bitmap()));
        break;
    }
    case Replace::FolderDeletedAndMadeAgain: {
        QVERIFY(QDir(folder()).removeRecursively());
        const QString bare = waitToShow(m_window, {});
        QVERIFY2(bare.isEmpty(), qPrintable("with the folder deleted: " + bare));
        QVERIFY(QDir().mkpath(folder()));
        QVERIFY(writeInPlace(bitmap(), bytes));
        break;
    }
    case Replace::FolderRenamedAwayAndReplaced: {
        const QString next = m_root.filePath("pictures.next");
        QVERIFY(QDir().mkpath(next));
        QVERIFY(writeInPlace(QDir(next).filePath("503.bmp"), bytes));
        QVERIFY(QDir(m_root.path()).rename("pictures", "pictures.old"));
        QVERIFY(QDir(m_root.path()).rename("pictures.next", "pictures"));
        QVERIFY(QDir(m_root.filePath("pictures.old")).removeRecursively());
        break;
    }
    }
    const QString difference = waitToShow(m_window, art);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// A hundred rewrites a millisecond apart: the window ends on the last one.
void tst_WindowFollows::burstOfWritesShowsTheLast()
{
    QStringList last;
    for (int n = 0; n < 100; ++n) {
        last = artNumber(m_next + n % 7);
        QVERIFY(writeInPlace(bitmap(), bmpBytes(last)));
        QThread::msleep(1);
    }
    m_next += 7;
    const QString difference = waitToShow(m_window, last);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// Ten seconds with nothing changing: not one tick of processor time.
void tst_WindowFollows::idleProgramUsesNoProcessor()
{
    QThread::msleep(500); // let the last repaint finish
    const long long before = cpuTicksOf(m_program.processId());
    QVERIFY(before >= 0);
    QThread::sleep(10);
    const long long after = cpuTicksOf(m_program.processId());
    QCOMPARE(after - before, 0);
}

void tst_WindowFollows::refusedWatchWorksAsBefore_data()
{
    QTest::addColumn<QString>("limit");
    QTest::newRow("no inotify instance") << QStringLiteral("max_inotify_instances");
    QTest::newRow("no watch left") << QStringLiteral("max_inotify_watches");
}

// In a user namespace of its own the program may not have a single inotify instance, or
// not a single watch. It still shows its silhouette, prints nothing, does not poll, and
// (as before there was a watch) shows a replaced bitmap only at its next repaint.
void tst_WindowFollows::refusedWatchWorksAsBefore()
{
    QFETCH(QString, limit);
    if (QStandardPaths::findExecutable("unshare").isEmpty())
        QSKIP("unshare is not installed");
    QTemporaryDir here;
    QVERIFY(here.isValid());
    const QString own = here.filePath("503.bmp");
    QVERIFY(writeInPlace(own, bmpBytes(artNumber(1))));

    ProgramRun program;
    QVERIFY(program.launchUnwatched(m_servers.environment(), here.path(), {}, limit));
    const QString window = m_servers.waitForWindow(program.processId(), 10);
    if (window.isEmpty()) {
        program.stop();
        const QByteArray said = program.readAllStandardError();
        QSKIP(qPrintable("no user namespace with its own limits here: " + said));
    }
    const QString shown = waitToShow(window, artNumber(1), 5000);
    QVERIFY2(shown.isEmpty(), qPrintable(shown));

    // Longer than Qt's polling interval, so that a watch falling back to polling shows.
    QVERIFY(writeInPlace(own, bmpBytes(artNumber(2))));
    QThread::msleep(2500);
    const QString unchanged = differenceFrom(m_servers.screenshot(window), artNumber(1));
    QVERIFY2(unchanged.isEmpty(), qPrintable("the unwatched window changed: " + unchanged));

    const long long before = cpuTicksOf(program.processId());
    QThread::sleep(3);
    QCOMPARE(cpuTicksOf(program.processId()) - before, 0);

    m_servers.run(XPROBE, { "close", window });
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()), QString());
}

QTEST_MAIN(tst_WindowFollows)
#include "tst_windowfollows.moc"
