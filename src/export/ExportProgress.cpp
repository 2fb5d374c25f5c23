// SPDX-License-Identifier: MIT
#include "export/ExportProgress.h"

#include "imaging/FileName.h"

#include <cerrno>
#include <unistd.h>

using namespace std::chrono_literals;

ExportProgress::ExportProgress(const QByteArray& name, int rows, int fd, ExportPace pace)
    : m_name(Imaging::quotedFileName(name))
    , m_rows(rows)
    , m_fd(fd)
    , m_pace(pace)
    , m_terminal(::isatty(fd) == 1)
{
}

ExportProgress::~ExportProgress()
{
    // Carriage return, erase the line: the prompt comes back where the line was.
    if (m_shown)
        show("\r\x1b[K");
}

void ExportProgress::update(int row)
{
    if (!m_terminal || m_rows <= 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_start < m_pace.after || (m_shown && now - m_lastShown < m_pace.every))
        return;
    const int percent = int((long long)row * 100 / m_rows);
    if (percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    m_lastShown = now;
    m_shown = true;
    show("\rimage-region: " + m_name + ": " + QByteArray::number(percent) + '%');
}

// Written whole, past interruptions; a terminal that takes nothing more is left alone, as
// the line is only a courtesy.
void ExportProgress::show(const QByteArray& text)
{
    const char* at = text.constData();
    qsizetype left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd, at, std::size_t(left));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        at += written;
        left -= written;
    }
}
