// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

#include <chrono>

// The progress line of a long export: when standard error is a terminal and the export
// has run for more than a second, one line there, rewritten in place at most ten times a
// second ("image-region: out.svg: 42%"), and cleared at the end. Silent otherwise: a
// redirected standard error gets nothing from it.
class ExportProgress
{
public:
    // `rows` is the bitmap's height: the writers report the rows they have written.
    ExportProgress(const QByteArray& name, int rows);
    ~ExportProgress(); // clears the line if one was shown

    // Rows 0 .. `row` - 1 are written. Cheap enough to call for every band.
    void rowsDone(int row)
    {
        if (m_shown || (++m_calls & 63) == 0 || row == m_rows)
            update(row);
    }

private:
    void update(int row);

    QByteArray m_name;
    int m_rows = 0;
    bool m_terminal = false;
    bool m_shown = false;
    unsigned m_calls = 0;
    int m_lastPercent = -1;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_lastShown {};
};
