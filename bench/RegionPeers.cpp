// SPDX-License-Identifier: MIT
#include "RegionPeers.h"

#include "ReferenceScan.h"
#include "Silhouette.h"
#include "Unit1.h"
#include "gdiplus/TGPImage.h"
#include "gdiplus/TGPRegion.h"

#include <QBitmap>
#include <algorithm>
#include <pixman.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace Gdiplus;

namespace {

// Builds one silhouette through several region libraries and reduces each result to sorted per-row
// spans, so that differently cut regions can be compared. Each builder returns its own rectangle
// count; when the caller passes spans, its rectangles also go through addRect and normalise.
// referenceSpans gives the answer to compare with, and countKeyPixels is a bare read pass over the
// same pixels. This mask drops alpha, so the pixman peer and the key count match the key on colour
// alone.
constexpr std::uint32_t kRgb = 0x00FFFFFF;

// Adds the half-open span [x, x + width) to each row covered: a 4 by 2 rectangle at (3, 5) puts
// [3, 7) in rows 5 and 6. The rows must already exist, so callers first assign one per pixel row.
void addRect(RowSpans* spans, int x, int y, int width, int height)
{
    for (int row = y; row < y + height; ++row)
        (*spans)[row].emplace_back(x, x + width);
}

// Libraries may cut the same shape into different rectangles. Sorting and joining gives one form
// for all: [4, 6), [0, 2), [2, 4) becomes [0, 6).
void normalise(RowSpans* spans)
{
    for (auto& row : *spans) {
        std::sort(row.begin(), row.end());
        std::vector<std::pair<int, int>> merged;
        for (const auto& span : row) {
            // Touching spans join as well as overlapping ones, because the ends are exclusive. The
            // max keeps a long span from being cut by a shorter one inside it: [0, 9) then [2, 4)
            // stays [0, 9).
            if (!merged.empty() && span.first <= merged.back().second)
                merged.back().second = std::max(merged.back().second, span.second);
            else
                merged.push_back(span);
        }
        row.swap(merged);
    }
}

template <typename Emit> void plainRuns(const BenchInput& input, Emit onRun)
{
    forEachReferenceRun(reinterpret_cast<const std::uint8_t*>(input.pixels.data()), input.width * 4,
        input.width, input.height, input.key, onRun);
}

std::size_t fromQRegion(const QRegion& region, RowSpans* spans, int height)
{
    if (spans) {
        spans->assign(height, {});
        for (const QRect& rect : region)
            addRect(spans, rect.x(), rect.y(), rect.width(), rect.height());
        normalise(spans);
    }
    // The region's own rectangles, counted before any joining, so peers with equal spans can still
    // return different counts.
    return std::size_t(region.rectCount());
}

} // namespace

namespace {

std::size_t regionSpans(const TGPRegion& region, int height, RowSpans* spans)
{
    const std::size_t count = region.GetRegionScansCount();
    if (spans) {
        std::vector<TGPRect> rects(count);
        // Passed by pointer with the array's capacity, so it has to match the size the vector was
        // given.
        INT n = INT(count);
        region.GetRegionScans(rects.data(), &n);
        spans->assign(height, {});
        for (const TGPRect& rect : rects)
            addRect(spans, rect.X, rect.Y, rect.Width, rect.Height);
        normalise(spans);
    }
    return count;
}

} // namespace

// Takes the rule through regionFromBitmap, where buildOurs goes through the panel's BitmapToRegion
// with the key alone.
std::size_t buildOursByRule(BenchInput& input, const KeyRule& rule, RowSpans* spans)
{
    TGPBitmap bitmap(
        input.width, input.height, input.stride(), PixelFormat32bppARGB, input.scan0());
    TGPRegion region;
    regionFromBitmap(&bitmap, input.key, rule, &region);
    return regionSpans(region, input.height, spans);
}

std::size_t buildOurs(BenchInput& input, RowSpans* spans)
{
    TGPBitmap bitmap(
        input.width, input.height, input.stride(), PixelFormat32bppARGB, input.scan0());
    TGPRegion region;
    TMyPanel::BitmapToRegion(&bitmap, input.key, &region);
    const std::size_t count = region.GetRegionScansCount();
    if (spans) {
        std::vector<TGPRect> rects(count);
        INT n = INT(count);
        region.GetRegionScans(rects.data(), &n);
        spans->assign(input.height, {});
        for (const TGPRect& rect : rects)
            addRect(spans, rect.X, rect.Y, rect.Width, rect.Height);
        normalise(spans);
    }
    return count;
}

std::size_t buildQtMask(BenchInput& input, RowSpans* spans)
{
    // With MaskInColor the key colour becomes the bitmap's clear bits, so the region holds
    // the silhouette; MaskOutColor would give its complement.
    const QImage rgb = input.image().convertToFormat(QImage::Format_RGB32);
    // The RGB32 pixels are opaque and the mask compares whole 32-bit values, so the key needs full
    // alpha to match them.
    const QImage mask = rgb.createMaskFromColor(input.key | 0xFF000000, Qt::MaskInColor);
    const QRegion region(QBitmap::fromImage(mask));
    return fromQRegion(region, spans, input.height);
}

std::size_t buildQRegionPerRun(BenchInput& input, RowSpans* spans)
{
    QRegion region;
    // One union per run, each a rectangle one pixel high: about 100,000 unions for runs-100k.
    plainRuns(input, [&](int x, int y, int width) { region += QRect(x, y, width, 1); });
    return fromQRegion(region, spans, input.height);
}

std::size_t buildPixman(BenchInput& input, RowSpans* spans)
{
    // Rounds up to whole 32-bit words, as pixman needs for its rows: 1600 pixels take 50 words and
    // 33 take 2.
    const int words = (input.width + 31) / 32;
    std::vector<std::uint32_t> bits(std::size_t(words) * input.height, 0);
    const std::uint32_t key = input.key & kRgb;
    for (int y = 0; y < input.height; ++y) {
        const std::uint32_t* row = input.pixels.data() + std::size_t(y) * input.width;
        std::uint32_t* out = bits.data() + std::size_t(y) * words;
        // Sets a bit for each pixel that is not the key, lowest bit first, so pixel 33 is bit 1 of
        // the second word. Key pixels stay at the zero the vector was filled with.
        for (int x = 0; x < input.width; ++x)
            if ((row[x] & kRgb) != key)
                out[x / 32] |= 1u << (x % 32);
    }
    // The image uses these words in place, so the vector must outlive it. The stride is in bytes,
    // hence the 4.
    pixman_image_t* image
        = pixman_image_create_bits(PIXMAN_a1, input.width, input.height, bits.data(), words * 4);
    pixman_region32_t region;
    pixman_region32_init_from_image(&region, image);
    int count = 0;
    // The boxes belong to the region, so they are read before pixman_region32_fini. Their x2 and
    // y2 are exclusive, which makes the differences plain widths and heights.
    const pixman_box32_t* boxes = pixman_region32_rectangles(&region, &count);
    if (spans) {
        spans->assign(input.height, {});
        for (int i = 0; i < count; ++i)
            addRect(spans, boxes[i].x1, boxes[i].y1, boxes[i].x2 - boxes[i].x1,
                boxes[i].y2 - boxes[i].y1);
        normalise(spans);
    }
    pixman_region32_fini(&region);
    pixman_image_unref(image);
    return std::size_t(count);
}

std::size_t countKeyPixels(const BenchInput& input)
{
    const std::uint32_t key = input.key & kRgb;
    const std::uint32_t* p = input.pixels.data();
    const std::size_t n = input.pixels.size();
    std::size_t i = 0;
    std::size_t count = 0;
#if defined(__SSE2__)
    // Four independent sums in registers, so the loop is bound by its loads alone.
    const __m128i mask = _mm_set1_epi32(int(kRgb));
    const __m128i wanted = _mm_set1_epi32(int(key));
    auto keyLanes = [&](std::size_t at) {
        const __m128i v
            = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at)), mask);
        return _mm_cmpeq_epi32(v, wanted); // -1 in each lane that holds a key pixel
    };
    __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
    for (; i + 16 <= n; i += 16) {
        // A match is -1 in its lane, so subtracting it adds one to that lane's sum.
        a = _mm_sub_epi32(a, keyLanes(i));
        b = _mm_sub_epi32(b, keyLanes(i + 4));
        c = _mm_sub_epi32(c, keyLanes(i + 8));
        d = _mm_sub_epi32(d, keyLanes(i + 12));
    }
    alignas(16) std::uint32_t lanes[4];
    _mm_store_si128(
        reinterpret_cast<__m128i*>(lanes), _mm_add_epi32(_mm_add_epi32(a, b), _mm_add_epi32(c, d)));
    // Each lane sees a quarter of the pixels, at most 16,777,216 for disc-8k, far below the 32-bit
    // limit. The cast widens the final sum.
    count = std::size_t(lanes[0]) + lanes[1] + lanes[2] + lanes[3];
#endif
    // Counts the fewer than 16 pixels left over, or all of them when built without SSE2.
    for (; i < n; ++i)
        count += (p[i] & kRgb) == key;
    return count;
}

// These spans skip normalise, so comparing them with a peer's relies on the scan giving each row's
// runs left to right with gaps between.
RowSpans referenceSpans(const BenchInput& input)
{
    RowSpans spans(input.height);
    plainRuns(input, [&](int x, int y, int width) { spans[y].emplace_back(x, x + width); });
    return spans;
}
