// SPDX-License-Identifier: MIT
// The real program on Wayland: a weston of the test's own, headless for what the window
// shows, or drawn on an Xvfb of the test's own where the test has to click into it. And
// `make run` (scripts/run) choosing Wayland, X11 or a virtual X server as the session has them.

#include "TestSupport.h"
#include "WindowServers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <QThread>

namespace {

constexpr QSize kClient(212, 175);
constexpr QSize kBitmap(40, 30);
constexpr QRgb kGreen = 0xFF008000;
constexpr QRgb kWhite = 0xFFFFFFFF;

// The client area as it must look with no picture: the margin, the panel's white, and the
// silhouette 81 across and 67.5 down from the 202 x 165 panel's corner, the half rounding
// up (tst_panel's table).
QImage expectedClient(const QStringList& art)
{
    QImage image(kClient, QImage::Format_RGB32);
    image.fill(kQtButtonFace);
    const QRect panel(5, 5, kClient.width() - 10, kClient.height() - 10);
    const QPoint offset(5 + 81, 5 + 68);
    for (int y = panel.top(); y <= panel.bottom(); ++y)
        for (int x = panel.left(); x <= panel.right(); ++x) {
            const int bx = x - offset.x();
            const int by = y - offset.y();
            const bool shape = bx >= 0 && by >= 0 && bx < kBitmap.width() && by < kBitmap.height()
                && art[by][bx] != '.';
            image.setPixel(x, y, shape ? kGreen : kWhite);
        }
    return image;
}

// Where `expected` appears pixel for pixel in `shot`, or (-1, -1). The compositor places
// the window where it likes, so each green pixel is tried as the silhouette's first.
QPoint find(const QImage& shot, const QImage& expected)
{
    QPoint firstGreen(-1, -1);
    for (int y = 0; y < expected.height() && firstGreen.x() < 0; ++y)
        for (int x = 0; x < expected.width() && firstGreen.x() < 0; ++x)
            if (expected.pixel(x, y) == kGreen)
                firstGreen = QPoint(x, y);
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            if (shot.pixel(x, y) != kGreen)
                continue;
            const QPoint origin = QPoint(x, y) - firstGreen;
            if (!shot.rect().contains(QRect(origin, expected.size())))
                continue;
            bool same = true;
            for (int v = 0; v < expected.height() && same; ++v)
                for (int u = 0; u < expected.width() && same; ++u)
                    same = (shot.pixel(origin.x() + u, origin.y() + v) | 0xFF000000)
                        == expected.pixel(u, v);
            if (same)
                return origin;
        }
    return { -1, -1 };
}

// Polls the compositor's output until the program's window shows there (kPatienceMs at most).
QPoint waitForClient(const WindowServers& servers, const QImage& expected)
{
    QElapsedTimer timer;
    timer.start();
    QImage shot;
    do {
        shot = servers.screenshotOfWeston();
        const QPoint at = find(shot, expected);
        if (at.x() >= 0)
            return at;
        QThread::msleep(100);
    } while (timer.elapsed() < kPatienceMs);
    // What the compositor showed instead, for whoever reads the failure.
    shot.save(QDir::temp().filePath("tst_wayland-last-output.png"));
    qWarning("weston's last output is in %s",
        qPrintable(QDir::temp().filePath("tst_wayland-last-output.png")));
    return { -1, -1 };
}

// Weston on X follows the pointer reliably only where it comes into its window, so every
// move into it starts outside, at the screen's far corner. (No --sync there: xdotool waits
// for ever for a pointer that is already where it is sent.)
void leaveWeston(const WindowServers& servers)
{
    servers.run("xdotool", { "mousemove", "1020", "760" });
    QThread::msleep(50);
}

void pointTo(const WindowServers& servers, QPoint at)
{
    leaveWeston(servers);
    servers.run(
        "xdotool", { "mousemove", "--sync", QString::number(at.x()), QString::number(at.y()) });
    // A moment for weston to hand the pointer's arrival to the window under it.
    QThread::msleep(100);
}

// Weston draws its pointer into its output; until the click it stays on weston's own panel
// along the top, which no window covers, so that it hides no part of the window.
void parkPointer(const WindowServers& servers)
{
    pointTo(servers, { 780, 4 });
    leaveWeston(servers);
}

// Clicks the close button of Qt's own caption bar over the client area at `client` (the
// last button, 18 pixels wide, 8 in from the decoration's 3-pixel right edge, in the middle
// of the 30-pixel bar), and waits for `process` to end.
// Weston may not yet have handed the pointer's arrival to the window when the click
// comes, and then the click is lost; a second click on a close button closes as the first
// does, so the pointer is brought in and the button clicked again until the program ends.
bool closeWithButton(const WindowServers& servers, QPoint client, QProcess& process)
{
    const bool ended = pollUntil(
        [&] {
            if (process.state() == QProcess::NotRunning)
                return true;
            pointTo(servers, { client.x() + kClient.width() + 3 - 8 - 9, client.y() - 15 });
            servers.run("xdotool", { "click", "1" });
            return process.waitForFinished(1000) || process.state() == QProcess::NotRunning;
        },
        kPatienceMs);
    if (ended)
        return true;
    servers.screenshotOfWeston().save(QDir::temp().filePath("tst_wayland-last-output.png"));
    qWarning("weston's output after the click is in %s",
        qPrintable(QDir::temp().filePath("tst_wayland-last-output.png")));
    return false;
}

} // namespace

class tst_Wayland : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void windowShowsCaptionAppIdAndExactSilhouette();
    void closeButtonEndsTheProgramWithExitCodeZero();
    void runPicksTheWindowSystem_data();
    void runPicksTheWindowSystem();

private:
    QStringList m_art;
};

void tst_Wayland::initTestCase()
{
    m_art = patternArt(kBitmap);
}

void tst_Wayland::windowShowsCaptionAppIdAndExactSilhouette()
{
    WindowServers servers;
    const QString error = servers.startWeston(QSize(1024, 768), false);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(imageFromArt(m_art).save(servers.folder() + "/503.bmp", "BMP"));

    QProcessEnvironment environment = servers.environment();
    environment.insert("QT_QPA_PLATFORM", "wayland");
    // libwayland's own trace of what the program asks of the compositor.
    environment.insert("WAYLAND_DEBUG", "client");
    ProgramRun program;
    const QString tracePath = servers.folder() + "/wayland-trace.txt";
    program.setStandardErrorFile(tracePath);
    QVERIFY(program.launch(environment, servers.folder()));

    const QPoint at = waitForClient(servers, expectedClient(m_art));
    QVERIFY2(at.x() >= 0, "the window with its exact silhouette is not on weston's output");
    QFile traceFile(tracePath);
    QVERIFY(traceFile.open(QIODevice::ReadOnly));
    const QString trace = QString::fromUtf8(traceFile.readAll());
    QVERIFY2(
        trace.contains(QStringLiteral("xdg_toplevel@")), "the program made no top-level window");
    QVERIFY(trace.contains(QStringLiteral(".set_title(\"GDI+  画像のリージョン\")")));
    QVERIFY(trace.contains(QStringLiteral(".set_app_id(\"net.imageregion.ImageRegion\")")));
}

void tst_Wayland::closeButtonEndsTheProgramWithExitCodeZero()
{
    WindowServers servers;
    QString error = servers.startX(QSize(1024, 768), 200);
    if (error.isEmpty())
        error = servers.startWeston(QSize(800, 600), true);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(imageFromArt(m_art).save(servers.folder() + "/503.bmp", "BMP"));
    parkPointer(servers);

    QProcessEnvironment environment = servers.environment();
    environment.insert("QT_QPA_PLATFORM", "wayland");
    environment.remove("DISPLAY");
    ProgramRun program;
    QVERIFY(program.launch(environment, servers.folder()));
    const QPoint at = waitForClient(servers, expectedClient(m_art));
    QVERIFY2(at.x() >= 0, "the window is not on weston's output");
    QVERIFY2(closeWithButton(servers, at, program), "the program is still running");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()), QString());
}

void tst_Wayland::runPicksTheWindowSystem_data()
{
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("says"); // the script's first line, DEAD for the silent display
    const QString virtualServer
        = QStringLiteral(", so the window opens on a virtual X server (Xvfb).");
    QTest::newRow("Wayland only: WAYLAND_DISPLAY, no DISPLAY")
        << QStringLiteral("wayland") << QString();
    QTest::newRow("X11 only: DISPLAY") << QStringLiteral("x11") << QString();
    QTest::newRow("neither") << QStringLiteral("none")
                             << "run: no display here (neither WAYLAND_DISPLAY nor DISPLAY is set)"
            + virtualServer;
    QTest::newRow("a WAYLAND_DISPLAY with no compositor behind it")
        << QStringLiteral("stale")
        << "run: no compositor answers on WAYLAND_DISPLAY \"wayland-gone\"" + virtualServer;
    QTest::newRow("a DISPLAY with no X server behind it") << QStringLiteral(
        "silent") << "run: no X server answers on DISPLAY \"DEAD\"" + virtualServer;
}

void tst_Wayland::runPicksTheWindowSystem()
{
    QFETCH(QString, session);
    QFETCH(QString, says);
    HeldDisplay silent;
    QVERIFY2(!silent.name().isEmpty(), "no X display number could be held free");
    says.replace(QLatin1String("DEAD"), silent.name());
    WindowServers servers;
    QString error = servers.startX(QSize(1024, 768), 210);
    if (error.isEmpty() && session == QLatin1String("wayland"))
        error = servers.startWeston(QSize(800, 600), true);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    if (session == QLatin1String("wayland"))
        parkPointer(servers);

    // The session as the script sees it; the test keeps its own DISPLAY to look and click.
    QProcessEnvironment environment = servers.environment();
    if (session != QLatin1String("x11"))
        environment.remove("DISPLAY");
    if (session == QLatin1String("stale"))
        environment.insert("WAYLAND_DISPLAY", "wayland-gone");
    if (session == QLatin1String("silent"))
        environment.insert("DISPLAY", silent.name());
    ProgramRun run;
    QVERIFY(
        run.launch(environment, servers.folder(), { IMAGE_REGION_PROGRAM, XPROBE }, RUN_SCRIPT));

    // The script hands over to the program (exec) where a display is there: the same
    // process, which the test closes as a user would.
    if (session == QLatin1String("wayland")) {
        // The sample pictures: find the window by the margin's colour along its edge
        // instead of the silhouette, which lies over the photo.
        const QPoint at = [&] {
            const QRgb margin = kQtButtonFace;
            QElapsedTimer timer;
            timer.start();
            do {
                const QImage shot = servers.screenshotOfWeston();
                for (int y = 0; y + kClient.height() <= shot.height(); ++y)
                    for (int x = 0; x + kClient.width() <= shot.width(); ++x) {
                        bool edge = true;
                        for (int u = 0; u < kClient.width() && edge; ++u)
                            edge = shot.pixel(x + u, y) == margin
                                && shot.pixel(x + u, y + kClient.height() - 1) == margin;
                        for (int v = 0; v < kClient.height() && edge; ++v)
                            edge = shot.pixel(x, y + v) == margin
                                && shot.pixel(x + kClient.width() - 1, y + v) == margin;
                        if (edge)
                            return QPoint(x, y);
                    }
                QThread::msleep(100);
            } while (timer.elapsed() < kPatienceMs);
            return QPoint(-1, -1);
        }();
        QVERIFY2(at.x() >= 0, "the window is not on weston's output");
        QVERIFY2(closeWithButton(servers, at, run), "the program is still running");
    } else if (session == QLatin1String("x11")) {
        const QString window = servers.waitForWindow(run.processId());
        QVERIFY2(!window.isEmpty(), "the window is not on the X display");
        servers.run(XPROBE, { "close", window });
    }
    QVERIFY2(run.state() == QProcess::NotRunning || run.waitForFinished(30000),
        "make run is still running");
    const QString output = QString::fromLocal8Bit(run.readAllStandardOutput());
    QCOMPARE(run.exitCode(), 0);
    const bool virtualServer = !says.isEmpty();
    QCOMPARE(output.contains("virtual X server"), virtualServer);
    if (virtualServer)
        QCOMPARE(output.section(u'\n', 0, 0), says);
    if (virtualServer)
        QVERIFY2(output.contains("closed (exit code 0)"), qPrintable(output));
}

QTEST_MAIN(tst_Wayland)
#include "tst_wayland.moc"
