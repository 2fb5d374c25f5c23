// SPDX-License-Identifier: MIT
#include "ExportBench.h"

#include "BenchInputs.h"
#include "MaskReaders.h"
#include "ReferenceScan.h"
#include "Silhouette.h"
#include "export/SilhouetteExport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace Gdiplus;

namespace {

// Times the silhouette export in each format against a floor that only writes the finished bytes,
// and sets the SVG beside potrace's. Registration first exports each input once untimed, reads the
// file back for the floor to reuse, checks the PBM against the reference scan, and only then
// registers the two rows. The registered lambdas run later, when the benchmark library calls them,
// so what they refer to must outlive registration. comparePotrace goes through the same exportOnce
// but keeps its own clock.
QString outputFolder()
{
    // Static, so every call gives the same folder, and it lasts until the process exits, after the
    // registered benchmarks have written to it.
    static QTemporaryDir dir(
        QDir("/dev/shm").exists() ? "/dev/shm/image-region-bench-XXXXXX" : QString());
    return dir.path();
}

// The bitmap wraps the input's own pixels, which is why the input is not const. Both exportOnce
// and floorOnce build through here, so their rows differ only in what follows the build.
std::unique_ptr<TGPRegion> buildRegion(BenchInput& input)
{
    TGPBitmap bitmap(
        input.width, input.height, input.stride(), PixelFormat32bppARGB, input.scan0());
    auto region = std::make_unique<TGPRegion>();
    regionFromBitmap(&bitmap, input.key, region.get());
    return region;
}

// The export as --export runs it once the bitmap is decoded.
void exportOnce(BenchInput& input, ExportFormat format, const QByteArray& path)
{
    const std::unique_ptr<TGPRegion> region = buildRegion(input);
    ExportFile out;
    out.open(path);
    const ExportSource source { region.get(), QSize(input.width, input.height), input.key };
    writeSilhouette(source, format, path, &out);
    // A failed export ends the whole bench with code 1, so no time is reported for a file that was
    // not written.
    if (!out.commit()) {
        std::fprintf(stderr, "bench: %s\n", out.failure().constData());
        std::exit(1);
    }
}

// Repeats exportOnce with writeSilhouette swapped for one write of ready bytes. The gap between
// the two rows is therefore the cost of turning the region into the format.
void floorOnce(BenchInput& input, const QByteArray& bytes, const QByteArray& path)
{
    const std::unique_ptr<TGPRegion> region = buildRegion(input);
    // Nothing else here reads the region, so its count is handed over to keep the compiler from
    // dropping the work.
    benchmark::DoNotOptimize(region->GetRegionScansCount());
    ExportFile out;
    out.open(path);
    out.write(std::string_view(bytes.constData(), std::size_t(bytes.size())));
    out.commit();
}

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The PBM the reference scan gives for the input: what the export's must equal.
QStringList referenceMask(const BenchInput& input)
{
    QStringList mask;
    for (int y = 0; y < input.height; ++y)
        mask << QString(input.width, u'.');
    // Each run overwrites as many dots as it is wide, so a row keeps its length and later x
    // positions stay right: in a row of 6, a run at x 1 of width 3 gives .###.. as text.
    forEachReferenceRun(reinterpret_cast<const std::uint8_t*>(input.pixels.data()), input.stride(),
        input.width, input.height, input.key,
        [&](int x, int y, int width) { mask[y].replace(x, width, QString(width, u'#')); });
    return mask;
}

} // namespace

void registerExportBenchmarks()
{
    // The lambdas below hold references to these entries. The map is static so that they survive
    // the return, and a std::map does not move its entries when the second input is added.
    static std::map<QString, BenchInput> inputs;
    for (const char* name : { "runs-100k", "alternating-4096" }) {
        BenchInput& input = inputs[QString::fromLatin1(name)] = makeBenchInput(name);
        const std::string label = std::string("export-") + name;
        for (const ExportFormatEntry& entry : kExportFormats) {
            const QByteArray path
                = QFile::encodeName(outputFolder()) + '/' + name + '.' + entry.name;
            // This untimed run makes the file whose bytes the floor row writes back, so it has to
            // come before readAll.
            exportOnce(input, entry.format, path);
            const QByteArray bytes = readAll(QString::fromLocal8Bit(path));
            if (entry.format == ExportFormat::Pbm) {
                QString error;
                if (pbmMask(bytes, &error) != referenceMask(input)) {
                    std::fprintf(
                        stderr, "bench: the PBM export of %s is wrong; not timing it\n", name);
                    std::exit(1);
                }
            }
            std::fprintf(stderr, "%s: %lld bytes\n", path.constData(), (long long)bytes.size());
            benchmark::RegisterBenchmark((label + '/' + entry.name).c_str(),
                [&input, format = entry.format, path](benchmark::State& state) {
                    for (auto _ : state)
                        exportOnce(input, format, path);
                })
                ->Unit(benchmark::kMillisecond);
            // The bytes are captured by value, since the local array is gone by the time the row
            // runs; QByteArray shares its data, so the capture is cheap.
            benchmark::RegisterBenchmark((label + "/floor-" + entry.name).c_str(),
                [&input, bytes, path](benchmark::State& state) {
                    for (auto _ : state)
                        floorOnce(input, bytes, path);
                })
                ->Unit(benchmark::kMillisecond);
        }
    }
}

// Returns 1 when potrace or rsvg-convert fails and 0 once the table is printed, however many
// pixels differ.
int comparePotrace()
{
    BenchInput input = makeBenchInput("runs-100k");
    const QString folder = outputFolder();
    const QByteArray pbm = QFile::encodeName(folder + "/runs-100k.pbm");
    const QByteArray ours = QFile::encodeName(folder + "/runs-100k.svg");
    const QByteArray theirs = QFile::encodeName(folder + "/runs-100k-potrace.svg");
    exportOnce(input, ExportFormat::Pbm, pbm);
    QElapsedTimer timer;
    // Started after the PBM is written, as that file is potrace's input and belongs to neither
    // time. Ours covers the region build and the file; potrace's covers starting its process too.
    timer.start();
    exportOnce(input, ExportFormat::Svg, ours);
    const qint64 oursNs = timer.nsecsElapsed();
    timer.restart();
    // potrace's own defaults, its SVG back end, at the bitmap's size: one point a pixel.
    const int traced = QProcess::execute("potrace", { "--svg", "--unit=1", "-o", theirs, pbm });
    const qint64 theirsNs = timer.nsecsElapsed();
    if (traced != 0) {
        std::fprintf(
            stderr, "bench: potrace did not run (%d); scripts/install-deps installs it\n", traced);
        return 1;
    }
    // Taken from the pixels rather than from the PBM, so both SVGs are judged against the input
    // itself.
    const QStringList truth = referenceMask(input);
    std::printf("%-10s %10s %12s %16s\n", "svg", "ms", "bytes", "pixels differ");
    for (const auto& [who, svg, ns] :
        { std::tuple { "ours", ours, oursNs }, std::tuple { "potrace", theirs, theirsNs } }) {
        const QString png = QString::fromLocal8Bit(svg) + ".png";
        // Forcing the input's size makes pixel (x, y) of the render line up with truth[y][x].
        if (QProcess::execute("rsvg-convert",
                { "--width=" + QString::number(input.width),
                    "--height=" + QString::number(input.height), "--format=png", "-o", png,
                    QString::fromLocal8Bit(svg) })
            != 0) {
            std::fprintf(stderr, "bench: rsvg-convert cannot render %s\n", svg.constData());
            return 1;
        }
        // A pixel is the shape's when it is more than half covered, whatever its colour:
        // potrace fills black and anti-aliases its curves.
        const QImage image = QImage(png).convertToFormat(QImage::Format_ARGB32);
        // Counts errors both ways, ink outside the shape and gaps inside it. Alpha 128 counts as
        // covered and 127 does not.
        long long differ = 0;
        for (int y = 0; y < input.height; ++y)
            for (int x = 0; x < input.width; ++x)
                differ += (qAlpha(image.pixel(x, y)) >= 128) != (truth[y][x] == u'#');
        std::printf("%-10s %10.1f %12lld %16lld\n", who, double(ns) / 1e6,
            (long long)QFileInfo(QString::fromLocal8Bit(svg)).size(), differ);
    }
    return 0;
}
