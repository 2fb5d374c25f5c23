// SPDX-License-Identifier: MIT
#include "ReferenceScan.h"

#include "gdiplus/LockedBits.h"

using namespace Gdiplus;

bool referenceBitmapToRegion(TGPBitmap* bitmap, ARGB key, TGPRegion* region)
{
    region->MakeEmpty();
    const LockedBits pixels(bitmap);
    if (!pixels.isLocked())
        return false;
    const BitmapData& data = pixels.data();
    forEachReferenceRun(static_cast<const std::uint8_t*>(data.Scan0), data.Stride, INT(data.Width),
        INT(data.Height), key, [&](int x, int y, int width) {
            region->Union(TGPRect { x, y, width, 1 });
        });
    return true;
}

bool referenceBitmapToRegion(TGPBitmap* bitmap, const ReferenceRule& rule, TGPRegion* region)
{
    region->MakeEmpty();
    const LockedBits pixels(bitmap);
    if (!pixels.isLocked())
        return false;
    const BitmapData& data = pixels.data();
    forEachReferenceRun(static_cast<const std::uint8_t*>(data.Scan0), data.Stride, INT(data.Width),
        INT(data.Height), rule, [&](int x, int y, int width) {
            region->Union(TGPRect { x, y, width, 1 });
        });
    return true;
}
