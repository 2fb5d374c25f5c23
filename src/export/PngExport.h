// SPDX-License-Identifier: MIT
#pragma once

#include "export/ExportFile.h"
#include "export/ExportParts.h"
#include "export/ExportSource.h"

// Writes the silhouette as a PNG of the bitmap's size, 8-bit RGBA, not interlaced: shape
// pixels opaque #008000 (00 80 00 FF), every other pixel (0, 0, 0, 0). Every row has the
// filter None, and the image data is one zlib stream coded by FixedDeflate straight from
// the runs: a run is its first pixel copied from the latest pixel of its colour, then a
// copy of the pixel before, and each further row of a band one copy of the row above. The
// stream goes out in IDAT chunks of about 64 KiB as it is made; nothing the size of the
// image is ever held.
//
// Edges: a bitmap of 0 rows or columns, or wider or taller than PNG allows (2^31 - 1),
// fails `out` ("the PNG encoder cannot write an image of W x H pixels"); an empty
// silhouette gives an all-transparent image; a run of one pixel is its first pixel alone;
// rows wider than 32 KiB (8192 pixels and more), which deflate's window cannot copy whole,
// are each coded from their runs, and a first pixel whose colour was last seen over 32 KiB
// back is written as four literal bytes.
//
// The rows are coded in parts on Qt's pool (see PngExport.cpp), cut as `cut` says; tests
// give small parts to make many of a small image.
void writePng(const ExportSource& source, ExportFile* out, const ExportCut& cut = {});
