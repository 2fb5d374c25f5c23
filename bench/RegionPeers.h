// SPDX-License-Identifier: MIT
#pragma once

#include "BenchInputs.h"
#include "KeyRule.h"

#include <QRegion>
#include <utility>
#include <vector>

// The same silhouette built the ways a program would otherwise build it. Each returns
// its result as per-row spans [x1, x2), so that the set-up can check they all agree.
using RowSpans = std::vector<std::vector<std::pair<int, int>>>;

// Ours: BitmapToRegion over a bitmap wrapping the block.
std::size_t buildOurs(BenchInput& input, RowSpans* spans = nullptr);
// Ours under a key rule, the key being the input's.
std::size_t buildOursByRule(BenchInput& input, const KeyRule& rule, RowSpans* spans = nullptr);
// What a Qt user writes: a mask from the key colour, a bitmap, a region from the bitmap.
std::size_t buildQtMask(BenchInput& input, RowSpans* spans = nullptr);
// The same scan as ours, one QRegion union per run.
std::size_t buildQRegionPerRun(BenchInput& input, RowSpans* spans = nullptr);
// What cairo and GTK use: an a1 mask, then pixman_region32_init_from_image.
std::size_t buildPixman(BenchInput& input, RowSpans* spans = nullptr);
// One read pass that only counts the key pixels: no region builder can beat it.
std::size_t countKeyPixels(const BenchInput& input);

// The silhouette straight from the pixels, for checking the peers.
RowSpans referenceSpans(const BenchInput& input);
