// SPDX-License-Identifier: MIT
#pragma once

#include "KeyRule.h"
#include "gdiplus/TGPImage.h"
#include "gdiplus/TGPRegion.h"
#include "imaging/LoadReport.h"

#include <QByteArray>
#include <QSize>

#include <chrono>
#include <cstddef>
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
    // True when the pixels were read and every one compared with the key. False too when
    // the rule's key pixel lies outside the bitmap (see `keyNote`).
    bool built = false;
    // The key colour the rule took (ARGB, alpha as the pixel had it, or opaque when the
    // rule named it); 0 when none was taken.
    Gdiplus::ARGB key = 0;
    // What was read from the file, or why nothing of it shows.
    Imaging::LoadReport report;
    // Why the rule could not be applied to a bitmap that was read ("key pixel 40,3 is
    // outside the bitmap"); empty when it was, or when the bitmap was not read.
    QByteArray keyNote;
    // The runs of shape pixels the scan found, before identical rows were merged.
    std::size_t runs = 0;
    // How long reading the pixels and building the region took (not the file's decoding).
    std::chrono::nanoseconds buildTime { 0 };
};

// Reads the bitmap at `path` (relative names are looked up in the current folder now) and
// builds its silhouette under `rule`. A rule whose key pixel lies outside the bitmap gives
// an empty region and `built` false, with the bitmap's size and the reason in `keyNote`.
// Needs the drawing layer started, and nothing else: no
// panel, no window, no display. A file that is missing, broken or over a limit gives an
// empty region, a 0 x 0 size and `built` false, with the reason in `report`. Safe to call
// on any thread; it touches no shared state.
Silhouette buildSilhouette(const std::wstring& path, const KeyRule& rule = {});

// Empties `region`, then adds one rectangle per horizontal run of the bitmap's pixels whose
// red, green and blue differ from `key`'s (alpha is ignored), rows top to bottom and runs
// left to right. True when the bitmap's pixels could be read; false leaves the region empty.
bool regionFromBitmap(Gdiplus::TGPBitmap* bitmap, Gdiplus::ARGB key, Gdiplus::TGPRegion* region);
// The same with the shape pixels those that are not background under `rule` (ShapeScan.h),
// `key` being the colour the rule's source gave. `runs`, when given, receives the number
// of runs found (0 when the pixels could not be read).
bool regionFromBitmap(Gdiplus::TGPBitmap* bitmap, Gdiplus::ARGB key, const KeyRule& rule,
    Gdiplus::TGPRegion* region, std::size_t* runs = nullptr);
