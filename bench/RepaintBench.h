// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/Recognition.h"

#include <QImage>
#include <QSize>
#include <QTemporaryDir>
#include <string>

// One whole repaint of the panel, ours against the straightforward Qt version and the
// picture's reduced decode alone on one thread (the floor), with a 12-megapixel photo and
// the runs-100k bitmap as the two files; at three panel sizes, on a screen scaled by 2 and
// over a live resize, and with the photo written with restart markers at the same three
// sizes; and the silhouette's fill alone.
class RepaintBench
{
public:
    RepaintBench();
    void registerBenchmarks();
    void registerScaleTable();

    // At `ratio` device pixels a panel pixel, as on a scaled screen: a fresh panel into a
    // fresh image, as at a window's first paint or a resize.
    QImage paintOurs(QSize size, qreal ratio = 1) const;
    QImage paintStraightforward(QSize size, qreal ratio = 1) const;
    // The straightforward repaint into `canvas`, which it paints over whole.
    static void paintStraightforward(QImage* canvas);

private:
    // The two files of a repaint, in a folder of their own.
    struct Files
    {
        QTemporaryDir folder;
        Imaging::EncodedImage picture;
    };

    void checkSameSilhouette(QSize size, qreal ratio = 1) const;
    static QImage decodeFloor(const Imaging::EncodedImage& picture, QSize size);
    void registerSizes(const std::string& prefix, Files* files);
    static void registerRepaints(const std::string& label, QSize size, qreal ratio,
        const QString& folder, const Imaging::EncodedImage* picture);
    void registerFillBenchmarks(int scale);
    void registerSyncPassBenchmarks();

    // The photo as most cameras write it, and with a restart marker after every MCU row.
    Files m_plain;
    Files m_restart;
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
