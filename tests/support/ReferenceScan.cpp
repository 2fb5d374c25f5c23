// SPDX-License-Identifier: MIT
#include "ReferenceScan.h"

#include "gdiplus/LockedBits.h"

using namespace Gdiplus;

namespace {

// Empties `region` and unites into it every run of the bitmap's pixels under `key`.
template <typename Key> bool referenceRegion(TGPBitmap* bitmap, const Key& key, TGPRegion* region)
{
    // Emptied before the lock is tried, so a failed lock still leaves the region empty.
    region->MakeEmpty();
    const LockedBits pixels(bitmap);
    if (!pixels.isLocked())
        return false;
    const BitmapData& data = pixels.data();
    forEachReferenceRun(static_cast<const std::uint8_t*>(data.Scan0), data.Stride, INT(data.Width),
        INT(data.Height), key, [&](int x, int y, int width) {
            // Runs stay one row high: a 2 by 2 block is united as two rectangles.
            region->Union(TGPRect { x, y, width, 1 });
        });
    return true;
}

} // namespace

bool referenceBitmapToRegion(TGPBitmap* bitmap, ARGB key, TGPRegion* region)
{
    // The key's type picks the forEachReferenceRun overload: this 32-bit word takes the exact
    // comparison, a ReferenceRule the tolerance and alpha tests.
    return referenceRegion(bitmap, std::uint32_t(key), region);
}

bool referenceBitmapToRegion(TGPBitmap* bitmap, const ReferenceRule& rule, TGPRegion* region)
{
    return referenceRegion(bitmap, rule, region);
}
