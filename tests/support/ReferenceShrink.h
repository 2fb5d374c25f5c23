// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QSize>

// The plain form of the drawing layer's shrink, to check the fast one against: every
// target pixel is the exact mean, in double precision, of the source rectangle it covers
// (both axes at once, partly covered pixels by their share), rounded to the nearest value.
// RGB32 gives RGB32; ARGB32 is premultiplied exactly (c * a / 255) before averaging and
// ARGB32_Premultiplied taken as it is, both giving ARGB32_Premultiplied.
QImage referenceShrink(const QImage& source, QSize target);
