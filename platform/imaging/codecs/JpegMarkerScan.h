// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

namespace Imaging {

// Where entropy-coded data next stops being data: the first position p, from `from` on,
// where data[p] is 0xFF and data[p + 1] is not 0x00 (a stuffed zero makes 0xFF a data
// byte). That 0xFF starts a marker or fill before one. -1 when there is no such p below
// size - 1, where a last 0xFF has no byte after it to tell. The walks of a file's markers
// skip its entropy-coded data with it, 32 bytes a step where the machine allows;
// tests hold it to the byte-by-byte definition above.
qsizetype nextJpegMarker(const uchar* data, qsizetype from, qsizetype size);

} // namespace Imaging
