// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/ShrinkRows.h"

#include <QSize>

// The shrink's narrow form (ShrinkNarrow.cpp): every sum kept in 16 bits, for the shrinks
// a repaint makes nearly always, where no target pixel covers more than a few source
// pixels on either side. ShrinkPlan chooses it; everything else takes the wide form of
// ShrinkRows.cpp.

namespace Imaging {

// The most source pixels a target pixel may touch on either axis in the narrow form: its
// rounding errors, at most half a unit of 1/128 for each one, then stay within about 1/16
// of a level in all.
constexpr int kNarrowMostTaps = 8;

// Whether the narrow form takes `source` to `target`: an opaque or premultiplied source,
// shrunk by at most kNarrowMostTaps - 1 (7) on both axes.
bool fitsNarrow(QSize source, QSize target, bool premultiply);

// The narrow form's tables and loops, into `plan` (its sizes already set).
void makeNarrow(QSize source, QSize target, ResamplePath path, ShrinkPlan* plan);

} // namespace Imaging
