// SPDX-License-Identifier: MIT
#include "Silhouette.h"

#include "ShapeScan.h"
#include "gdiplus/LockedBits.h"

using namespace Gdiplus;

bool regionFromBitmap(TGPBitmap* bitmap, ARGB key, TGPRegion* region)
{
    return regionFromBitmap(bitmap, key, KeyRule {}, region, nullptr);
}

bool regionFromBitmap(
    TGPBitmap* bitmap, ARGB key, const KeyRule& rule, TGPRegion* region, std::size_t* runs)
{
    if (runs)
        *runs = 0;
    region->MakeEmpty();
    const LockedBits pixels(bitmap);
    if (!pixels.isLocked())
        return false;
    const std::size_t found = addShapeRuns(pixels.data(), key, rule, region);
    if (runs)
        *runs = found;
    return true;
}

Silhouette buildSilhouette(const std::wstring& path, const KeyRule& rule)
{
    Silhouette silhouette;
    TGPBitmap bitmap(path.c_str(), false);
    silhouette.size = QSize(int(bitmap.GetWidth()), int(bitmap.GetHeight()));
    silhouette.region = std::make_unique<TGPRegion>();
    bool keyTaken = true;
    switch (rule.source) {
    case KeyRule::Source::TopLeft:
        // The bitmap has no separate mask: whatever colour its top-left corner has is taken
        // as the background, wherever else it appears. A bitmap that did not load leaves
        // the key 0, and the region builder then reads no pixel at all.
        bitmap.GetPixel(0, 0, &silhouette.key);
        break;
    case KeyRule::Source::Color:
        silhouette.key = 0xFF000000 | (rule.color & 0xFFFFFF);
        break;
    case KeyRule::Source::Pixel:
        if (rule.pixelX >= 0 && rule.pixelY >= 0 && rule.pixelX < silhouette.size.width()
            && rule.pixelY < silhouette.size.height()) {
            bitmap.GetPixel(rule.pixelX, rule.pixelY, &silhouette.key);
        } else {
            keyTaken = false;
            // Only a bitmap that was read has an outside; one that was not says why itself.
            if (!silhouette.size.isEmpty())
                silhouette.keyNote = "key pixel " + QByteArray::number(rule.pixelX) + ','
                    + QByteArray::number(rule.pixelY) + " is outside the bitmap";
        }
        break;
    }
    if (keyTaken) {
        const auto start = std::chrono::steady_clock::now();
        silhouette.built = regionFromBitmap(
            &bitmap, silhouette.key, rule, silhouette.region.get(), &silhouette.runs);
        silhouette.buildTime = std::chrono::steady_clock::now() - start;
    } else {
        silhouette.region->MakeEmpty();
    }
    silhouette.report = bitmap.loadReport();
    return silhouette;
}
