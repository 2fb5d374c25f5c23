// SPDX-License-Identifier: MIT
// The real program on Xvfb follows its files: each way of replacing the bitmap shows the
// new silhouette on screen, with no resize or expose to help it; it uses no processor time
// while nothing changes; and when the system refuses the watch it works as before,
// quietly, and does not poll. Read back from outside, with screenshots and /proc.

#include "TestSupport.h"
#include "WindowServers.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <cstdio>
#include <map>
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

// Where bitmap n's top-left corner lands in the window. The panel is 202 x 165 at 5, 5, so
// bitmap n is (172 - 3n) / 2 across and (145 - 2n) / 2 down from the panel's corner, a
// half rounding up as tst_panel's table has it.
constexpr QPoint kCorners[]
    = { { 91, 78 }, { 90, 77 }, { 88, 76 }, { 87, 75 }, { 85, 74 }, { 84, 73 }, { 82, 72 },
          { 81, 71 }, { 79, 70 }, { 78, 69 }, { 76, 68 }, { 75, 67 }, { 73, 66 }, { 72, 65 } };
constexpr int kNoBitmap = -1;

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

// The panel as the user should see it: white, with the silhouette of bitmap `n` (none for
// kNoBitmap) at its corner.
QString differenceFrom(const QImage& shot, int n)
{
    if (shot.size() != kClient)
        return QStringLiteral("the window is %1x%2").arg(shot.width()).arg(shot.height());
    const QRect panel(5, 5, kClient.width() - 10, kClient.height() - 10);
    const QStringList art = n == kNoBitmap ? QStringList() : artNumber(n);
    const QSize size = art.isEmpty() ? QSize() : QSize(int(art.first().size()), int(art.size()));
    const QPoint offset = n == kNoBitmap ? QPoint() : kCorners[n];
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

// The processor time of `pid` once it has stopped changing: read until two readings a
// moment apart agree, so that a repaint still under way is not taken for idling.
long long settledTicks(qint64 pid)
{
    long long ticks = cpuTicksOf(pid);
    for (int reading = 0; reading < 100; ++reading) {
        QThread::msleep(200);
        const long long again = cpuTicksOf(pid);
        if (again == ticks)
            break;
        ticks = again;
    }
    return ticks;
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

// The program started in a user namespace whose inotify limit is 0, in a folder of its own,
// on an X server of its own, so that no other window covers it or is covered by it.
struct RefusedRun
{
    WindowServers servers;
    QTemporaryDir folder;
    ProgramRun program;
    QString window;
};

} // namespace

Q_DECLARE_METATYPE(Replace)

class tst_WindowFollows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void eachWayOfReplacingShows_data();
    void eachWayOfReplacingShows();
    void burstOfWritesShowsTheLast();
    void refusedWatchStillShowsItsSilhouette_data() { refusedLimits(); }
    void refusedWatchStillShowsItsSilhouette();
    void nothingChangingUsesNoProcessorAndNothingPolls();
    void refusedWatchWorksAsBefore_data() { refusedLimits(); }
    void refusedWatchWorksAsBefore();

private:
    static void refusedLimits();
    QString folder() const { return m_root.filePath("pictures"); }
    QString bitmap() const { return QDir(folder()).filePath("503.bmp"); }
    // Takes screenshots until the window shows bitmap `n`; the last difference. The
    // deadline only bounds a failure.
    QString waitToShow(const WindowServers& servers, const QString& window, int n) const;
    QString waitToShow(int n) const { return waitToShow(m_servers, m_window, n); }

    WindowServers m_servers;
    QTemporaryDir m_root;
    ProgramRun m_program;
    QString m_window;
    int m_next = 1; // the number of the next bitmap written
    // The programs refused a watch, by the limit set to 0; a row that cannot have a
    // namespace of its own has none.
    std::map<QString, std::unique_ptr<RefusedRun>> m_refused;
};

void tst_WindowFollows::initTestCase()
{
    const QString error = m_servers.startX(kScreen, 150);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(m_root.isValid());
    // No picture, so the panel's own white shows around the silhouette.
    QVERIFY(QDir().mkpath(folder()));
    QVERIFY(writeInPlace(bitmap(), bmpBytes(artNumber(0))));

    // The folder is named, so that it is the path that is followed: the folder deleted or
    // replaced there is the one shown when it returns.
    QVERIFY(m_program.launch(m_servers.environment(), m_root.path(), { folder() }));
    m_window = m_servers.waitForWindow(m_program.processId());
    QVERIFY2(!m_window.isEmpty(), "the program showed no window");
    const QString first = waitToShow(0);
    QVERIFY2(first.isEmpty(), qPrintable(first));
}

void tst_WindowFollows::cleanupTestCase()
{
    m_program.stop();
    m_refused.clear();
}

QString tst_WindowFollows::waitToShow(
    const WindowServers& servers, const QString& window, int n) const
{
    QString difference;
    pollUntil(
        [&] { return (difference = differenceFrom(servers.screenshot(window), n)).isEmpty(); });
    return difference;
}

void tst_WindowFollows::eachWayOfReplacingShows_data()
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
void tst_WindowFollows::eachWayOfReplacingShows()
{
    QFETCH(Replace, replace);
    const int n = m_next++;
    const QByteArray bytes = bmpBytes(artNumber(n));
    const QString staged = m_root.filePath(QStringLiteral("staged-%1.bmp").arg(n));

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
        const QString bare = waitToShow(kNoBitmap);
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
        const QString bare = waitToShow(kNoBitmap);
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
    const QString difference = waitToShow(n);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// A hundred rewrites a millisecond apart: the window ends on the last one.
void tst_WindowFollows::burstOfWritesShowsTheLast()
{
    int last = 0;
    for (int n = 0; n < 100; ++n) {
        last = m_next + n % 7;
        QVERIFY(writeInPlace(bitmap(), bmpBytes(artNumber(last))));
        QThread::msleep(1);
    }
    m_next += 7;
    const QString difference = waitToShow(last);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void tst_WindowFollows::refusedLimits()
{
    QTest::addColumn<QString>("limit");
    QTest::newRow("no inotify instance") << QStringLiteral("max_inotify_instances");
    QTest::newRow("no watch left") << QStringLiteral("max_inotify_watches");
}

// In a user namespace of its own the program may not have a single inotify instance, or
// not a single watch. It still shows its silhouette; then its bitmap is replaced, which it
// must not show until its next repaint (as before there was a watch): the look comes in
// nothingChangingUsesNoProcessorAndNothingPolls, which waits once for every program.
void tst_WindowFollows::refusedWatchStillShowsItsSilhouette()
{
    QFETCH(QString, limit);
    if (QStandardPaths::findExecutable("unshare").isEmpty())
        QSKIP("unshare is not installed");
    auto run = std::make_unique<RefusedRun>();
    const QString error = run->servers.startX(kScreen, 153);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(run->folder.isValid());
    const QString own = run->folder.filePath("503.bmp");
    QVERIFY(writeInPlace(own, bmpBytes(artNumber(1))));

    const QStringList inNamespace { "--user", "--map-root-user", "sh", "-c",
        QStringLiteral("echo 0 > /proc/sys/user/%1 && exec \"$0\" \"$@\"").arg(limit) };
    // Whether this machine gives such a namespace at all, asked first, so that the wait
    // for the window below is one that only fails.
    ProgramRun probe;
    QVERIFY(probe.launch(run->servers.environment(), run->folder.path(),
        inNamespace + QStringList { "true" }, QStringLiteral("unshare")));
    QVERIFY(probe.waitForFinished(kPatienceMs));
    if (probe.exitCode() != 0)
        QSKIP(qPrintable(
            "no user namespace with its own limits here: " + probe.readAllStandardError()));

    QVERIFY(run->program.launch(run->servers.environment(), run->folder.path(),
        inNamespace + QStringList { IMAGE_REGION_PROGRAM }, QStringLiteral("unshare")));
    run->window = run->servers.waitForWindow(run->program.processId());
    QVERIFY2(!run->window.isEmpty(), "the program refused a watch showed no window");
    const QString shown = waitToShow(run->servers, run->window, 1);
    QVERIFY2(shown.isEmpty(), qPrintable(shown));
    QVERIFY(writeInPlace(own, bmpBytes(artNumber(2))));
    m_refused[limit] = std::move(run);
}

// Qt's fallback for a refused watch polls every path once a second. The quiet window,
// the same for every program here, shows that: the program that follows its files
// spends not one tick of processor time, nor does one refused a watch, whose window still
// shows the bitmap it was started with.
void tst_WindowFollows::nothingChangingUsesNoProcessorAndNothingPolls()
{
    std::map<qint64, long long> before;
    before[m_program.processId()] = settledTicks(m_program.processId());
    for (const auto& [limit, run] : m_refused)
        before[run->program.processId()] = settledTicks(run->program.processId());
    for (const auto& [pid, ticks] : before)
        QVERIFY(ticks >= 0);

    QThread::msleep(kQuietWindowMs);
    QCOMPARE(cpuTicksOf(m_program.processId()) - before[m_program.processId()], 0);
    for (const auto& [limit, run] : m_refused) {
        const qint64 pid = run->program.processId();
        QVERIFY2(cpuTicksOf(pid) == before[pid],
            qPrintable(limit + ": the program refused a watch used processor time"));
        const QString unchanged = differenceFrom(run->servers.screenshot(run->window), 1);
        QVERIFY2(unchanged.isEmpty(),
            qPrintable(limit + ": the unwatched window changed: " + unchanged));
    }
}

// ... and it says nothing, and closes as ever.
void tst_WindowFollows::refusedWatchWorksAsBefore()
{
    QFETCH(QString, limit);
    const auto found = m_refused.find(limit);
    if (found == m_refused.end())
        QSKIP("the program could not be refused a watch here");
    RefusedRun& run = *found->second;
    run.servers.run(XPROBE, { "close", run.window });
    QVERIFY(run.program.waitForFinished(kPatienceMs));
    QCOMPARE(run.program.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(run.program.readAllStandardError()), QString());
}

QTEST_MAIN(tst_WindowFollows)
#include "tst_windowfollows.moc"
