// SPDX-License-Identifier: MIT
#pragma once

#include <QtGlobal>
#include <atomic>
#include <cstddef>
#include <functional>

namespace Imaging {

// How many bands a job over `rows` rows of `pixels` pixels in all is cut into, at about
// `pixelsPerBand` pixels a band: at least 1, and no more than `maxBands`, the global
// pool's thread count or `rows`.
int poolBandCount(qsizetype pixels, qsizetype pixelsPerBand, int maxBands, int rows);

// Runs work(0) to work(count - 1) at once and returns when every one has run: all but
// the first on Qt's global thread pool where it has a thread free, the first and any the
// pool does not take on the calling thread. `work` must not throw.
void runPoolBands(int count, const std::function<void(int)>& work);

// Runs decode(0) to decode(count - 1) on the pool, each runner taking the next band left,
// so that one that starts late finds fewer. The first that fails (false, or memory running
// out in it) raises `*failed`, which the bands may watch to stop early, and no runner takes
// another. True when every band ran and none failed.
bool runPoolBandsInTurn(
    std::size_t count, std::atomic<bool>* failed, const std::function<bool(std::size_t)>& decode);

// The first row of band `band` of `count` over the rows from `top` to `bottom`
// (exclusive): the rows are shared out as evenly as whole rows allow.
inline int poolBandTop(int top, int bottom, int band, int count)
{
    return top + int(qint64(bottom - top) * band / count);
}

} // namespace Imaging
