// SPDX-License-Identifier: MIT
#pragma once

#include "export/ExportFile.h"
#include "export/ExportSource.h"

// Writes the silhouette as an SVG 1.1 document of the bitmap's size (width, height and
// viewBox "0 0 w h", one user unit a pixel) holding one path: a closed subpath
// "Mx yhWvHh-Wz" for each of the region's banded rectangles, filled #008000 with
// crispEdges, so that a renderer at 1:1 fills exactly the shape's pixels. An empty
// region gives the document with no path.
void writeSvg(const ExportSource& source, ExportFile* out);
