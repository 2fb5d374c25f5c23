// SPDX-License-Identifier: MIT
#include "VirtualDisplay.h"

#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

// Starts an X server for a test, hands out an environment that leads programs to it, and stops it
// at the end. VirtualDisplay::start has to succeed before environment is called, since only then
// is the display name stored. The free function run does not depend on the server: given that
// environment, it runs one tool there and returns what the tool printed.
QString run(
    const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

VirtualDisplay::~VirtualDisplay()
{
    // A server that was never started, or has already exited, needs no stopping.
    if (m_server.state() == QProcess::NotRunning)
        return;
    // A server that ends on this request can still remove its lock and socket files; one that
    // takes more than five seconds is killed.
    m_server.terminate();
    if (!m_server.waitForFinished(5000)) {
        m_server.kill();
        m_server.waitForFinished();
    }
}

QString VirtualDisplay::start(QSize screen, int first)
{
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        return QStringLiteral("Xvfb is not installed: run scripts/install-deps");
    // A number can be taken between the look and the start, by a test running beside this
    // one; the server then exits at once and the next number is tried.
    for (int display = first; display < first + 100; ++display) {
        // Either file marks the number as taken: for 140 they are /tmp/.X140-lock and
        // /tmp/.X11-unix/X140.
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)) || QFile::exists(socket))
            continue;
        m_server.start(QStringLiteral("Xvfb"),
            { QStringLiteral(":%1").arg(display), QStringLiteral("-screen"), QStringLiteral("0"),
                QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()),
                QStringLiteral("-nolisten"), QStringLiteral("tcp") });
        if (!m_server.waitForStarted())
            return QStringLiteral("Xvfb did not start: %1").arg(m_server.errorString());
        QElapsedTimer timer;
        timer.start();
        while (!QFile::exists(socket) && m_server.state() == QProcess::Running
            && timer.elapsed() < 10000)
            QThread::msleep(20);
        if (m_server.state() != QProcess::Running)
            continue;
        if (!QFile::exists(socket))
            return QStringLiteral("Xvfb :%1 opened no socket within ten seconds").arg(display);
        // Stored only once the socket exists, so environment never names a display that failed to
        // open.
        m_display = QStringLiteral(":%1").arg(display);
        return {};
    }
    return QStringLiteral("no free X display number from :%1").arg(first);
}

QProcessEnvironment VirtualDisplay::environment() const
{
    // A copy: the test's own process keeps its variables.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    for (const char* variable : { "QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
             "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "QT_STYLE_OVERRIDE" })
        environment.remove(QString::fromLatin1(variable));
    return environment;
}
