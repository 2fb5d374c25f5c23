// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QSize>
#include <QTemporaryDir>

// One whole repaint of the panel, ours against the straightforward Qt version, with a
// 12-megapixel photo and the runs-100k bitmap as the two files.
class RepaintBench
{
public:
    RepaintBench();
    void registerBenchmarks();

    QImage paintOurs(QSize size) const;
    QImage paintStraightforward(QSize size) const;

private:
    QTemporaryDir m_folder;
};

// Peak growth of the resident set while `work` runs, in bytes.
template <typename Work> long long peakMemoryOf(Work work);
long long residentPeakReset();
long long residentPeak();

template <typename Work> long long peakMemoryOf(Work work)
{
    const long long before = residentPeakReset();
    work();
    return residentPeak() - before;
}
