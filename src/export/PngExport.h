// SPDX-License-Identifier: MIT
#pragma once

#include "export/ExportFile.h"
#include "export/ExportSource.h"

// Writes the silhouette as a PNG of the bitmap's size, 8-bit RGBA, not interlaced, with
// libpng: shape pixels opaque #008000, every other pixel (0, 0, 0, 0). The rows are
// encoded one at a time as they are made, with the fastest deflate level, which on these
// two-colour rows still gives files close to the default level's. An encoder failure
// fails `out` with libpng's reason.
void writePng(const ExportSource& source, ExportFile* out);
