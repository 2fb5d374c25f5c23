// SPDX-License-Identifier: MIT
#include "export/ExportParts.h"

#include "imaging/PoolBands.h"

#include <algorithm>
#include <atomic>

std::vector<ExportRows> exportParts(const ExportSource& source, const ExportCut& cut)
{
    const int height = source.size.height();
    const long long width = std::max(source.size.width(), 1);
    const int step = int(std::clamp<long long>(cut.pixels / width, 1, std::max(height, 1)));
    // A region settles its last band the first time it is read; read here, on this
    // thread, so that the parts' readers on the pool only ever read it.
    source.region->GetRegionScansCount();
    std::vector<ExportRows> parts;
    int top = 0;
    for (long long next = step; top < height; next += step) {
        const int bottom = int(std::min<long long>(next, height));
        parts.push_back({ top, bottom });
        top = bottom;
    }
    return parts;
}

bool writeInRounds(const std::vector<ExportRows>& parts, int round,
    const std::function<void(std::size_t, ExportRows)>& write,
    const std::function<void(std::size_t, ExportRows)>& take)
{
    const std::size_t perRound = std::size_t(std::max(round, 1));
    for (std::size_t first = 0; first < parts.size(); first += perRound) {
        const std::size_t count = std::min(perRound, parts.size() - first);
        std::atomic<bool> failed = false;
        if (!Imaging::runPoolBandsInTurn(count, &failed, [&](std::size_t i) {
                write(first + i, parts[first + i]);
                return true;
            }))
            return false;
        for (std::size_t i = 0; i < count; ++i)
            take(first + i, parts[first + i]);
    }
    return true;
}
