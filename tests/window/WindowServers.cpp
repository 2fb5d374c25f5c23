// SPDX-License-Identifier: MIT
#include "WindowServers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <unistd.h>

// Runs programs against display servers that belong to one test and reads back what appears there.
// WindowServers keeps one environment, m_environment, which grows as servers come up: DISPLAY, the
// session bus address and WAYLAND_DISPLAY are added in turn, and a process gets the state of the
// moment it starts. So X comes before window managers and before weston on X. The start functions
// for servers return an empty string on success and otherwise a message. The query functions then
// read windows, frames, icons and pictures through command-line tools, and ProgramRun holds a
// single launched program.
ProgramRun::~ProgramRun()
{
    stop();
}

// Kills at once, without asking the program to close, then waits so that the process is gone on
// return. Does nothing when no program runs, so it may be called before the destructor calls it
// again.
void ProgramRun::stop()
{
    if (state() != QProcess::NotRunning) {
        kill();
        waitForFinished();
    }
}

// The environment and folder apply only to a process started after they are set, hence the order.
// True means the program was started, not that it has a window yet.
bool ProgramRun::launch(const QProcessEnvironment& environment, const QString& folder,
    const QStringList& arguments, const QString& program)
{
    setProcessEnvironment(environment);
    setWorkingDirectory(folder);
    QProcess::start(program, arguments);
    return waitForStarted();
}

// Processor time the process has used so far, user plus system, in clock ticks; -1 when the
// process is gone or the line is too short. Two readings subtracted give the time spent between
// them.
long long cpuTicksOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    // The last ')' is sought because the name itself may hold one. Skipping it and the space makes
    // fields[0] the third field of stat, so field n is at index n - 3: 14 is at 11 and 15 at 12,
    // and at least 13 entries are needed.
    const QByteArray line = stat.readAll();
    // The command name is in parentheses and may hold spaces; fields count from after it.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    return fields[11].toLongLong() + fields[12].toLongLong(); // fields 14 and 15 of stat
}

// Starts the program in a user namespace of its own, where the given limit under /proc/sys/user is
// set to 0; the rest of the machine keeps its limits. Mapping the user to root there is what
// permits the write.
bool ProgramRun::launchUnwatched(const QProcessEnvironment& environment, const QString& folder,
    const QStringList& arguments, const QString& limit)
{
    // sh takes the first argument after the script as $0, here the program's path, and the rest as
    // $@. The && keeps the program from running with the limit still in place, and exec puts it in
    // the shell's process, so the process id and kill refer to the program itself.
    const QString script = QStringLiteral("echo 0 > /proc/sys/user/%1 && exec \"$0\" \"$@\"");
    return launch(environment, folder,
        QStringList {
            "--user", "--map-root-user", "sh", "-c", script.arg(limit), IMAGE_REGION_PROGRAM }
            + arguments,
        QStringLiteral("unshare"));
}

// Waits for the tool and returns its output, or a null string on a timeout, a crash or a non-zero
// exit code. A tool that overruns is killed and waited for, so none outlives the call.
QString runTool(const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment, int timeoutMs)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

namespace {

} // namespace

HeldDisplay::HeldDisplay()
{
    for (int display = 900; display < 1000; ++display) {
        const QByteArray lock = QStringLiteral("/tmp/.X%1-lock").arg(display).toLocal8Bit();
        const int fd = ::open(lock.constData(), O_WRONLY | O_CREAT | O_EXCL, 0444);
        if (fd < 0)
            continue;
        const QByteArray pid = QByteArray::number(qint64(::getpid())).rightJustified(10) + '\n';
        const bool written = ::write(fd, pid.constData(), pid.size()) == pid.size();
        ::close(fd);
        if (written && !QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display))) {
            m_lock = QString::fromLocal8Bit(lock);
            m_name = QStringLiteral(":%1").arg(display);
            return;
        }
        ::unlink(lock.constData());
    }
}

HeldDisplay::~HeldDisplay()
{
    if (!m_lock.isEmpty())
        QFile::remove(m_lock);
}

// Begins with the system's environment and takes out what would tie programs to the user's
// desktop: its display, session bus, session manager, theme, scaling and settings folders. With
// the XDG folder variables gone, their defaults fall under HOME, which is moved into m_folder as
// well.
WindowServers::WindowServers()
    : m_environment(QProcessEnvironment::systemEnvironment())
{
    m_environment.remove("QT_QPA_PLATFORM");
    m_environment.remove("WAYLAND_DISPLAY");
    m_environment.remove("DBUS_SESSION_BUS_ADDRESS");
    m_environment.remove("SESSION_MANAGER");
    for (const char* variable : { "QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
             "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR",
             "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_ENABLE_HIGHDPI_SCALING",
             "QT_FONT_DPI", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
             "XDG_CONFIG_DIRS" })
        m_environment.remove(variable);
    // Qt wants the runtime folder private to the user, as a login session makes it.
    QDir(m_folder.path()).mkdir("runtime");
    QFile::setPermissions(
        m_folder.filePath("runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir(m_folder.path()).mkdir("home");
    m_environment.insert("XDG_RUNTIME_DIR", m_folder.filePath("runtime"));
    m_environment.insert("HOME", m_folder.filePath("home"));
    // Window managers read their settings from memory, not from a desktop's database.
    m_environment.insert("GSETTINGS_BACKEND", "memory");
}

// Stops the servers in reverse order of starting, so that a window manager or weston on X ends
// before the X server it is connected to. Each has three seconds to end before it is killed.
WindowServers::~WindowServers()
{
    for (auto server = m_servers.rbegin(); server != m_servers.rend(); ++server) {
        (*server)->terminate();
        if (!(*server)->waitForFinished(3000)) {
            (*server)->kill();
            (*server)->waitForFinished();
        }
    }
}

// Returns a pointer that m_servers owns, or null when the program does not start, in which case
// nothing is stored. The pointer stays valid as the list grows, because the list holds
// unique_ptrs. The process gets a copy of m_environment, so variables inserted later do not reach
// it.
QProcess* WindowServers::start(
    const QString& program, const QStringList& arguments, bool readOutput)
{
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(m_environment);
    process->setWorkingDirectory(m_folder.path());
    // The servers' own chatter (a sound library looking for a card) is not the test's.
    if (!readOutput)
        process->setStandardOutputFile(QProcess::nullDevice());
    // Named after the file only: the launcher given by its full path logs to
    // at-spi-bus-launcher.log in m_folder.
    process->setStandardErrorFile(m_folder.filePath(QFileInfo(program).fileName() + ".log"));
    process->start(program, arguments);
    if (!process->waitForStarted())
        return nullptr;
    m_servers.push_back(std::move(process));
    return m_servers.back().get();
}

// Tries up to 100 display numbers from firstDisplay and returns once a server of its own answers a
// client. Numbers with a lock file or a socket are passed over.
QString WindowServers::startX(QSize screen, int firstDisplay, const QStringList& xvfbArguments)
{
    for (const char* tool : { "Xvfb", "xprop", "xwininfo" })
        if (QStandardPaths::findExecutable(tool).isEmpty())
            return QStringLiteral("%1 is not installed: run scripts/install-deps").arg(tool);
    // -noreset: the root's properties (Xft.dpi) stay when the last client goes.
    // -displayfd 1: Xvfb writes its display number on its output once it listens. Another
    // test may take the same free number at the same moment; the Xvfb that loses stops
    // without writing it (the socket it sees is the other one's), and the next number is
    // tried.
    for (int display = firstDisplay; display < firstDisplay + 100; ++display) {
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display))
            || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)))
            continue;
        QProcess* xvfb = start("Xvfb",
            QStringList { QStringLiteral(":%1").arg(display), "-displayfd", "1", "-screen", "0",
                QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), "-nolisten",
                "tcp", "-noreset" }
                + xvfbArguments,
            true);
        if (!xvfb)
            return QStringLiteral("Xvfb does not start");
        // Collected over several reads, since the number may arrive in pieces; the line end marks
        // it as complete. Polling also stops early when Xvfb has exited.
        QByteArray announced;
        pollUntil(
            [&] {
                xvfb->waitForReadyRead(20);
                announced += xvfb->readAllStandardOutput();
                return announced.contains('\n') || xvfb->state() == QProcess::NotRunning;
            },
            kPatienceMs);
        // For display 140 the output must be "140" and a line end. A server that lost the number
        // has written nothing, so the comparison fails for it, as it does after a timeout.
        if (announced.trimmed() != QByteArray::number(display)) {
            xvfb->kill();
            xvfb->waitForFinished();
            // Drops the entry that start has just added, which is the last one. This destroys the
            // process, so xvfb must not be used after it.
            m_servers.pop_back();
            continue;
        }
        m_environment.insert("DISPLAY", QStringLiteral(":%1").arg(display));
        if (pollUntil(
                [&] {
                    // What xprop prints does not matter here; a null string counts as no answer
                    // and the poll goes on.
                    return !run("xprop", { "-root", "-len", "0" }).isNull();
                },
                kPatienceMs))
            return {};
        return QStringLiteral("Xvfb on :%1 does not answer").arg(display);
    }
    return QStringLiteral("no free display number from %1").arg(firstDisplay);
}

// Puts the font resolution into the X server's resource database, so it needs startX first. With
// -merge, resources already there are kept.
QString WindowServers::setXftDpi(int dpi)
{
    QFile resources(folder() + "/Xresources");
    if (!resources.open(QIODevice::WriteOnly)
        || resources.write(QStringLiteral("Xft.dpi: %1\n").arg(dpi).toLatin1()) < 0)
        return QStringLiteral("cannot write %1").arg(resources.fileName());
    // Closing writes out the buffered text; xrdb opens the file by name and could otherwise find
    // it empty.
    resources.close();
    run("xrdb", { "-merge", resources.fileName() });
    // Reading the property back from the root shows the outcome on the server itself, also when
    // xrdb is not installed.
    if (!run("xprop", { "-root", "RESOURCE_MANAGER" }).contains("Xft.dpi"))
        return QStringLiteral("xrdb did not set Xft.dpi: run scripts/install-deps");
    return {};
}

QString WindowServers::startWindowManager(const QString& name)
{
    if (QStandardPaths::findExecutable(name).isEmpty())
        return QStringLiteral("%1 is not installed: run scripts/install-deps").arg(name);
    const QStringList arguments = name == QLatin1String("metacity")
        ? QStringList { "--replace", "--sm-disable" }
        : QStringList { "--sm-disable" };
    // The first key a test sends through XTEST switches the server's core keyboard over to
    // the XTEST device, and every client hears that the keyboard map changed; a manager
    // then reloads its key bindings, ungrabbing them for a moment, and a key that comes
    // meanwhile (the very Alt+F4 that made the switch) goes to the window instead. One key
    // sent before the manager starts makes the switch while no one is listening.
    if (!QStandardPaths::findExecutable("xdotool").isEmpty())
        run("xdotool", { "key", "shift" });
    if (!start(name, arguments))
        return QStringLiteral("%1 does not start").arg(name);
    // A manager that is in charge names its check window on the root, and the check
    // window names itself.
    const bool managing = pollUntil(
        [&] {
            const QString root = run("xprop", { "-root", "_NET_SUPPORTING_WM_CHECK" });
            const QString id = root.section('#', 1).trimmed();
            return !id.isEmpty()
                && run("xprop", { "-id", id, "_NET_SUPPORTING_WM_CHECK" }).contains(id);
        },
        kPatienceMs);
    if (!managing)
        return QStringLiteral("%1 does not manage the screen").arg(name);
    // It may still be loading its settings then, which on a busy machine takes longer than
    // a program waits for its frame before it places its window; a window started now
    // would be placed without it.
    if (run(XPROBE, { "frame-extents", QString::number(kPatienceMs / 1000) }).isEmpty())
        return QStringLiteral("%1 does not answer a request for a window's frame").arg(name);
    return {};
}

// Runs xprobe in the place of a window manager and passes drops on to it. It counts as ready once
// the root's _NET_SUPPORTED lists _NET_FRAME_EXTENTS.
QString WindowServers::startSlowManager(int drops)
{
    if (!start(XPROBE, { "slow-manager", QString::number(drops) }))
        return QStringLiteral("xprobe slow-manager does not start");
    const bool managing = pollUntil(
        [&] {
            return run("xprop", { "-root", "_NET_SUPPORTED" }).contains("_NET_FRAME_EXTENTS");
        },
        kPatienceMs);
    return managing ? QString() : QStringLiteral("xprobe slow-manager does not manage the screen");
}

QString WindowServers::startAccessibilityBus()
{
    const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");
    if (QStandardPaths::findExecutable("dbus-daemon").isEmpty() || !QFile::exists(launcher))
        return QStringLiteral("dbus-daemon or at-spi2-core is missing: run scripts/install-deps");
    const QString address = QStringLiteral("unix:path=%1").arg(m_folder.filePath("runtime/bus"));
    // With --nofork the daemon stays the very process held in m_servers, so the destructor can
    // stop it.
    if (!start("dbus-daemon", { "--session", "--nofork", "--address=" + address }))
        return QStringLiteral("dbus-daemon does not start");
    if (!pollUntil([&] { return QFile::exists(m_folder.filePath("runtime/bus")); }, kPatienceMs))
        return QStringLiteral("the session bus does not appear");
    // Set after the bus socket exists and before the launcher starts, since the launcher gets its
    // copy of the environment at its start.
    m_environment.insert("DBUS_SESSION_BUS_ADDRESS", address);
    if (!start(launcher, { "--launch-immediately" }))
        return QStringLiteral("at-spi-bus-launcher does not start");
    return {};
}

// Starts weston either in a window on the X server or headless, without any screen. The choice is
// kept in m_westonOnX because screenshotOfWeston takes its picture differently for each.
QString WindowServers::startWeston(QSize output, bool onX)
{
    if (QStandardPaths::findExecutable("weston").isEmpty())
        return QStringLiteral("weston is not installed: run scripts/install-deps");
    m_westonOnX = onX;
    // The runtime folder is this test's own, so the socket's name cannot clash.
    const QString socket = QStringLiteral("wayland-image-region");
    QStringList arguments { onX ? "--backend=x11-backend.so" : "--backend=headless-backend.so",
        "--use-pixman", "--socket=" + socket, QStringLiteral("--width=%1").arg(output.width()),
        QStringLiteral("--height=%1").arg(output.height()), "--idle-time=0", "--no-config" };
    // --debug lets weston-screenshooter read the output.
    if (!onX)
        arguments << "--debug";
    else if (!m_environment.contains("DISPLAY"))
        return QStringLiteral("weston on X needs startX first");
    if (!start("weston", arguments))
        return QStringLiteral("weston does not start");
    // Wayland sockets are made in XDG_RUNTIME_DIR, which the constructor set to this runtime
    // folder.
    const QString path = m_folder.filePath("runtime/" + socket);
    if (!pollUntil([&] { return QFile::exists(path); }, kPatienceMs))
        return QStringLiteral("weston's socket does not appear");
    // The bare name is enough, as clients look it up in the same runtime folder. Only programs
    // started from now on see it.
    m_environment.insert("WAYLAND_DISPLAY", socket);
    return {};
}

bool WindowServers::pointOnWeston(QPoint at) const
{
    run("xdotool", { "mousemove", "1020", "760" });
    const QImage before = screenshotOfWeston();
    // No --sync: xdotool waits for ever for a pointer already where it is sent.
    run("xdotool", { "mousemove", QString::number(at.x()), QString::number(at.y()) });
    // The arrow's tip is at the point and its body below and right of it.
    const QRect tip(at, QSize(4, 8));
    return pollUntil([&] {
        const QImage shot = screenshotOfWeston();
        if (shot.size() != before.size())
            return false;
        for (int y = tip.top(); y <= tip.bottom(); ++y)
            for (int x = tip.left(); x <= tip.right(); ++x)
                if (shot.pixel(x, y) != before.pixel(x, y))
                    return true;
        return false;
    });
}

QImage WindowServers::screenshotOfWeston() const
{
    if (m_westonOnX)
        return screenshotOfScreen();
    // weston-screenshooter writes wayland-screenshot-<time>.png into its current folder.
    QDir shots(m_folder.filePath("shots"));
    // The folder is emptied first so that the one file found afterwards is the new picture; its
    // name holds the time and is not known beforehand.
    shots.removeRecursively();
    QDir(m_folder.path()).mkdir("shots");
    QProcess shooter;
    shooter.setProcessEnvironment(m_environment);
    shooter.setWorkingDirectory(shots.path());
    shooter.start("weston-screenshooter", {});
    if (!shooter.waitForFinished(kPatienceMs) || shooter.exitCode() != 0)
        return {};
    const QStringList files = shots.entryList({ "*.png" }, QDir::Files);
    return files.isEmpty() ? QImage() : QImage(shots.filePath(files.first()));
}

// The tool gets five seconds more than the wait it is asked for, so that it gives up by itself
// before it is cut off: 10 seconds of waiting allow it 15000 ms.
QString WindowServers::waitForWindow(qint64 pid, int seconds) const
{
    return run(XPROBE, { "wait-window", QString::number(pid), QString::number(seconds) },
        (seconds + 5) * 1000)
        .trimmed();
}

// Reads position and size from lines such as "Width: 640". The minus sign is allowed for a window
// partly off the left or top of the screen. A field that is not found counts as 0, so a failed
// query gives an empty rectangle.
QRect WindowServers::clientGeometry(const QString& window) const
{
    const QString info = run("xwininfo", { "-id", window });
    auto field = [&](const char* name) {
        const QRegularExpression pattern(
            QStringLiteral("%1:\\s*(-?\\d+)").arg(QLatin1String(name)));
        return pattern.match(info).captured(1).toInt();
    };
    return QRect(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
        field("Height"));
}

// The property lists left, right, top, bottom, while QMargins takes left, top, right, bottom,
// hence the indices 0, 2, 1, 3. From "= 1, 1, 37, 1" the top margin is 37 and the others are 1.
// Without the property there are no four values and the margins are zero.
QMargins WindowServers::frameExtents(const QString& window) const
{
    const QStringList sides = run("xprop", { "-id", window, "_NET_FRAME_EXTENTS" })
                                  .section('=', 1)
                                  .split(',', Qt::SkipEmptyParts);
    if (sides.size() != 4)
        return {};
    // left, right, top, bottom
    return QMargins(sides[0].trimmed().toInt(), sides[2].trimmed().toInt(),
        sides[1].trimmed().toInt(), sides[3].trimmed().toInt());
}

QImage WindowServers::screenshot(const QString& window) const
{
    const QString path = m_folder.filePath("shot.png");
    // An older picture would otherwise be returned when the new one fails; this way the image is
    // null.
    QFile::remove(path);
    run(XPROBE, { "screenshot", window, path });
    return QImage(path);
}

// Finds the root window's id, for example 0x50d, and takes its picture like that of any other
// window.
QImage WindowServers::screenshotOfScreen() const
{
    const QString root = run("xwininfo", { "-root" });
    return screenshot(QRegularExpression("Window id: (0x[0-9a-f]+)").match(root).captured(1));
}

// Repeats the reading until there are as many different sizes as expected or the time is up, then
// returns what the last reading gave, which may be fewer.
QSet<int> WindowServers::iconSizes(const QString& window, int expected) const
{
    // _NET_WM_ICON is width, height, then width * height pixels, for each image in turn.
    QSet<int> sizes;
    QElapsedTimer timer;
    timer.start();
    while (sizes.size() < expected && timer.elapsed() < kPatienceMs) {
        // The format makes xprop print the whole property as plain numbers with commas between
        // them; they follow the ')' that closes the type.
        const QString text = run("xprop",
            { "-id", window, "-len", "10000000", "-f", "_NET_WM_ICON", "32c", " $0+",
                "_NET_WM_ICON" });
        const QStringList numbers = text.section(')', 1).split(',', Qt::SkipEmptyParts);
        // Each reading counts by itself, so sizes from an earlier state of the property are not
        // mixed in.
        sizes.clear();
        for (qsizetype at = 0; at + 1 < numbers.size();) {
            const int width = numbers[at].trimmed().toInt();
            const int height = numbers[at + 1].trimmed().toInt();
            // Only square images are counted. Text that is no number reads as 0, so it ends the
            // walk too, and the step below is always forward.
            if (width <= 0 || width != height)
                break;
            sizes.insert(width);
            // A 16 x 16 image takes 2 + 256 = 258 numbers, so the next width is at index 258;
            // after a 32 x 32 one there, the next is at 258 + 2 + 1024 = 1284.
            at += 2 + qsizetype(width) * height;
        }
        if (sizes.size() < expected)
            QThread::msleep(100);
    }
    return sizes;
}
