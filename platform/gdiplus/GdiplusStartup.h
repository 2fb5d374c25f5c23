// SPDX-License-Identifier: MIT
#pragma once

#include "gdiplus/GdiplusTypes.h"

namespace Gdiplus {

// The start-up's other options (a debug callback, no background thread, no external
// codecs) have nothing to act on here, where there is neither a background thread nor a
// codec plug-in, so only the version is kept.
struct GdiplusStartupInput
{
    UINT GdiplusVersion = 1;
};

// The hooks a caller gets when it runs the background thread itself; there is no such
// thread here, so there is nothing to hand out and callers pass null.
struct GdiplusStartupOutput;

// Starts the drawing layer for the process and hands out a token for GdiplusShutdown.
// Version other than 1: UnsupportedGdiplusVersion. Null token or input, or an output to
// fill: InvalidParameter. Images, bitmaps, brushes and graphics made while no token is
// active fail with GdiplusNotInitialized; a region needs no start-up and works without.
Status GdiplusStartup(
    ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);

// Ends the start-up the token belongs to; an unknown token is ignored.
void GdiplusShutdown(ULONG_PTR token);

// True while at least one start-up is active.
bool GdiplusIsStarted();

} // namespace Gdiplus
