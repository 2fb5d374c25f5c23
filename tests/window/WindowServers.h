// SPDX-License-Identifier: MIT
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QMargins>
#include <QProcess>
#include <QRect>
#include <QRgb>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <memory>
#include <vector>

// The colour of the form around the panel on these servers: with no desktop's theme the
// program takes Qt's own palette, whose button colour (button face) is this.
constexpr QRgb kQtButtonFace = 0xFFEFEFEF;

// How long a window test waits for what it expects (a window, a picture on screen, a
// program ending) before it gives up. It only bounds a failure: a test that passes goes on
// as soon as what it waits for is there, so it is generous, for a machine under load.
constexpr int kPatienceMs = 30000;

// How long a window test watches for what must not happen: a repaint, a tick of processor
// time, a poll. Nothing signals an absence, so it can only be watched for, and this is
// the one window every such check takes: Qt's fallback for a refused watch polls once a
// second, and a late expose or a stray timer comes within that, so 3 s shows any of
// them at least twice.
constexpr int kQuietWindowMs = 3000;

// Polls `ready` until it holds, true, or until `timeoutMs` has passed, false. What the
// window tests wait for is in another process (a window on a server, a file, a property),
// which sends this one no signal; the deadline only bounds a failure.
template <typename Ready> bool pollUntil(Ready ready, int timeoutMs = kPatienceMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!ready()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// The output of `program` run to its end, or an empty string if it failed, did not start
// or took longer than `timeoutMs`.
QString runTool(const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment, int timeoutMs = kPatienceMs);

// utime + stime of process `pid`, in clock ticks, from /proc/PID/stat; -1 when unreadable.
long long cpuTicksOf(qint64 pid);

// A program a window test runs: the program under test unless it names another. It is
// killed, if it is still running, when this goes, so that a test leaving early leaves no
// process behind (and QProcess no warning on the test's output).
class ProgramRun : public QProcess
{
public:
    ProgramRun() = default;
    ~ProgramRun() override;
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Starts `program` with `arguments` in `folder`, under `environment`; false if it did
    // not start.
    bool launch(const QProcessEnvironment& environment, const QString& folder,
        const QStringList& arguments = {}, const QString& program = IMAGE_REGION_PROGRAM);
    // The program under test as `launch` starts it, but in a user namespace of its own in
    // which the inotify limit /proc/sys/user/`limit` is 0, so that the system refuses it
    // every file watch. False if it did not start (unshare missing, say).
    bool launchUnwatched(const QProcessEnvironment& environment, const QString& folder,
        const QStringList& arguments = {},
        const QString& limit = QStringLiteral("max_inotify_instances"));
    // Kills it if it is still running, and waits until it has gone.
    void stop();
};

// An X display number with no server behind it, kept free for as long as this object
// lives. Seeing no socket is not enough: a window test running beside this one may start
// its server on that number a moment later. So the number is taken from far above the
// ones the window tests start their servers on (WindowServers tries 100 from where each
// test begins, all below 400), and held the way an X server holds it, by a lock file made
// with O_EXCL that names a live process (this one): an X server started without
// -displayfd, and WindowServers, pass over a display whose lock exists.
class HeldDisplay
{
public:
    HeldDisplay();
    ~HeldDisplay();
    HeldDisplay(const HeldDisplay&) = delete;
    HeldDisplay& operator=(const HeldDisplay&) = delete;

    // ":N", or empty when no number from 900 to 999 could be held.
    QString name() const { return m_name; }

private:
    QString m_lock;
    QString m_name;
};

// Servers of a window test's own: a virtual X server (Xvfb) on a display no one else
// uses, and on it whatever the test asks for (a window manager, an accessibility bus),
// with a runtime folder and a home of their own, so neither the developer's desktop nor
// another test running at the same time is touched. Everything it starts, it stops when
// it goes, last started first.
class WindowServers
{
public:
    WindowServers();
    ~WindowServers();
    WindowServers(const WindowServers&) = delete;
    WindowServers& operator=(const WindowServers&) = delete;

    // Each returns an empty string on success, else what went wrong.
    // Xvfb with one screen of `screen` pixels, on the first free display from `firstDisplay`.
    QString startX(QSize screen, int firstDisplay, const QStringList& xvfbArguments = {});
    // The Xft.dpi resource on this X server's root, as a desktop session sets it at log-in
    // (xrdb -merge) for a high-density screen; Qt takes its scale from it.
    QString setXftDpi(int dpi);
    // "openbox" or "metacity", with its own default settings; returns once it manages the screen
    // and answers a request for a window's frame, as it must for the program's first window.
    QString startWindowManager(const QString& name);
    // A window manager that drops the first `drops` requests of each window for its frame
    // (xprobe slow-manager), as one does while it starts; returns once it manages the screen.
    QString startSlowManager(int drops);
    // A session bus and the AT-SPI accessibility bus on it, as a desktop session has them.
    QString startAccessibilityBus();
    // A weston compositor with one `output`, its shell, and its socket in WAYLAND_DISPLAY.
    // Headless (screenshots through weston-screenshooter), or, with `onX`, drawn in a
    // window on this Xvfb, so that the test can click into it.
    QString startWeston(QSize output, bool onX);

    // DISPLAY, XDG_RUNTIME_DIR, HOME and the bus of these servers; no desktop theme, no
    // platform override, so the program takes Qt's own palette on X11.
    QProcessEnvironment environment() const { return m_environment; }
    QProcessEnvironment& environment() { return m_environment; }
    QString folder() const { return m_folder.path(); }
    QString run(
        const QString& program, const QStringList& arguments, int timeoutMs = kPatienceMs) const
    {
        return runTool(program, arguments, m_environment, timeoutMs);
    }

    // The id of process `pid`'s first mapped top-level window, framed or not, or empty.
    QString waitForWindow(qint64 pid, int seconds = kPatienceMs / 1000) const;
    // The whole of weston's output, from weston-screenshooter (headless) or the X screen.
    QImage screenshotOfWeston() const;
    // On weston drawn on the X screen: moves the pointer there from outside weston's window
    // and waits until weston draws its arrow at `at` (its own arrow, so that the move has
    // reached weston and the client under it). False when it never shows there.
    bool pointOnWeston(QPoint at) const;
    // The client area's position on the screen and its size.
    QRect clientGeometry(const QString& window) const;
    // The frame a window manager put around the client area (_NET_FRAME_EXTENTS), if any.
    QMargins frameExtents(const QString& window) const;
    QImage screenshot(const QString& window) const;
    // The sizes of the square icons in the window's _NET_WM_ICON, read again until there
    // are `expected` of them or kPatienceMs has passed.
    QSet<int> iconSizes(const QString& window, int expected) const;
    QImage screenshotOfScreen() const;

private:
    // Starts a server that lives as long as this object; its output is read only with
    // `readOutput`, its errors go to a log in the folder.
    QProcess* start(const QString& program, const QStringList& arguments, bool readOutput = false);

    bool m_westonOnX = false;
    QTemporaryDir m_folder;
    QProcessEnvironment m_environment;
    std::vector<std::unique_ptr<QProcess>> m_servers;
};
