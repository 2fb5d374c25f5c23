// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>
#include <QSize>

namespace Imaging {

// Which inner loops shrinkImage runs: the vector ones where the machine has them (SSE2 on
// x86-64), or the plain ones everywhere. Both give the same pixels.
enum class ResamplePath
{
    Best,
    Plain
};

// Whether shrinkImage takes `source` to `target`: a source of Format_RGB32, ARGB32 or
// ARGB32_Premultiplied, and a target no larger than the source on either side.
bool canShrink(const QImage& source, QSize target);

// `source` shrunk to `target` by area averaging: each target pixel is the mean of the
// source area it covers, partly covered source pixels weighted by their share. The two
// directions are filtered one after the other, down the columns first, in 14-bit fixed
// point, and the result is within 1 of the exact mean in each channel. RGB32 gives RGB32;
// ARGB32 and ARGB32_Premultiplied give ARGB32_Premultiplied (averaged premultiplied, so
// that a transparent pixel's colour does not bleed). No other copy of the source is made.
// A large target is made in bands of rows on Qt's global thread pool; the call returns
// when all are done. A null image when !canShrink or memory runs out.
QImage shrinkImage(const QImage& source, QSize target, ResamplePath path = ResamplePath::Best);

// The same shrink of an RGB32 source, written as opaque 32-bit pixels into target.height()
// rows of 4 * target.width() bytes at `bits`, `stride` bytes apart: a painter's own image,
// with no copy in between. False, and the rows untouched, when !canShrink, the source is
// not RGB32, or memory runs out.
bool shrinkOpaqueInto(const QImage& source, QSize target, uchar* bits, qsizetype stride,
    ResamplePath path = ResamplePath::Best);

} // namespace Imaging
