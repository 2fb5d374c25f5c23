// SPDX-License-Identifier: MIT
#include "RepaintBench.h"

#include "BenchInputs.h"
#include "JpegWriter.h"
#include "PanelHarness.h"
#include "ReferenceHuffmanSync.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "gdiplus/TGPGraphics.h"
#include "gdiplus/TGPImage.h"
#include "gdiplus/TGPRegion.h"
#include "gdiplus/TGPSolidBrush.h"
#include "imaging/DecodeScale.h"
#include "imaging/Recognition.h"
#include "imaging/Shrink.h"
#include "imaging/codecs/JpegDecoder.h"
#include "imaging/codecs/JpegSyncBands.h"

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
#include <functional>
#include <malloc.h>
#include <memory>
#include <sys/resource.h>
#include <vector>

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

double seconds(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

// CPU time of the process so far, user and system, in seconds.
struct CpuTimes
{
    CpuTimes()
    {
        rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        user = seconds(usage.ru_utime);
        system = seconds(usage.ru_stime);
    }
    double user = 0;
    double system = 0;
};

// Runs `work` for every iteration of `state`, and reports the system CPU (the kernel's
// share: page faults, zeroing, mapping) per iteration and as a share of all CPU time.
template <typename Work> void timeWithKernelShare(benchmark::State& state, Work work)
{
    const CpuTimes before;
    for (auto _ : state)
        work();
    const CpuTimes after;
    const double system = after.system - before.system;
    const double all = system + after.user - before.user;
    state.counters["sys_ms"] = 1e3 * system / double(state.iterations());
    state.counters["sys_share"] = all > 0 ? system / all : 0;
}

long long greenPixels(const QImage& image)
{
    long long n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixel(x, y) == qRgb(0, 128, 0);
    return n;
}

std::string sizeLabel(QSize size)
{
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// The live resize: the panel grown from the window's size to 1920 x 1080 in 20 steps.
std::vector<QSize> sweepSizes()
{
    std::vector<QSize> sizes;
    constexpr int kSteps = 20;
    for (int i = 0; i < kSteps; ++i)
        sizes.emplace_back(
            202 + (1920 - 202) * i / (kSteps - 1), 165 + (1080 - 165) * i / (kSteps - 1));
    return sizes;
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
    const QImage picture = photo(QSize(4000, 3000));
    const QImage bitmap = makeBenchInput("runs-100k").image();
    // 4:2:0 at quality 90, as Qt writes it, with a marker at the start of every MCU row.
    QFile restart(QDir(m_restart.folder.path()).filePath("051946.jpg"));
    const bool written
        = picture.save(QDir(m_plain.folder.path()).filePath("051946.jpg"), "JPEG", 90)
        && bitmap.save(QDir(m_plain.folder.path()).filePath("503.bmp"), "BMP")
        && restart.open(QIODevice::WriteOnly)
        && restart.write(
               writeJpeg(picture, { JpegVariant::YCbCr, 2, 2, 90, false, (4000 + 15) / 16 }))
            > 0
        && bitmap.save(QDir(m_restart.folder.path()).filePath("503.bmp"), "BMP");
    if (!written) {
        std::fprintf(stderr, "bench: cannot write the repaint's files\n");
        std::exit(1);
    }
    restart.close();
    QDir::setCurrent(m_plain.folder.path());
}

QImage RepaintBench::paintOurs(QSize size, qreal ratio) const
{
    return PanelHarness(size).paint(ratio);
}

// What a Qt programmer would write for the same picture: decode both files in full, draw
// the photo smoothly scaled, mask the bitmap by its corner colour, fill every rectangle.
QImage RepaintBench::paintStraightforward(QSize size, qreal ratio) const
{
    QImage canvas(size * ratio, QImage::Format_RGB32);
    canvas.setDevicePixelRatio(ratio);
    paintStraightforward(&canvas);
    return canvas;
}

void RepaintBench::paintStraightforward(QImage* canvas)
{
    const QSize size = canvas->deviceIndependentSize().toSize();
    QPainter painter(canvas);
    const QRect panel(QPoint(0, 0), size);
    painter.fillRect(panel, Qt::white);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(panel, QImage(QStringLiteral("051946.jpg")));
    const QImage bitmap = QImage(QStringLiteral("503.bmp")).convertToFormat(QImage::Format_RGB32);
    const QRgb key = bitmap.pixel(0, 0);
    QRegion region(QBitmap::fromImage(bitmap.createMaskFromColor(key, Qt::MaskInColor)));
    region.translate(int(std::floor((size.width() - bitmap.width()) / 2.0 + 0.5)),
        int(std::floor((size.height() - bitmap.height()) / 2.0 + 0.5)));
    for (const QRect& rect : region)
        painter.fillRect(rect, QColor(0, 128, 0));
}

// Both must show the same silhouette before either is timed.
void RepaintBench::checkSameSilhouette(QSize size, qreal ratio) const
{
    const long long ours = greenPixels(paintOurs(size, ratio));
    const long long plain = greenPixels(paintStraightforward(size, ratio));
    if (ours != plain || ours == 0) {
        std::fprintf(stderr,
            "bench: the two repaints at %s, scale %g, differ (%lld and %lld green pixels)\n",
            sizeLabel(size).c_str(), ratio, ours, plain);
        std::exit(1);
    }
}

// The floor of a repaint: the picture's decode at the scale our repaint picks for the
// panel, from the file's bytes in memory, on one thread, and nothing else.
QImage RepaintBench::decodeFloor(const Imaging::EncodedImage& picture, QSize size)
{
    QImage decoded;
    Imaging::decodeJpeg(picture.bytes, Imaging::drawScaleEighths(picture, size), &decoded,
        Imaging::JpegThreads::One);
    return decoded;
}

// The three contenders at the three panel sizes, each run in the folder of `files`.
void RepaintBench::registerSizes(const std::string& prefix, Files* files)
{
    QDir::setCurrent(files->folder.path());
    if (Imaging::readImageFile(QStringLiteral("051946.jpg"), &files->picture) != Imaging::Ok) {
        std::fprintf(stderr, "bench: cannot read back the repaint's picture\n");
        std::exit(1);
    }
    const QString folder = files->folder.path();
    for (const QSize size : { QSize(202, 165), QSize(1920, 1080), QSize(3840, 2160) }) {
        const std::string label = prefix + sizeLabel(size);
        checkSameSilhouette(size);
        registerRepaints(label, size, 1, folder, &files->picture);
    }
    QDir::setCurrent(m_plain.folder.path());
}

// The three contenders at one panel size. The two repaints paint, again and again, into
// one image made before the timing starts, as a window repaints into the image Qt keeps
// for it (its backing store) and its panel stays the same panel: neither is made for a
// repaint, and making them is no part of one.
void RepaintBench::registerRepaints(const std::string& label, QSize size, qreal ratio,
    const QString& folder, const Imaging::EncodedImage* picture)
{
    benchmark::RegisterBenchmark((label + "/ours").c_str(),
        [size, ratio, folder](benchmark::State& state) {
            QDir::setCurrent(folder);
            PanelHarness window(size);
            QImage store = window.paint(ratio);
            timeWithKernelShare(state, [&] {
                window.paint(&store);
                benchmark::DoNotOptimize(store.constBits());
            });
        })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((label + "/qt-straightforward").c_str(),
        [size, ratio, folder](benchmark::State& state) {
            QDir::setCurrent(folder);
            QImage canvas(size * ratio, QImage::Format_RGB32);
            canvas.setDevicePixelRatio(ratio);
            timeWithKernelShare(state, [&] {
                paintStraightforward(&canvas);
                benchmark::DoNotOptimize(canvas.constBits());
            });
        })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((label + "/floor").c_str(),
        [size, ratio, picture](benchmark::State& state) {
            timeWithKernelShare(
                state, [&] { benchmark::DoNotOptimize(decodeFloor(*picture, size * ratio)); });
        })
        ->Unit(benchmark::kMillisecond);
}

// The sync pass alone over the plain photo's scan, in the CPU time of the whole process:
// the engine's pass against the plain one, a code a look-up. Cut into 8 pieces, as the
// decoder cuts it for its 8 bands, the engine's on the pool and the plain one's one after
// the other on one thread; and in one piece, both on one thread. Both must find the same
// states.
void RepaintBench::registerSyncPassBenchmarks()
{
    const std::optional<Imaging::JpegSyncScan> scan
        = Imaging::jpegSyncScanOf(m_plain.picture.bytes, 8);
    if (!scan) {
        std::fprintf(stderr, "bench: the plain photo has no scan the sync pass takes\n");
        std::exit(1);
    }
    const std::vector<std::int64_t> wanted { 0, scan->entropy.mcus / 2, scan->entropy.mcus - 1 };
    const QByteArray& bytes = m_plain.picture.bytes;
    using Pass = std::optional<Imaging::JpegScanSync> (*)(const QByteArray&,
        const Imaging::JpegEntropyLayout&, int, const std::vector<std::int64_t>&);
    for (const auto& [label, pieces] : { std::pair { "sync-pass-4000x3000/", 8 },
             std::pair { "sync-pass-4000x3000-one-piece/", 1 } }) {
        const QString ours
            = describeJpegScanSync(Imaging::syncJpegScan(bytes, scan->entropy, pieces, wanted));
        if (ours == QLatin1String("none")
            || ours
                != describeJpegScanSync(
                    referenceSyncJpegScan(bytes, scan->entropy, pieces, wanted))) {
            std::fprintf(stderr, "bench: the sync passes disagree; not timing a wrong answer\n");
            std::exit(1);
        }
        for (const auto& [contender, pass] : { std::pair { "ours", Pass(Imaging::syncJpegScan) },
                 std::pair { "reference", Pass(referenceSyncJpegScan) } }) {
            benchmark::RegisterBenchmark((label + std::string(contender)).c_str(),
                [entropy = scan->entropy, pieces, wanted, &bytes, pass](benchmark::State& state) {
                    for (auto _ : state)
                        benchmark::DoNotOptimize(pass(bytes, entropy, pieces, wanted));
                })
                ->MeasureProcessCPUTime()
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
}

void RepaintBench::registerBenchmarks()
{
    registerSizes("repaint-", &m_plain);
    registerSizes("repaint-restart-", &m_restart);
    const QString folder = m_plain.folder.path();

    // A screen scaled by 2: the panel of 1920 x 1080 covers as many device pixels as the
    // unscaled 3840 x 2160 one, and should cost what that one costs.
    const QSize scaled(1920, 1080);
    checkSameSilhouette(scaled, 2);
    registerRepaints("repaint-2x-1920x1080", scaled, 2, folder, &m_plain.picture);

    // The live resize: one repaint at each of the 20 sizes, the time is per whole sweep.
    for (const QSize size : sweepSizes())
        checkSameSilhouette(size);
    benchmark::RegisterBenchmark("resize-sweep-20/ours", [this, folder](benchmark::State& state) {
        QDir::setCurrent(folder);
        timeWithKernelShare(state, [&] {
            for (const QSize size : sweepSizes())
                benchmark::DoNotOptimize(paintOurs(size));
        });
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("resize-sweep-20/qt-straightforward",
        [this, folder](benchmark::State& state) {
            QDir::setCurrent(folder);
            timeWithKernelShare(state, [&] {
                for (const QSize size : sweepSizes())
                    benchmark::DoNotOptimize(paintStraightforward(size));
            });
        })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("resize-sweep-20/floor", [this](benchmark::State& state) {
        timeWithKernelShare(state, [&] {
            for (const QSize size : sweepSizes())
                benchmark::DoNotOptimize(decodeFloor(m_plain.picture, size));
        });
    })->Unit(benchmark::kMillisecond);

    // The plain photo's decode alone at each panel's scale, in the CPU time of the whole
    // process: the decoder's choice (the sync bands, with its pass, on the pool) against
    // the sequential decode, whose CPU the bands may at most double.
    for (const QSize size : { QSize(202, 165), QSize(1920, 1080), QSize(3840, 2160) }) {
        const int eighths = Imaging::drawScaleEighths(m_plain.picture, size);
        for (const auto& [contender, threads] : { std::pair { "ours", Imaging::JpegThreads::Any },
                 std::pair { "sequential", Imaging::JpegThreads::One } }) {
            benchmark::RegisterBenchmark(
                ("decode-cpu-" + sizeLabel(size) + "/" + contender).c_str(),
                [this, eighths, threads](benchmark::State& state) {
                    for (auto _ : state) {
                        QImage decoded;
                        Imaging::decodeJpeg(m_plain.picture.bytes, eighths, &decoded, threads);
                        benchmark::DoNotOptimize(decoded.constBits());
                    }
                })
                ->MeasureProcessCPUTime()
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond);
        }
    }

    registerSyncPassBenchmarks();

    registerFillBenchmarks(1);
    registerFillBenchmarks(2);

    // Memory: the picture decoded for a 202 x 165 panel, against a full decode.
    benchmark::RegisterBenchmark("decode-peak-202x165/ours", [folder](benchmark::State& state) {
        QDir::setCurrent(folder);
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
    benchmark::RegisterBenchmark("decode-peak-202x165/full-decode",
        [folder](benchmark::State& state) {
            QDir::setCurrent(folder);
            long long peak = 0;
            for (auto _ : state)
                peak = peakMemoryOf(
                    [] { benchmark::DoNotOptimize(QImage(QStringLiteral("051946.jpg"))); });
            state.counters["peak_MiB"] = double(peak) / (1 << 20);
        })
        ->Iterations(1);
}

// The silhouette's fill alone: runs-100k's region centred on a 1920 x 1080 canvas, through
// FillRegion, against one fillRect per rectangle on the same painter, and against writing
// the same pixels straight into the canvas's memory (no painter: the floor). At `scale` 2
// the canvas has twice the device pixels a side, as on a scaled screen.
void RepaintBench::registerFillBenchmarks(int scale)
{
    const BenchInput input = makeBenchInput("runs-100k");
    const QImage bitmap = input.image().copy();
    Gdiplus::TGPBitmap wrapped(bitmap.width(), bitmap.height(), int(bitmap.bytesPerLine()),
        Gdiplus::PixelFormat32bppARGB, const_cast<uchar*>(bitmap.constBits()));
    auto region = std::make_shared<Gdiplus::TGPRegion>();
    TMyPanel::BitmapToRegion(&wrapped, input.key, region.get());
    const QSize size(1920, 1080);
    region->Translate(
        float(size.width() - bitmap.width()) / 2, float(size.height() - bitmap.height()) / 2);
    auto rects = std::make_shared<std::vector<QRect>>();
    std::vector<Gdiplus::TGPRect> scans(region->GetRegionScansCount());
    Gdiplus::INT count = Gdiplus::INT(scans.size());
    region->GetRegionScans(scans.data(), &count);
    for (const Gdiplus::TGPRect& r : scans)
        if (QRect(r.X, r.Y, r.Width, r.Height).intersects(QRect(QPoint(0, 0), size)))
            rects->push_back(
                QRect(r.X, r.Y, r.Width, r.Height).intersected(QRect(QPoint(0, 0), size)));
    auto canvas = std::make_shared<QImage>(size * scale, QImage::Format_RGB32);
    canvas->setDevicePixelRatio(scale);

    auto fillOurs = [region, canvas] {
        QPainter painter(canvas.get());
        Gdiplus::TGPGraphics graphics(&painter);
        const Gdiplus::TGPSolidBrush brush(0xFF008000);
        graphics.FillRegion(&brush, region.get());
    };
    auto fillRects = [rects, canvas] {
        QPainter painter(canvas.get());
        for (const QRect& rect : *rects)
            painter.fillRect(rect, QColor(0, 128, 0));
    };
    auto fillMemory = [rects, canvas, scale] {
        uchar* bits = canvas->bits();
        const qsizetype stride = canvas->bytesPerLine();
        for (const QRect& logical : *rects) {
            const QRect rect(logical.topLeft() * scale, logical.size() * scale);
            for (int y = rect.top(); y <= rect.bottom(); ++y)
                std::fill_n(reinterpret_cast<QRgb*>(bits + y * stride) + rect.left(), rect.width(),
                    qRgb(0, 128, 0));
        }
    };
    // All three must paint the same pixels, and some.
    std::vector<long long> painted;
    for (auto fill : { std::function<void()>(fillOurs), std::function<void()>(fillRects),
             std::function<void()>(fillMemory) }) {
        canvas->fill(Qt::white);
        fill();
        painted.push_back(greenPixels(*canvas));
        if (painted.back() != painted.front() || painted.back() == 0) {
            std::fprintf(stderr,
                "bench: the fills at 1920x1080, scale %d, differ (%lld and %lld green pixels)\n",
                scale, painted.front(), painted.back());
            std::exit(1);
        }
    }
    const std::string label = scale == 1 ? "fill-1080p-100k" : "fill-2x-1080p-100k";
    std::fprintf(stderr, "%s: %zu rectangles\n", label.c_str(), rects->size());
    benchmark::RegisterBenchmark((label + "/ours").c_str(), [fillOurs](benchmark::State& state) {
        for (auto _ : state)
            fillOurs();
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((label + "/qt-fillrect").c_str(),
        [fillRects](benchmark::State& state) {
            for (auto _ : state)
                fillRects();
        })
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((label + "/floor").c_str(), [fillMemory](benchmark::State& state) {
        for (auto _ : state)
            fillMemory();
    })->Unit(benchmark::kMillisecond);
}

// Not part of `make bench` (`image-region-bench --scale-table`): for each panel size and
// each scale N/8 that covers it, the picture's decode at N/8 plus our shrink to the panel,
// from which drawScaleEighths was chosen.
void RepaintBench::registerScaleTable()
{
    Imaging::EncodedImage& picture = m_plain.picture;
    if (Imaging::readImageFile(QStringLiteral("051946.jpg"), &picture) != Imaging::Ok)
        std::exit(1);
    for (const QSize size : { QSize(202, 165), QSize(640, 480), QSize(1280, 720), QSize(1920, 1080),
             QSize(2560, 1440), QSize(3840, 2160) }) {
        for (int eighths = 1; eighths <= 8; ++eighths) {
            const QSize reduced = Imaging::scaledSize(picture, eighths);
            if (reduced.width() < size.width() || reduced.height() < size.height())
                continue;
            benchmark::RegisterBenchmark(
                ("scale-" + sizeLabel(size) + "/" + std::to_string(eighths) + "-eighths").c_str(),
                [&picture, size, eighths](benchmark::State& state) {
                    for (auto _ : state) {
                        QImage decoded;
                        Imaging::decodeImage(picture, eighths, &decoded);
                        benchmark::DoNotOptimize(Imaging::shrinkImage(decoded, size));
                    }
                })
                ->Unit(benchmark::kMillisecond);
        }
    }
}
