// SPDX-License-Identifier: MIT
#pragma once

#include "gdiplus/GdiplusTypes.h"

#include <QImage>
#include <QString>
#include <cstdint>
#include <vector>

// A 32-bit ARGB pixel block and the key colour its silhouette is cut with.
struct BenchInput
{
    QString name;
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels; // rows top-down, no padding
    Gdiplus::ARGB key = 0;

    int stride() const { return width * 4; }
    Gdiplus::BYTE* scan0() { return reinterpret_cast<Gdiplus::BYTE*>(pixels.data()); }
    // The pixels as a QImage that shares this block.
    QImage image() const;
};

// runs-100k, solid-1080p, speckle-1080p and disc-8k, all from fixed seeds;
// alternating-4096; and runs-100k-near and runs-100k-clear, runs-100k's shape with key
// pixels near the key in colour or fully transparent, for the key rules.
BenchInput makeBenchInput(const QString& name);
