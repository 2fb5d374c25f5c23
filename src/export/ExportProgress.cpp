// SPDX-License-Identifier: MIT
#include "export/ExportProgress.h"

#include "imaging/FileName.h"

#include <cstdio>
#include <unistd.h>

using namespace std::chrono_literals;

ExportProgress::ExportProgress(const QByteArray& name, int rows)
    : m_name(Imaging::quotedFileName(name))
    , m_rows(rows)
    , m_terminal(::isatty(STDERR_FILENO) == 1)
{
}

ExportProgress::~ExportProgress()
{
    if (m_shown) {
        // Carriage return, erase the line: the prompt comes back where the line was.
        std::fputs("\r\x1b[K", stderr);
        std::fflush(stderr);
    }
}

void ExportProgress::update(int row)
{
    if (!m_terminal || m_rows <= 0)
        return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_start < 1s || (m_shown && now - m_lastShown < 100ms))
        return;
    const int percent = int((long long)row * 100 / m_rows);
    if (percent == m_lastPercent)
        return;
    m_lastPercent = percent;
    m_lastShown = now;
    m_shown = true;
    const QByteArray line = "\rimage-region: " + m_name + ": " + QByteArray::number(percent) + '%';
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
}
