// SPDX-License-Identifier: MIT
#pragma once

#include "gdiplus/ImageFile.h"

#include <QImage>
#include <QSize>
#include <QTemporaryDir>

// One whole repaint of the panel, ours against the straightforward Qt version and the
// picture's reduced decode alone (the floor), with a 12-megapixel photo and the runs-100k
// bitmap as the two files; at three panel sizes, on a screen scaled by 2 and over a live
// resize; and the silhouette's fill alone.
class RepaintBench
{
public:
    RepaintBench();
    void registerBenchmarks();
    void registerScaleTable();

    // At `ratio` device pixels a panel pixel, as on a scaled screen.
    QImage paintOurs(QSize size, qreal ratio = 1) const;
    QImage paintStraightforward(QSize size, qreal ratio = 1) const;

private:
    void checkSameSilhouette(QSize size, qreal ratio = 1) const;
    QImage decodeFloor(QSize size) const;
    void registerFillBenchmarks(int scale);

    QTemporaryDir m_folder;
    Gdiplus::EncodedImage m_picture;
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
