// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

#include <chrono>

// The progress line of a long export: when standard error is a terminal and the export
// has run for more than a second, one line there, rewritten in place at most ten times a
// second ("image-region: out.svg: 42%"), and cleared at the end. Silent otherwise: a
// redirected standard error gets nothing from it.
// When the progress line may first show, and how often it may change after.
struct ExportPace
{
    std::chrono::milliseconds after { 1000 };
    std::chrono::milliseconds every { 100 };
};

class ExportProgress
{
public:
    // `rows` is the bitmap's height: the writers report the rows they have written. The
    // line goes to `fd` (standard error; a test's terminal) when it is a terminal.
    ExportProgress(const QByteArray& name, int rows, int fd = 2, ExportPace pace = {});
    ~ExportProgress(); // clears the line if one was shown

    // Rows 0 .. `row` - 1 are written. Cheap enough to call for every band: the clock is
    // read once in 64 calls.
    void rowsDone(int row)
    {
        if (m_shown || (++m_calls & 63) == 0 || row == m_rows)
            update(row);
    }
    // The same for a writer that reports seldom (a round of many bands at a time): the
    // clock is read every time.
    void rowsDoneSeldom(int row) { update(row); }

private:
    void update(int row);
    void show(const QByteArray& text);

    QByteArray m_name;
    int m_rows = 0;
    int m_fd = 2;
    ExportPace m_pace;
    bool m_terminal = false;
    bool m_shown = false;
    unsigned m_calls = 0;
    int m_lastPercent = -1;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_lastShown {};
};
