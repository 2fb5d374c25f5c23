// SPDX-License-Identifier: MIT
#pragma once

#include "KeyRule.h"
#include "Silhouette.h"

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;

// The rectangles view (R in the window, or --rectangles): how the region is made. The
// bitmap's area, zoomed by the largest whole factor that fits the panel and centred; its
// key pixels as a light checker, one square a bitmap pixel; over them the silhouette's
// rectangles (rows with identical runs merged) in two tints taken band by band, each
// outlined one device pixel wide inside its edge where the zoom is 4 or more; and a legend
// in the bottom-left corner with the counts, the rule and the build's time.

// The colours, for the tests.
inline constexpr QRgb kViewCheckerLight = 0xFFF4F4F4;
inline constexpr QRgb kViewCheckerDark = 0xFFDCDCDC;
inline constexpr QRgb kViewBandTints[2] { 0xFF2E8B57, 0xFF4682B4 };
inline constexpr QRgb kViewOutline = 0xFF1A1A1A;
// The zoom from which rectangles are outlined.
inline constexpr int kViewOutlineZoom = 4;

// The largest whole factor by which `bitmap` fits in `panel`; 1 when even the bitmap's own
// size does not fit, or when either size is empty.
int rectanglesZoom(QSize panel, QSize bitmap);

// What the legend says, one fact a line.
QString rectanglesLegend(const Silhouette& silhouette, const KeyRule& rule);

// Draws the view of `silhouette` on `painter` over a panel of `panel` size (the background
// already filled). Returns where the legend went, in panel coordinates. A silhouette of
// size 0 x 0 draws only the legend.
QRect paintRectanglesView(
    QPainter* painter, QSize panel, const Silhouette& silhouette, const KeyRule& rule);
