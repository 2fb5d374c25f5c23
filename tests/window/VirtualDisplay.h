// SPDX-License-Identifier: MIT
#pragma once

#include <QProcess>
#include <QSize>
#include <QString>
#include <QStringList>

// Runs a tool to its end, for ten seconds at most: its standard output, or an empty string
// when it could not start, did not finish or exited with a code other than 0.
QString run(
    const QString& program, const QStringList& arguments, const QProcessEnvironment& environment);

// An X server of a test's own (Xvfb), so nothing else on the machine is disturbed or
// disturbs the test. Stopped when destroyed.
class VirtualDisplay
{
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Starts Xvfb with a 24-bit screen of `screen` on the first free display number from
    // `first`, and waits up to ten seconds for its socket. Empty on success; otherwise what
    // went wrong, with what to do.
    QString start(QSize screen, int first = 140);

    // The system's environment pointed at this server: DISPLAY set, and the variables that
    // would pick another platform or a desktop's theme removed, so the program runs on
    // Qt's xcb platform with Qt's own palette.
    QProcessEnvironment environment() const;

private:
    QProcess m_server;
    QString m_display;
};
