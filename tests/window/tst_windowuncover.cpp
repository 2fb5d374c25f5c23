// SPDX-License-Identifier: MIT
// Uncovering the window repaints it from its files, as a resize does: with the file watch
// refused, a bitmap replaced on disk shows once the window is unmapped and mapped again
// (as a window manager does to minimise and restore it) or once a window that covered it
// goes; each uncovering repaints once (--verbose prints two lines a repaint); and left
// alone, the window uses no processor time and does not repaint. Bare Xvfb keeps no
// contents of covered windows, so every uncovering is an expose. Read back from outside.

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

} // namespace

class tst_WindowUncover : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void mappedAgainShowsTheFileNow();
    void uncoveredShowsTheFileNow();
    void leftAloneUsesNoProcessor();

private:
    bool writeBitmap(int n) const
    {
        return imageFromArt(artNumber(n)).save(m_folder.filePath("503.bmp"), "BMP");
    }
    // Screenshots until the window shows bitmap n's silhouette, for up to five seconds;
    // the count of green pixels seen last.
    int waitToShow(int n) const;
    // The lines the program has printed on standard error so far; waits until there are
    // at least `atLeast`, for up to five seconds.
    QStringList said(int atLeast = 0);

    WindowServers m_servers;
    QTemporaryDir m_folder;
    ProgramRun m_program;
    QString m_window;
    QByteArray m_said;
};

void tst_WindowUncover::initTestCase()
{
    if (QStandardPaths::findExecutable("unshare").isEmpty())
        QSKIP("unshare is not installed");
    const QString error = m_servers.startX(kScreen, 180);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(m_folder.isValid());
    QVERIFY(writeBitmap(0));
    QVERIFY(m_program.launchUnwatched(m_servers.environment(), m_folder.path(), { "--verbose" }));
    m_window = m_servers.waitForWindow(m_program.processId(), 10);
    if (m_window.isEmpty()) {
        m_program.stop();
        QSKIP(qPrintable(
            "no user namespace with its own limits here: " + m_program.readAllStandardError()));
    }
    QCOMPARE(waitToShow(0), shapeArea(artNumber(0)));
    const QStringList lines = said(2);
    QCOMPARE(lines.size(), 2); // the first show paints once
    QCOMPARE(lines.last(),
        QStringLiteral("image-region: %1: BMP, 20x16, decoded whole")
            .arg(m_folder.filePath("503.bmp")));
}

QStringList tst_WindowUncover::said(int atLeast)
{
    QElapsedTimer timer;
    timer.start();
    do {
        m_program.waitForReadyRead(20);
        m_said += m_program.readAllStandardError();
    } while (m_said.count('\n') < atLeast && timer.elapsed() < 5000);
    return QString::fromLocal8Bit(m_said).split('\n', Qt::SkipEmptyParts);
}

void tst_WindowUncover::cleanupTestCase()
{
    m_program.stop();
}

int tst_WindowUncover::waitToShow(int n) const
{
    const int expected = shapeArea(artNumber(n));
    QElapsedTimer timer;
    timer.start();
    int green = countPixels(m_servers.screenshot(m_window), kGreen);
    while (green != expected && timer.elapsed() < 5000) {
        QThread::msleep(20);
        green = countPixels(m_servers.screenshot(m_window), kGreen);
    }
    return green;
}

void tst_WindowUncover::mappedAgainShowsTheFileNow()
{
    QVERIFY(writeBitmap(1));
    // Nothing watches the file, so nothing has repainted yet.
    QCOMPARE(countPixels(m_servers.screenshot(m_window), kGreen), shapeArea(artNumber(0)));
    m_servers.run("xdotool", { "windowunmap", "--sync", m_window });
    m_servers.run("xdotool", { "windowmap", "--sync", m_window });
    QCOMPARE(waitToShow(1), shapeArea(artNumber(1)));
    QCOMPARE(said(4).size(), 4);
}

// Another window over this one, the same size in the same place (both centred), then
// closed: what it covered is exposed.
void tst_WindowUncover::uncoveredShowsTheFileNow()
{
    QVERIFY(writeBitmap(2));
    QTemporaryDir empty;
    ProgramRun cover;
    QVERIFY(cover.launch(m_servers.environment(), empty.path()));
    const QString coverWindow = m_servers.waitForWindow(cover.processId());
    QVERIFY(!coverWindow.isEmpty());
    QCOMPARE(m_servers.clientGeometry(coverWindow), m_servers.clientGeometry(m_window));
    m_servers.run(XPROBE, { "close", coverWindow });
    QVERIFY(cover.waitForFinished(10000));
    QCOMPARE(waitToShow(2), shapeArea(artNumber(2)));
    QCOMPARE(said(6).size(), 6);
}

// Three seconds with nothing happening: not one tick of processor time, not one repaint;
// and no uncovering repainted twice.
void tst_WindowUncover::leftAloneUsesNoProcessor()
{
    const long long before = cpuTicksOf(m_program.processId());
    QVERIFY(before >= 0);
    QThread::sleep(3);
    QCOMPARE(cpuTicksOf(m_program.processId()) - before, 0);
    QCOMPARE(said().size(), 6);
    QCOMPARE(countPixels(m_servers.screenshot(m_window), kGreen), shapeArea(artNumber(2)));
}

QTEST_MAIN(tst_WindowUncover)
#include "tst_windowuncover.moc"
