// SPDX-License-Identifier: MIT
#pragma once

#include <QRgb>
#include <QtGlobal>

namespace Gdiplus {

// Writes `colour` into the pixels x1 .. x2 - 1 of the rows y1 .. y2 - 1 of a 32-bit image
// whose rows start at `bits`, `stride` bytes apart; what std::fill_n does row by row, which
// is the reference the tests hold it to. Rows of kStreamedRowPixels or more go around the
// cache (streaming stores, where the machine has them): a fill that wide is larger than
// what the cache keeps for long, and the stores then need not read each line in first.
// The stores are complete, for every thread, when the call returns.
void fillOpaqueRows(uchar* bits, qsizetype stride, int x1, int x2, int y1, int y2, QRgb colour);

inline constexpr int kStreamedRowPixels = 1024;

} // namespace Gdiplus
