// SPDX-License-Identifier: MIT
#include "Silhouette.h"

#include "ShapeScan.h"
#include "gdiplus/LockedBits.h"

using namespace Gdiplus;

bool regionFromBitmap(TGPBitmap* bitmap, ARGB key, TGPRegion* region)
{
    region->MakeEmpty();
    const LockedBits pixels(bitmap);
    if (!pixels.isLocked())
        return false;
    addShapeRuns(pixels.data(), key, region);
    return true;
}

Silhouette buildSilhouette(const std::wstring& path, const KeyRule&)
{
    Silhouette silhouette;
    TGPBitmap bitmap(path.c_str(), false);
    // The bitmap has no separate mask: whatever colour its top-left corner has is taken as
    // the background, wherever else it appears. A bitmap that did not load leaves the key
    // 0, and the region builder then reads no pixel at all.
    bitmap.GetPixel(0, 0, &silhouette.key);
    silhouette.region = std::make_unique<TGPRegion>();
    silhouette.built = regionFromBitmap(&bitmap, silhouette.key, silhouette.region.get());
    silhouette.size = QSize(int(bitmap.GetWidth()), int(bitmap.GetHeight()));
    silhouette.report = bitmap.loadReport();
    return silhouette;
}
