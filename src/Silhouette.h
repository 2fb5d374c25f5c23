// SPDX-License-Identifier: MIT
#pragma once

#include "KeyRule.h"
#include "gdiplus/TGPImage.h"
#include "gdiplus/TGPRegion.h"
#include "imaging/LoadReport.h"

#include <QSize>

#include <memory>
#include <string>

// A bitmap's silhouette: the region of its shape pixels in the bitmap's own coordinates
// (origin at its top-left pixel), and what became of reading it.
struct Silhouette
{
    // Never null. Empty when the bitmap gave no shape (it did not load, or it is all key).
    std::unique_ptr<Gdiplus::TGPRegion> region;
    // The bitmap's size in pixels; 0 x 0 when it did not load.
    QSize size;
    // True when the pixels were read and every one compared with the key.
    bool built = false;
    // The key colour the rule took (ARGB, alpha as the pixel had it); 0 when none was taken.
    Gdiplus::ARGB key = 0;
    // What was read from the file, or why nothing of it shows.
    Imaging::LoadReport report;
};

// Reads the bitmap at `path` (relative names are looked up in the current folder now) and
// builds its silhouette under `rule`. Needs the drawing layer started, and nothing else: no
// panel, no window, no display. A file that is missing, broken or over a limit gives an
// empty region, a 0 x 0 size and `built` false, with the reason in `report`. Safe to call
// on any thread; it touches no shared state.
Silhouette buildSilhouette(const std::wstring& path, const KeyRule& rule = {});

// Empties `region`, then adds one rectangle per horizontal run of the bitmap's pixels whose
// red, green and blue differ from `key`'s (alpha is ignored), rows top to bottom and runs
// left to right. True when the bitmap's pixels could be read; false leaves the region empty.
bool regionFromBitmap(Gdiplus::TGPBitmap* bitmap, Gdiplus::ARGB key, Gdiplus::TGPRegion* region);
