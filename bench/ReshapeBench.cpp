// SPDX-License-Identifier: MIT
#include "ReshapeBench.h"

#include "BenchInputs.h"
#include "PictureFiles.h"
#include "ShapedWindow.h"
#include "Silhouette.h"

#include <QGuiApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// Waits until the X server has handled every request sent so far.
void roundTrip()
{
#if QT_CONFIG(xcb)
    // nativeInterface gives null when the platform plugin is not X11, and then nothing is sent or
    // waited for.
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // The server handles one connection's requests in order, so the reply to this small query
    // arrives only after the earlier ones are done. The reply is allocated with malloc and is ours
    // to free.
    if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr)
        std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
#endif
}

} // namespace

void registerReshapeBenchmarks()
{
    // Static, because the benchmarks run after this function returns and still read the bitmap
    // from the folder.
    static QTemporaryDir folder;
    static const BenchInput input = makeBenchInput(QStringLiteral("runs-100k"));
    if (!input.image().save(folder.filePath(kBitmapName), "BMP")) {
        std::fprintf(stderr, "bench: cannot write the reshape's bitmap\n");
        std::exit(1);
    }
    ProgramOptions options;
    options.folder = folder.path();
    // Static for the same reason: the reshape lambda uses the window without capturing it.
    static std::unique_ptr<ShapedWindow> window;
    window = std::make_unique<ShapedWindow>(options);
    if (!window->Silhouette()) {
        std::fprintf(stderr, "bench: the reshape's bitmap gives no silhouette\n");
        std::exit(1);
    }
    std::fprintf(stderr, "runs-100k reshape on %s: %u region rectangles, %lld sent\n",
        qPrintable(QGuiApplication::platformName()), window->Silhouette()->GetRegionScansCount(),
        static_cast<long long>(window->ShapeRectangles()));

    // The options are captured by value, since the local is gone by the time this runs.
    benchmark::RegisterBenchmark("runs-100k/silhouette", [options](benchmark::State& state) {
        const std::wstring path = picturePath(options.folder, kBitmapName);
        for (auto _ : state)
            benchmark::DoNotOptimize(buildSilhouette(path).region.get());
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("runs-100k/reshape", [](benchmark::State& state) {
        for (auto _ : state) {
            window->Reshape();
            // Inside the timed loop: without it an iteration could end with its requests still
            // queued.
            roundTrip();
        }
        state.counters["rects"] = double(window->ShapeRectangles());
    })->Unit(benchmark::kMillisecond);
}
