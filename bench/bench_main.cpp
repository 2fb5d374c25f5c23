// SPDX-License-Identifier: MIT
// Speed of the silhouette build, side by side with what a program would otherwise use,
// and of one whole repaint. Every input is made and every answer checked before timing.

#include "BenchInputs.h"
#include "ExportBench.h"
#include "RegionPeers.h"
#include "RepaintBench.h"
#include "ReshapeBench.h"
#include "ShrinkPeers.h"
#include "gdiplus/GdiplusStartup.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace {

using Builder = std::size_t (*)(BenchInput&, RowSpans*);

// One way of building the silhouette. The name becomes the second half of the benchmark's name, as
// in "disc-8k/pixman".
struct Contender
{
    const char* name;
    Builder build;
};

const Contender kContenders[] = {
    { "ours", buildOurs },
    { "qt-mask", buildQtMask },
    { "qregion-per-run", buildQRegionPerRun },
    { "pixman", buildPixman },
};

// Adds up the runs of every row; an empty row adds nothing, so rows of 2, 0 and 3 runs give 5.
std::size_t countRuns(const RowSpans& spans)
{
    std::size_t n = 0;
    for (const auto& row : spans)
        n += row.size();
    return n;
}

// Fills the map with the inputs and registers benchmarks that hold references into it. A std::map
// never moves its elements, so later insertions leave those references valid, but the map has to
// outlive the run.
void registerRegionBenchmarks(std::map<QString, BenchInput>& inputs)
{
    for (const char* name : { "runs-100k", "solid-1080p", "speckle-1080p", "disc-8k" }) {
        BenchInput& input = inputs[QString::fromLatin1(name)]
            = makeBenchInput(QString::fromLatin1(name));
        const RowSpans truth = referenceSpans(input);
        std::fprintf(
            stderr, "%s: %dx%d, %zu runs\n", name, input.width, input.height, countRuns(truth));
        for (const Contender& contender : kContenders) {
            // Spans are collected only for this check; the timed call passes null instead, so
            // gathering them is not part of the measured time.
            RowSpans spans;
            contender.build(input, &spans);
            if (spans != truth) {
                std::fprintf(stderr,
                    "bench: %s gives a different silhouette for %s; not timing a wrong answer\n",
                    contender.name, name);
                std::exit(1);
            }
            benchmark::RegisterBenchmark((std::string(name) + "/" + contender.name).c_str(),
                [&input, build = contender.build](benchmark::State& state) {
                    for (auto _ : state)
                        benchmark::DoNotOptimize(build(input, nullptr));
                    // An item is a pixel, so the reported rate is pixels per second and can be
                    // compared between inputs of different sizes.
                    state.SetItemsProcessed(state.iterations() * input.pixels.size());
                })
                ->Unit(benchmark::kMillisecond);
        }
        benchmark::RegisterBenchmark((std::string(name) + "/floor").c_str(),
            [&input](benchmark::State& state) {
                for (auto _ : state)
                    benchmark::DoNotOptimize(countKeyPixels(input));
                state.SetItemsProcessed(state.iterations() * input.pixels.size());
            })
            ->Unit(benchmark::kMillisecond);
    }
}

// The key rules on runs-100k's shape, each on the input its rule is for, beside
// runs-100k/ours: the same silhouette, so the rows differ only in the comparisons.
void registerKeyRuleBenchmarks(std::map<QString, BenchInput>& inputs)
{
    // Needs registerRegionBenchmarks to have run first: at() throws when runs-100k is not in the
    // map yet.
    const RowSpans truth = referenceSpans(inputs.at(QStringLiteral("runs-100k")));
    KeyRule tolerance;
    tolerance.tolerance = 3;
    KeyRule alpha;
    alpha.byColor = false;
    alpha.alphaBelow = 1;
    // Each row pairs a rule with the input made for it; both must reproduce the runs-100k spans
    // exactly.
    const struct
    {
        const char* name;
        const char* input;
        KeyRule rule;
    } rows[] { { "runs-100k/ours-tolerance", "runs-100k-near", tolerance },
        { "runs-100k/ours-alpha", "runs-100k-clear", alpha } };
    for (const auto& row : rows) {
        BenchInput& input = inputs[QString::fromLatin1(row.input)]
            = makeBenchInput(QString::fromLatin1(row.input));
        RowSpans spans;
        buildOursByRule(input, row.rule, &spans);
        if (spans != truth) {
            std::fprintf(
                stderr, "bench: %s gives a different silhouette; not timing it\n", row.name);
            std::exit(1);
        }
        // The rule is copied into the lambda because the rows array is local, while the input
        // stays in the caller's map.
        benchmark::RegisterBenchmark(row.name, [&input, rule = row.rule](benchmark::State& state) {
            for (auto _ : state)
                benchmark::DoNotOptimize(buildOursByRule(input, rule));
            state.SetItemsProcessed(state.iterations() * input.pixels.size());
        })->Unit(benchmark::kMillisecond);
    }
}

} // namespace

int main(int argc, char* argv[])
{
    // Has to come before QApplication, which picks its platform plugin when constructed. A value
    // already set, such as xcb for the reshape on X11, is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Gdiplus::ULONG_PTR token = 0;
    const Gdiplus::GdiplusStartupInput startup;
    Gdiplus::GdiplusStartup(&token, &startup, nullptr);

    // --scale-table: only the decode-and-shrink cost of every scale at every panel size.
    bool scaleTable = false;
    // The flag is taken out of argv before the benchmark library parses it. With { bench,
    // --scale-table, --benchmark_list_tests } the last argument moves to index 1 and argc drops
    // from 3 to 2. Only the first occurrence is removed.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--scale-table") {
            scaleTable = true;
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    // Runs the comparison in place of the benchmarks, even beside --scale-table, and its result
    // becomes the exit code.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "--potrace")
            return comparePotrace();
    benchmark::Initialize(&argc, argv);
    // Declared here, not inside the registering functions, so that the inputs and the repaint's
    // temporary folders last until RunSpecifiedBenchmarks has returned.
    std::map<QString, BenchInput> inputs;
    RepaintBench repaint;
    if (scaleTable) {
        repaint.registerScaleTable();
    } else {
        // The order of these two matters: the key rules are checked against the input the first
        // one puts in the map.
        registerRegionBenchmarks(inputs);
        registerKeyRuleBenchmarks(inputs);
        repaint.registerBenchmarks();
        registerShrinkBenchmarks();
        registerExportBenchmarks();
        registerReshapeBenchmarks();
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    Gdiplus::GdiplusShutdown(token);
    return 0;
}
