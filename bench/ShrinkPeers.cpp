// SPDX-License-Identifier: MIT
#include "ShrinkPeers.h"

#include "ReferenceShrink.h"
#include "imaging/Shrink.h"
#include "imaging/ShrinkRows.h"

#include <QImage>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#if defined(IMAGE_REGION_HAVE_LIBYUV)
#include <libyuv/scale_argb.h>
#endif

namespace {

// Every pixel random, as the shrink's per-thread figures are quoted.
QImage noise(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(31);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = random.generate() | 0xFF000000u;
    }
    return image;
}

// Ours on the calling thread only: the same plan and loops, one band of every row.
void shrinkOneThread(const QImage& source, QImage* target)
{
    const Imaging::ShrinkPlan plan(
        source.size(), target->size(), false, Imaging::ResamplePath::Best);
    Imaging::ShrinkScratch scratch(plan);
    Imaging::shrinkTargetRows(plan, source.constBits(), source.bytesPerLine(), 0, target->height(),
        &scratch, target->bits(), target->bytesPerLine());
}

#if defined(IMAGE_REGION_HAVE_LIBYUV)
// Smooth light with no grain: where any box filter must come close to the exact mean.
QImage smooth(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(255 * x / size.width(), 255 * y / size.height(), 128);
    }
    return image;
}

void shrinkLibyuv(const QImage& source, QImage* target)
{
    libyuv::ARGBScale(source.constBits(), int(source.bytesPerLine()), source.width(),
        source.height(), target->bits(), int(target->bytesPerLine()), target->width(),
        target->height(), libyuv::kFilterBox);
}
#endif

// The largest and the mean difference of a channel between two images of one size.
struct Difference
{
    int largest = 0;
    double mean = 0;
};

Difference difference(const QImage& a, const QImage& b)
{
    Difference d;
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        const uchar* p = a.constScanLine(y);
        const uchar* q = b.constScanLine(y);
        for (int i = 0; i < a.width() * 4; ++i) {
            const int e = std::abs(int(p[i]) - int(q[i]));
            d.largest = std::max(d.largest, e);
            sum += e;
        }
    }
    d.mean = sum / (double(a.width()) * a.height() * 4);
    return d;
}

struct ShrinkCase
{
    QSize source;
    QSize target;
    QImage input;
};

void check(const char* who, const ShrinkCase& c, const QImage& input, const QImage& shrunk,
    int largest, double mean)
{
    const Difference d = difference(shrunk, referenceShrink(input, c.target));
    if (d.largest > largest || d.mean > mean) {
        std::fprintf(stderr,
            "bench: %s's shrink of %dx%d to %dx%d is %d off the exact mean (%.2f on average)\n",
            who, c.source.width(), c.source.height(), c.target.width(), c.target.height(),
            d.largest, d.mean);
        std::exit(1);
    }
}

} // namespace

void registerShrinkBenchmarks()
{
    // The 1/8 decode of the 12-megapixel photo for the window, its 1/2 decode for a
    // maximised one, its full decode for a maximised one on a 4K screen, and the full
    // decode to 1920 x 1080 (a shrink by more than 2 across, as at the window's size).
    static std::vector<std::unique_ptr<ShrinkCase>> cases;
    for (const auto& [source, target] : { std::pair { QSize(500, 375), QSize(202, 165) },
             std::pair { QSize(2000, 1500), QSize(1920, 1080) },
             std::pair { QSize(4000, 3000), QSize(3840, 2160) },
             std::pair { QSize(4000, 3000), QSize(1920, 1080) } }) {
        auto c = std::make_unique<ShrinkCase>(ShrinkCase { source, target, noise(source) });
        const ShrinkCase* input = c.get();
        cases.push_back(std::move(c));
        const std::string label = "shrink-" + std::to_string(source.width()) + "x"
            + std::to_string(source.height()) + "-to-" + std::to_string(target.width()) + "x"
            + std::to_string(target.height());

        QImage out(target, QImage::Format_RGB32);
        Imaging::shrinkOpaqueInto(input->input, target, out.bits(), out.bytesPerLine());
        check("ours", *input, input->input, out, 1, 1);
        QImage alone(target, QImage::Format_RGB32);
        shrinkOneThread(input->input, &alone);
        if (alone != out) {
            std::fprintf(stderr, "bench: ours on one thread differs from ours\n");
            std::exit(1);
        }
        benchmark::RegisterBenchmark((label + "/ours").c_str(), [input](benchmark::State& state) {
            QImage shrunk(input->target, QImage::Format_RGB32);
            for (auto _ : state)
                benchmark::DoNotOptimize(Imaging::shrinkOpaqueInto(
                    input->input, input->target, shrunk.bits(), shrunk.bytesPerLine()));
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((label + "/ours-one-thread").c_str(),
            [input](benchmark::State& state) {
                QImage shrunk(input->target, QImage::Format_RGB32);
                for (auto _ : state) {
                    shrinkOneThread(input->input, &shrunk);
                    benchmark::DoNotOptimize(shrunk.constBits());
                }
            })
            ->Unit(benchmark::kMillisecond);
#if defined(IMAGE_REGION_HAVE_LIBYUV)
        // A box of whole source pixels, not their covered shares: on noise it lands far from
        // the exact mean (26 on average at 500 x 375), so it is checked on smooth light.
        const QImage light = smooth(source);
        QImage yuv(target, QImage::Format_RGB32);
        shrinkLibyuv(light, &yuv);
        check("libyuv", *input, light, yuv, 8, 2);
        benchmark::RegisterBenchmark((label + "/libyuv-box").c_str(),
            [input](benchmark::State& state) {
                QImage shrunk(input->target, QImage::Format_RGB32);
                for (auto _ : state) {
                    shrinkLibyuv(input->input, &shrunk);
                    benchmark::DoNotOptimize(shrunk.constBits());
                }
            })
            ->Unit(benchmark::kMillisecond);
#endif
    }
}
