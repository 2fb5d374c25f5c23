// SPDX-License-Identifier: MIT
#pragma once

#include "JpegWriter.h"

#include <QImage>
#include <QSize>

// Grain over a slow gradient, so that every block has coefficients to decode, and a row put
// in the wrong place, or blended with the wrong neighbour, changes pixels; with `flatRows`,
// the rows above that are one flat grey, whose blocks code nothing but a DC difference of 0
// and an end of band: long runs of the same few short codes.
QImage grainImage(QSize size, int flatRows = 0, quint32 seed = 7);

// Every component layout the band decodes take: the luma sampling of each.
struct JpegLayout
{
    const char* name;
    JpegVariant::Colors colors;
    int lumaH, lumaV;
};
inline constexpr JpegLayout kJpegLayouts[] = { { "4:4:4", JpegVariant::YCbCr, 1, 1 },
    { "4:2:2", JpegVariant::YCbCr, 2, 1 }, { "4:2:0", JpegVariant::YCbCr, 2, 2 },
    { "4:4:0", JpegVariant::YCbCr, 1, 2 }, { "grey", JpegVariant::Gray, 1, 1 } };
