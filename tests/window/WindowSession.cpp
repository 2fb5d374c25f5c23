// SPDX-License-Identifier: MIT
#include "WindowSession.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

// Launches an Xvfb server and runs helper programs against it. A successful start has to come
// first, since it picks the display and writes it into m_environment, which run then gives to each
// tool. waitForWindow and screenshot are both thin calls of XPROBE through run, and the server is
// terminated with the object.
WindowSession::~WindowSession()
{
    if (m_xvfb.state() != QProcess::NotRunning) {
        m_xvfb.terminate();
        m_xvfb.waitForFinished();
    }
}

bool WindowSession::start(QSize screen, QString* error)
{
    for (const char* tool : { "Xvfb", "xprop", "xwininfo" }) {
        if (QStandardPaths::findExecutable(tool).isEmpty()) {
            *error = QStringLiteral("%1 is not installed: run scripts/install-deps").arg(tool);
            return false;
        }
    }
    if (!m_scratch.isValid()) {
        *error = QStringLiteral("no temporary folder");
        return false;
    }
    int display = 160;
    // Either file alone marks a display as taken: with only /tmp/.X160-lock present, the search
    // moves on to 161.
    while (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display))
        || QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(display)))
        ++display;
    m_xvfb.start("Xvfb",
        { QStringLiteral(":%1").arg(display), "-screen", "0",
            QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), "-nolisten",
            "tcp" });
    if (!m_xvfb.waitForStarted()) {
        *error = QStringLiteral("Xvfb did not start");
        return false;
    }
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(display);
    // A started process is not yet a listening server, so its socket is polled for up to 200 x 50
    // ms, about 10 s.
    for (int tries = 0; tries < 200 && !QFile::exists(socket); ++tries)
        QThread::msleep(50);
    if (!QFile::exists(socket)) {
        *error = QStringLiteral("Xvfb did not open its socket");
        return false;
    }

    m_environment.insert("DISPLAY", QStringLiteral(":%1").arg(display));
    m_environment.remove("QT_QPA_PLATFORM");
    for (const char* variable : { "QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION",
             "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID", "QT_STYLE_OVERRIDE" })
        m_environment.remove(variable);
    // Qt complains on standard error when it has no runtime folder.
    const QString runtime = QDir(m_scratch.path()).filePath("runtime");
    QDir().mkpath(runtime);
    // Qt also warns about a runtime folder whose permissions are not 0700, so access is cut to the
    // owner.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_environment.insert("XDG_RUNTIME_DIR", runtime);
    return true;
}

QString WindowSession::run(const QString& program, const QStringList& arguments) const
{
    QProcess process;
    process.setProcessEnvironment(m_environment);
    process.start(program, arguments);
    // A tool that cannot start, overruns 10 s or exits non-zero gives the same empty string as one
    // that prints nothing.
    if (!process.waitForFinished(10000) || process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString WindowSession::waitForWindow(qint64 pid, int seconds) const
{
    return run(XPROBE, { "wait-window", QString::number(pid), QString::number(seconds) }).trimmed();
}

QImage WindowSession::screenshot(const QString& window) const
{
    const QString path = QDir(m_scratch.path()).filePath("shot.png");
    // Without this, a failed capture would return the previous call's picture; with it, the result
    // is a null image.
    QFile::remove(path);
    run(XPROBE, { "screenshot", window, path });
    return QImage(path);
}
