// SPDX-License-Identifier: MIT
// Uncovering the window repaints it from its files, as a resize does: with the file watch
// refused, a bitmap replaced on disk shows once the window is unmapped and mapped again
// (as a window manager does to minimise and restore it) or once a window that covered it
// goes, or once openbox restores it from being minimised; each uncovering repaints once
// (--verbose prints two lines a repaint); and left alone, the window uses no processor
// time and does not repaint. Xvfb keeps no contents of covered windows, so every
// uncovering is an expose. Read back from outside.

#include "TestSupport.h"
#include "WindowServers.h"

#include <QElapsedTimer>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

namespace {

constexpr QSize kScreen(1280, 1024);
constexpr QRgb kGreen = 0xFF008000;

// Bitmap number n: the pattern at a size of its own, so that each has its own count of
// shape pixels.
QStringList artNumber(int n)
{
    return patternArt(QSize(20 + 10 * n, 16 + 6 * n));
}

// The program, refused the watch and started with --verbose, on servers of its own.
struct Session
{
    // Empty on success, else why the test cannot run here (a skip) or failed.
    QString start(int firstDisplay, const QString& windowManager = {});
    bool writeBitmap(int n) const
    {
        return imageFromArt(artNumber(n)).save(folder.filePath("503.bmp"), "BMP");
    }
    // Screenshots until the window shows bitmap n's silhouette, for up to five seconds;
    // the count of green pixels seen last.
    int waitToShow(int n) const;
    // The lines the program has printed on standard error so far (two a repaint); waits
    // until there are at least `atLeast`, for up to five seconds.
    QStringList said(int atLeast = 0);

    WindowServers servers;
    QTemporaryDir folder;
    ProgramRun program;
    QString window;
    QByteArray output;
};

QString Session::start(int firstDisplay, const QString& windowManager)
{
    QString error = servers.startX(kScreen, firstDisplay);
    if (error.isEmpty() && !windowManager.isEmpty())
        error = servers.startWindowManager(windowManager);
    if (!error.isEmpty())
        return error;
    if (!folder.isValid() || !writeBitmap(0))
        return QStringLiteral("no folder for the bitmap");
    if (!program.launchUnwatched(servers.environment(), folder.path(), { "--verbose" }))
        return QStringLiteral("unshare did not start");
    window = servers.waitForWindow(program.processId(), 10);
    if (window.isEmpty()) {
        program.stop();
        return "skip: no user namespace with its own limits here: "
            + QString::fromLocal8Bit(program.readAllStandardError());
    }
    return {};
}

int Session::waitToShow(int n) const
{
    const int expected = shapeArea(artNumber(n));
    int green = 0;
    pollUntil(
        [&] { return (green = countPixels(servers.screenshot(window), kGreen)) == expected; });
    return green;
}

QStringList Session::said(int atLeast)
{
    QElapsedTimer timer;
    timer.start();
    do {
        program.waitForReadyRead(20);
        output += program.readAllStandardError();
    } while (output.count('\n') < atLeast && timer.elapsed() < 5000);
    return QString::fromLocal8Bit(output).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class tst_WindowUncover : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void mappedAgainShowsTheFileNow();
    void uncoveredShowsTheFileNow();
    void leftAloneUsesNoProcessor();
    void minimisedAndRestoredUnderAWindowManager();

private:
    Session m_bare; // Xvfb alone
};

void tst_WindowUncover::initTestCase()
{
    if (QStandardPaths::findExecutable("unshare").isEmpty())
        QSKIP("unshare is not installed");
    const QString error = m_bare.start(180);
    if (error.startsWith("skip: "))
        QSKIP(qPrintable(error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(m_bare.waitToShow(0), shapeArea(artNumber(0)));
    const QStringList lines = m_bare.said(2);
    QCOMPARE(lines.size(), 2); // the first show paints once
    QCOMPARE(lines.last(),
        QStringLiteral("image-region: %1: BMP, 20x16, decoded whole")
            .arg(m_bare.folder.filePath("503.bmp")));
}

void tst_WindowUncover::mappedAgainShowsTheFileNow()
{
    Session& s = m_bare;
    QVERIFY(s.writeBitmap(1));
    // Nothing watches the file, so nothing has repainted yet.
    QCOMPARE(countPixels(s.servers.screenshot(s.window), kGreen), shapeArea(artNumber(0)));
    s.servers.run("xdotool", { "windowunmap", "--sync", s.window });
    s.servers.run("xdotool", { "windowmap", "--sync", s.window });
    QCOMPARE(s.waitToShow(1), shapeArea(artNumber(1)));
    QCOMPARE(s.said(4).size(), 4);
}

// Another window over this one, the same size in the same place (both centred), then
// closed: what it covered is exposed.
void tst_WindowUncover::uncoveredShowsTheFileNow()
{
    Session& s = m_bare;
    QVERIFY(s.writeBitmap(2));
    QTemporaryDir empty;
    ProgramRun cover;
    QVERIFY(cover.launch(s.servers.environment(), empty.path()));
    const QString coverWindow = s.servers.waitForWindow(cover.processId());
    QVERIFY(!coverWindow.isEmpty());
    QCOMPARE(s.servers.clientGeometry(coverWindow), s.servers.clientGeometry(s.window));
    s.servers.run(XPROBE, { "close", coverWindow });
    QVERIFY(cover.waitForFinished(10000));
    QCOMPARE(s.waitToShow(2), shapeArea(artNumber(2)));
    QCOMPARE(s.said(6).size(), 6);
}

// The quiet window with nothing happening: not one tick of processor time, not one
// repaint; and no uncovering repainted twice.
void tst_WindowUncover::leftAloneUsesNoProcessor()
{
    Session& s = m_bare;
    const long long before = cpuTicksOf(s.program.processId());
    QVERIFY(before >= 0);
    QThread::msleep(kQuietWindowMs);
    QCOMPARE(cpuTicksOf(s.program.processId()) - before, 0);
    QCOMPARE(s.said().size(), 6);
    QCOMPARE(countPixels(s.servers.screenshot(s.window), kGreen), shapeArea(artNumber(2)));
}

// openbox minimises by unmapping the window and restores it by mapping it again, and its
// server's expose comes later than Qt's: the first show and the restore paint once each.
void tst_WindowUncover::minimisedAndRestoredUnderAWindowManager()
{
    Session s;
    const QString error = s.start(185, "openbox");
    if (error.startsWith("skip: "))
        QSKIP(qPrintable(error));
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(s.waitToShow(0), shapeArea(artNumber(0)));
    QCOMPARE(s.said(2).size(), 2);
    QVERIFY(s.writeBitmap(3));
    s.servers.run("xdotool", { "windowminimize", "--sync", s.window });
    s.servers.run("xdotool", { "windowactivate", "--sync", s.window });
    QCOMPARE(s.waitToShow(3), shapeArea(artNumber(3)));
    QCOMPARE(s.said(4).size(), 4);
    const long long before = cpuTicksOf(s.program.processId());
    QThread::msleep(kQuietWindowMs);
    QCOMPARE(cpuTicksOf(s.program.processId()) - before, 0);
    QCOMPARE(s.said().size(), 4);
    s.program.stop();
}

QTEST_MAIN(tst_WindowUncover)
#include "tst_windowuncover.moc"
