// SPDX-License-Identifier: MIT
#include "imaging/PoolBands.h"

#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <new>

namespace Imaging {

int poolBandCount(qsizetype pixels, qsizetype pixelsPerBand, int maxBands, int rows)
{
    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    // The division rounds down: 1,000,000 pixels at 262,144 a band give 3 bands. The inner max
    // keeps the upper bound at 1 or more even for 0 rows, as clamp needs its bounds in order.
    return int(std::clamp<qsizetype>(pixels / std::max<qsizetype>(1, pixelsPerBand), 1,
        std::max(1, std::min({ maxBands, threads, rows }))));
}

void runPoolBands(int count, const std::function<void(int)>& work)
{
    QThreadPool* pool = QThreadPool::globalInstance();
    QSemaphore done;
    int started = 0;
    for (int band = 1; band < count; ++band) {
        // tryStart queues nothing: with no thread free it returns false and the band runs here.
        // The captured references stay valid because the acquire below waits for one release per
        // started band.
        if (pool->tryStart([&work, band, &done] {
                work(band);
                done.release();
            }))
            ++started;
        else
            work(band);
    }
    if (count > 0)
        work(0);
    done.acquire(started);
}

bool runPoolBandsInTurn(
    std::size_t count, std::atomic<bool>* failed, const std::function<bool(std::size_t)>& decode)
{
    std::atomic<std::size_t> next { 0 };
    auto work = [&] {
        // `failed` is tested before `next` moves on, so a runner that sees a failure takes no
        // further band.
        for (std::size_t band; !failed->load() && (band = next++) < count;) {
            try {
                if (!decode(band))
                    failed->store(true);
            } catch (const std::bad_alloc&) {
                failed->store(true);
            }
        }
    };
    runPoolBands(int(count), [&work](int) { work(); });
    return !failed->load();
}

} // namespace Imaging
