// SPDX-License-Identifier: MIT
#pragma once

#include "export/ExportFile.h"
#include "export/ExportSource.h"

// Writes the silhouette as a binary netpbm bitmap: "P4\n", the width and height in
// decimal, one newline, then the rows top to bottom, each in (w + 7) / 8 bytes with the
// leftmost pixel in a byte's most significant bit and the padding bits 0. A 1 (black) is
// a shape pixel, a 0 (white) the background.
void writePbm(const ExportSource& source, ExportFile* out);
