// SPDX-License-Identifier: MIT
#pragma once

#include "export/ExportSource.h"

#include <cstddef>
#include <functional>
#include <vector>

// The rows of an export cut into parts that threads write at once (what the PNG writer
// does): each part is written on Qt's pool into memory, and the parts are taken in order
// on the calling thread, a round at a time, so that no more than a round's output is held.
struct ExportCut
{
    long long pixels = 1 << 16; // about this many pixels a part, in whole rows (one at least)
    int round = 32; // parts written at a time
};

// The parts of `source`'s rows, top to bottom, covering every row once; none is empty. The
// region is read once here, which settles it for the readers on the pool.
std::vector<ExportRows> exportParts(const ExportSource& source, const ExportCut& cut);

// Calls write(i, rows) for each part on the pool, then take(i, rows) for each in order on
// this thread once its round is written. `write` runs on any thread, at the same time as
// other parts' writes, and must keep to its part's state; memory running out in it
// (std::bad_alloc) stops the rounds before that round is taken, and nothing else may be
// thrown. False when memory ran out: the parts taken are then only the first ones.
bool writeInRounds(const std::vector<ExportRows>& parts, int round,
    const std::function<void(std::size_t, ExportRows)>& write,
    const std::function<void(std::size_t, ExportRows)>& take);
