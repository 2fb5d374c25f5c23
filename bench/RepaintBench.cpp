// SPDX-License-Identifier: MIT
#include "RepaintBench.h"

#include "BenchInputs.h"
#include "PanelHarness.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "gdiplus/TGPGraphics.h"
#include "gdiplus/TGPImage.h"

#include <QBitmap>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QRegion>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>

namespace {

// A photo stand-in: smooth light with grain, which is what makes real photos costly to
// decode.
QImage photo(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator grain(12);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const int n = int(grain.bounded(17)) - 8;
            const int r = 60 + 150 * x / size.width() + n;
            const int g = 90 + 100 * y / size.height() + n;
            const int b = 140 + int(60 * std::sin(x * 0.004 + y * 0.003)) + n;
            line[x] = qRgb(qBound(0, r, 255), qBound(0, g, 255), qBound(0, b, 255));
        }
    }
    return image;
}

} // namespace

long long residentPeakReset()
{
    malloc_trim(0);
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5"); // resets the peak to the current resident set
    return procStatusKiB("VmRSS:") * 1024;
}

long long residentPeak()
{
    return procStatusKiB("VmHWM:") * 1024;
}

RepaintBench::RepaintBench()
{
    QDir::setCurrent(m_folder.path());
    if (!photo(QSize(4000, 3000)).save("051946.jpg", "JPEG", 90)
        || !makeBenchInput("runs-100k").image().save("503.bmp", "BMP")) {
        std::fprintf(stderr, "bench: cannot write the repaint's files into %s\n",
            qPrintable(m_folder.path()));
        std::exit(1);
    }
}

QImage RepaintBench::paintOurs(QSize size) const
{
    return PanelHarness(size).paint();
}

// What a Qt programmer would write for the same picture: decode both files in full, draw
// the photo smoothly scaled, mask the bitmap by its corner colour, fill every rectangle.
QImage RepaintBench::paintStraightforward(QSize size) const
{
    QImage canvas(size, QImage::Format_RGB32);
    QPainter painter(&canvas);
    painter.fillRect(canvas.rect(), Qt::white);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(canvas.rect(), QImage(QStringLiteral("051946.jpg")));
    const QImage bitmap = QImage(QStringLiteral("503.bmp")).convertToFormat(QImage::Format_RGB32);
    const QRgb key = bitmap.pixel(0, 0);
    QRegion region(QBitmap::fromImage(bitmap.createMaskFromColor(key, Qt::MaskInColor)));
    region.translate(int(std::floor((size.width() - bitmap.width()) / 2.0 + 0.5)),
        int(std::floor((size.height() - bitmap.height()) / 2.0 + 0.5)));
    for (const QRect& rect : region)
        painter.fillRect(rect, QColor(0, 128, 0));
    return canvas;
}

void RepaintBench::registerBenchmarks()
{
    for (const QSize size : { QSize(202, 165), QSize(1920, 1080) }) {
        const std::string label
            = "repaint-" + std::to_string(size.width()) + "x" + std::to_string(size.height());
        // Both must show the same silhouette before either is timed.
        auto green = [](const QImage& image) {
            long long n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    n += image.pixel(x, y) == qRgb(0, 128, 0);
            return n;
        };
        const QImage ours = paintOurs(size);
        const QImage plain = paintStraightforward(size);
        if (green(ours) != green(plain) || green(ours) == 0) {
            std::fprintf(stderr,
                "bench: the two repaints at %s differ (%lld and %lld green pixels)\n",
                label.c_str(), green(ours), green(plain));
            std::exit(1);
        }
        benchmark::RegisterBenchmark((label + "/ours").c_str(),
            [this, size](benchmark::State& state) {
                for (auto _ : state)
                    benchmark::DoNotOptimize(paintOurs(size));
            })
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((label + "/qt-straightforward").c_str(),
            [this, size](benchmark::State& state) {
                for (auto _ : state)
                    benchmark::DoNotOptimize(paintStraightforward(size));
            })
            ->Unit(benchmark::kMillisecond);
    }

    // Memory: the picture decoded for a 202 x 165 panel, against a full decode.
    benchmark::RegisterBenchmark("decode-peak-202x165/ours", [](benchmark::State& state) {
        long long peak = 0;
        for (auto _ : state) {
            peak = peakMemoryOf([] {
                QImage canvas(202, 165, QImage::Format_RGB32);
                QPainter painter(&canvas);
                Gdiplus::TGPGraphics graphics(&painter);
                Gdiplus::TGPBitmap picture(L"051946.jpg");
                graphics.DrawImage(&picture, 0, 0, 202, 165);
            });
        }
        state.counters["peak_MiB"] = double(peak) / (1 << 20);
    })->Iterations(1);
    benchmark::RegisterBenchmark("decode-peak-202x165/full-decode", [](benchmark::State& state) {
        long long peak = 0;
        for (auto _ : state)
            peak = peakMemoryOf(
                [] { benchmark::DoNotOptimize(QImage(QStringLiteral("051946.jpg"))); });
        state.counters["peak_MiB"] = double(peak) / (1 << 20);
    })->Iterations(1);
}
