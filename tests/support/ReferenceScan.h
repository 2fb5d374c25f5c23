// SPDX-License-Identifier: MIT
#pragma once

#include "gdiplus/TGPImage.h"
#include "gdiplus/TGPRegion.h"

#include <cstdint>

// The silhouette straight from the pixels, one pixel at a time: the plain form that the
// program's wide scan, the benchmarks' peers and the fuzzer are checked against. Pixels
// are 32-bit, blue, green, red, alpha in memory; a pixel belongs to the shape when its red,
// green and blue differ from the key's. `run(x, y, width)` is called for every run of
// shape pixels, left to right and top to bottom; a run never carries over to the next row.
//
// A rule other than the exact key is written out in its own plain terms: the key colour
// the rule's source gave, and the tests it makes, one pixel at a time.
struct ReferenceRule
{
    std::uint32_t key = 0; // ARGB; its alpha is not read
    bool byColor = true; // whether the colour comparison takes part
    int tolerance = 0; // background: |red - key red| <= tolerance, and so for green, blue
    int alphaBelow = 0; // background: alpha < alphaBelow (0: never by alpha)
    bool invert = false; // background and shape swap
};

// Whether the pixel whose bytes are at `p` (blue, green, red, alpha) is background.
inline bool isReferenceBackground(const std::uint8_t* p, const ReferenceRule& rule)
{
    auto near = [&](int channel, int shift) {
        const int difference = int(p[channel]) - int((rule.key >> shift) & 0xFF);
        return difference <= rule.tolerance && -difference <= rule.tolerance;
    };
    const bool byColor = rule.byColor && near(2, 16) && near(1, 8) && near(0, 0);
    const bool byAlpha = int(p[3]) < rule.alphaBelow;
    return (byColor || byAlpha) != rule.invert;
}

// The walk both forms below share: `isKey(p)` says whether the pixel whose bytes are at
// `p` is background.
template <typename IsKey, typename Run>
void forEachReferenceRunWhere(
    const std::uint8_t* scan0, int stride, int width, int height, IsKey&& isKey, Run&& run)
{
    const std::uint8_t* rowStart = scan0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* p = rowStart;
        int start = -1;
        for (int x = 0; x < width; ++x, p += 4) {
            const bool key = isKey(p);
            if (start < 0 && !key) {
                start = x;
            } else if (start >= 0 && key) {
                run(start, y, x - start);
                start = -1;
            }
        }
        if (start >= 0)
            run(start, y, width - start);
        rowStart += stride;
    }
}

template <typename Run>
void forEachReferenceRun(const std::uint8_t* scan0, int stride, int width, int height,
    const ReferenceRule& rule, Run&& run)
{
    forEachReferenceRunWhere(
        scan0, stride, width, height,
        [&rule](const std::uint8_t* p) { return isReferenceBackground(p, rule); }, run);
}

// The exact key: red, green and blue equal to the key's, alpha ignored.
template <typename Run>
void forEachReferenceRun(
    const std::uint8_t* scan0, int stride, int width, int height, std::uint32_t key, Run&& run)
{
    const std::uint8_t keyRed = (key >> 16) & 0xFF;
    const std::uint8_t keyGreen = (key >> 8) & 0xFF;
    const std::uint8_t keyBlue = key & 0xFF;
    forEachReferenceRunWhere(
        scan0, stride, width, height,
        [&](const std::uint8_t* p) {
            return p[2] == keyRed && p[1] == keyGreen && p[0] == keyBlue;
        },
        run);
}

// The same as a region, as the program's BitmapToRegion builds it: the region is emptied,
// then one rectangle per run is united into it. False, with the region empty, when the
// bitmap's pixels cannot be read.
bool referenceBitmapToRegion(
    Gdiplus::TGPBitmap* bitmap, Gdiplus::ARGB key, Gdiplus::TGPRegion* region);
bool referenceBitmapToRegion(
    Gdiplus::TGPBitmap* bitmap, const ReferenceRule& rule, Gdiplus::TGPRegion* region);
