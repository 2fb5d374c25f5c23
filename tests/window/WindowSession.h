// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// An Xvfb server of the test's own and the xprobe helper that reads windows on it. The
// environment it hands out names the server and keeps any desktop's theme away, so the
// program under test takes Qt's own palette and prints nothing of its own accord.
class WindowSession
{
public:
    WindowSession() = default;
    ~WindowSession();
    WindowSession(const WindowSession&) = delete;
    WindowSession& operator=(const WindowSession&) = delete;

    // Starts the server; false, with `error` set, when a tool is missing or it does not come up.
    bool start(QSize screen, QString* error);
    QProcessEnvironment environment() const { return m_environment; }

    // Runs a tool on the server to its end; its standard output, or empty on failure.
    QString run(const QString& program, const QStringList& arguments) const;
    // The id of the first mapped top-level window of process `pid`, or empty.
    QString waitForWindow(qint64 pid, int seconds = 20) const;
    QImage screenshot(const QString& window) const;

private:
    QProcess m_xvfb;
    QProcessEnvironment m_environment = QProcessEnvironment::systemEnvironment();
    QTemporaryDir m_scratch;
};
