// SPDX-License-Identifier: MIT
#include "JpegLayouts.h"

#include <QRandomGenerator>

// Builds the test picture pixel by pixel in row order from a generator seeded by the caller, so
// the same arguments give the same pixels.
QImage grainImage(QSize size, int flatRows, quint32 seed)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator grain(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            if (y < flatRows) {
                line[x] = qRgb(128, 128, 128);
                continue;
            }
            // bounded(41) gives 0 to 40, so n runs from -20 to 20.
            const int n = int(grain.bounded(41)) - 20;
            line[x] = qRgb(qBound(0, 40 + 170 * x / size.width() + n, 255),
                qBound(0, 30 + 190 * y / size.height() + n, 255), qBound(0, 120 + n * 3, 255));
        }
    }
    return image;
}
