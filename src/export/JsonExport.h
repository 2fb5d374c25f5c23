// SPDX-License-Identifier: MIT
#pragma once

#include "export/ExportFile.h"
#include "export/ExportSource.h"

// Writes the silhouette as one JSON object (RFC 8259):
//   {"width": w, "height": h, "key": "#rrggbb", "runs": N, "bands": B,
//    "rectangles": [[x, y, w, h], ...]}
// The rectangles are the region's banded ones, top to bottom and left to right within a
// band, one a line; `runs` counts the horizontal runs the scan found, one per run per row
// (a band of r rows and s spans holds r * s), and `bands` the bands. The key is the
// colour the key rule took, alpha left out. An empty region has 0 runs, 0 bands and [].
void writeJson(const ExportSource& source, ExportFile* out);
