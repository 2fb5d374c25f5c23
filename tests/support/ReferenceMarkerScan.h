// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>

// Where entropy-coded data next stops, one byte at a time: the first p from `from` with
// data[p] == 0xFF and data[p + 1] != 0x00, or -1 below size - 1. The plain form the
// decoder's 32-byte scan is checked against.
inline qsizetype referenceNextJpegMarker(const uchar* data, qsizetype from, qsizetype size)
{
    for (qsizetype p = from; p + 1 < size; ++p)
        if (data[p] == 0xFF && data[p + 1] != 0x00)
            return p;
    return -1;
}
