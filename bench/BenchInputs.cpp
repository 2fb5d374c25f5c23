// SPDX-License-Identifier: MIT
#include "BenchInputs.h"

#include <QRandomGenerator>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Builds pixel blocks for the benchmarks, picked by name. makeBenchInput gets a block flooded with
// the key colour from blank, then writes ink over the pixels of the silhouette; an unknown name
// ends the process with status 2. The one random picture uses a constant seed, so a name gives the
// same pixels on every run.
constexpr std::uint32_t kKey = 0xFFFF00FF;
constexpr std::uint32_t kInk = 0xFF203040;

BenchInput blank(const QString& name, int width, int height)
{
    BenchInput input;
    input.name = name;
    input.width = width;
    input.height = height;
    input.pixels.assign(std::size_t(width) * height, kKey);
    input.key = kKey;
    return input;
}

bool insideDisc(int x, int y, double cx, double cy, double r)
{
    // Measures from the pixel's centre, hence the 0.5; a centre exactly on the circle counts as
    // outside.
    const double dx = x + 0.5 - cx;
    const double dy = y + 0.5 - cy;
    return dx * dx + dy * dy < r * r;
}

} // namespace

QImage BenchInput::image() const
{
    // QImage borrows this memory, so the image is valid only while `pixels` keeps its buffer. The
    // const pointer makes a write through the image detach into a copy first.
    return QImage(reinterpret_cast<const uchar*>(pixels.data()), width, height, stride(),
        QImage::Format_ARGB32);
}

BenchInput makeBenchInput(const QString& name)
{
    if (name == QLatin1String("runs-100k")) {
        // A large blob with round holes, its inside peppered with key pixels, and some
        // stray ink outside: about 100 runs per row.
        BenchInput input = blank(name, 1600, 1000);
        QRandomGenerator random(100000);
        for (int y = 0; y < input.height; ++y) {
            for (int x = 0; x < input.width; ++x) {
                const bool blob = insideDisc(x, y, 800, 500, 520)
                    && !insideDisc(x, y, 600, 400, 120) && !insideDisc(x, y, 1000, 620, 90);
                const bool speck = random.bounded(1000) < (blob ? 130 : 16);
                if (blob != speck)
                    input.pixels[std::size_t(y) * input.width + x]
                        = kInk | (random.bounded(256) & 0x0F);
            }
        }
        return input;
    }
    if (name == QLatin1String("alternating-4096")) {
        // Every other pixel ink, the rows out of step: 2048 runs a row, 8,388,608 in all,
        // and no two rows alike, so a band a row.
        BenchInput input = blank(name, 4096, 4096);
        for (int y = 0; y < input.height; ++y)
            for (int x = 1 - y % 2; x < input.width; x += 2)
                input.pixels[std::size_t(y) * input.width + x] = kInk;
        return input;
    }
    if (name == QLatin1String("runs-100k-near") || name == QLatin1String("runs-100k-clear")) {
        // runs-100k's shape with its key pixels changed as a JPEG or an anti-aliased edge
        // leaves them (each channel up to 3 off the key), or as a transparent PNG keeps
        // them (alpha 0 over colours of any kind): the same runs under the rule for each.
        BenchInput input = makeBenchInput("runs-100k");
        input.name = name;
        const bool near = name.endsWith(QLatin1String("near"));
        QRandomGenerator random(3);
        for (std::uint32_t& pixel : input.pixels) {
            if (pixel != kKey)
                continue;
            if (near) {
                const auto off = [&](int shift) {
                    const int channel = int((kKey >> shift) & 0xFF) + int(random.bounded(7)) - 3;
                    return std::uint32_t(std::clamp(channel, 0, 255)) << shift;
                };
                pixel = 0xFF000000 | off(16) | off(8) | off(0);
            } else {
                pixel = random.generate() & 0x00FFFFFF;
            }
        }
        return input;
    }
    if (name == QLatin1String("solid-1080p")) {
        BenchInput input = blank(name, 1920, 1080);
        std::fill(input.pixels.begin(), input.pixels.end(), kInk);
        return input;
    }
    if (name == QLatin1String("speckle-1080p")) {
        BenchInput input = blank(name, 1920, 1080);
        for (int y = 0; y < input.height; ++y)
            for (int x = (y % 2) * 2; x < input.width; x += 4)
                input.pixels[std::size_t(y) * input.width + x]
                    = input.pixels[std::size_t(y) * input.width + x + 1] = kInk;
        return input;
    }
    if (name == QLatin1String("disc-8k")) {
        BenchInput input = blank(name, 8192, 8192);
        for (int y = 0; y < input.height; ++y)
            for (int x = 0; x < input.width; ++x)
                if (insideDisc(x, y, 4096, 4096, 3600))
                    input.pixels[std::size_t(y) * input.width + x] = kInk;
        return input;
    }
    std::fprintf(stderr, "bench: no input called %s\n", qPrintable(name));
    std::exit(2);
}
