// SPDX-License-Identifier: MIT
#pragma once

#include "ArtPalette.h"
#include "gdiplus/GdiplusStartup.h"
#include "gdiplus/TGPRegion.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QSize>
#include <QStringList>
#include <vector>

// What the program shows, as every test expects it from outside: the silhouette's colour,
// and the panel's margin inside the window and its size at the first show.
inline constexpr QRgb kSilhouetteGreen = 0xFF008000;
inline constexpr int kPanelMargin = 5;
inline constexpr QSize kPanelSize { 202, 165 };

// Keeps the drawing layer started for the lifetime of a test.
class GdiplusSession
{
public:
    GdiplusSession();
    ~GdiplusSession();
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;

private:
    Gdiplus::ULONG_PTR m_token = 0;
};

// A pixel block drawn as ASCII art in the fixtures' palette (ArtPalette.h).
QImage imageFromArt(const QStringList& art);
// An asymmetric pattern of '.', '#' and 'o' with the key at (0, 0), so that any
// misplacement of its silhouette shows.
QStringList patternArt(QSize size);

enum class RowOrder
{
    TopDown,
    Padded,
    BottomUp
};

// A caller-owned 32-bit ARGB pixel block for a TGPBitmap over memory.
struct PixelBlock
{
    std::vector<Gdiplus::BYTE> memory;
    int width = 0;
    int height = 0;
    int stride = 0;
    Gdiplus::BYTE* scan0 = nullptr;
};
PixelBlock pixelBlock(const QImage& image, RowOrder order);

// What a pixel comparison says when it fails: "`what` pixel x,y is AARRGGBB, not AARRGGBB".
QString wrongPixel(const QString& what, int x, int y, QRgb seen, QRgb expected);

// The largest difference of the red, green or blue channels of two colours.
int channelDistance(QRgb a, QRgb b);

// The first pixel where two images of one size and format differ by more than `tolerance`
// in a channel, alpha included, compared as stored (premultiplied stays premultiplied) for
// 32-bit formats and as QImage::pixel gives them for others, as "x,y: #aarrggbb against
// #aarrggbb"; empty when none does.
QString firstDifference(const QImage& a, const QImage& b, int tolerance);

// A field of /proc/self/status in KiB (VmRSS, VmHWM), or 0 where there is none.
long long procStatusKiB(const char* field);

// How many pixels of `image` are exactly `color`.
int countPixels(const QImage& image, QRgb color);
// How many pixels of `art` are not its key '.': the silhouette's area.
int shapeArea(const QStringList& art);

// The region's rectangles as "x,y wxh", in scan order.
QStringList scans(const Gdiplus::TGPRegion& region);

// Folder names the kernel takes whole: Latin-1 e acute (0xE9) and 0xFF 0xFE, which are not
// UTF-8, and a valid multi-byte UTF-8 name; each with a label for a test row.
struct FolderName
{
    const char* label;
    QByteArray bytes;
};
QList<FolderName> folderNamesOfEveryKind();
