// SPDX-License-Identifier: MIT
#include "GdiplusStartup.h"

#include <malloc.h>
#include <set>

namespace Gdiplus {

namespace {

// Start-up and shut-down happen on the user-interface thread only, as on the platform
// this layer stands in for, so the token set needs no lock.
std::set<ULONG_PTR>& activeTokens()
{
    static std::set<ULONG_PTR> tokens;
    return tokens;
}

ULONG_PTR nextToken = 1;

// Every repaint decodes both files again, and its largest buffers (the decoded picture,
// the libraries' work memory, the shrunk copy) are the same size each time. By default
// the allocator maps each large block afresh and unmaps it when freed, and hands the top
// of its heap back to the kernel: each repaint then faults in and zeroes tens of
// megabytes of new pages, which costs about as much as the decoding. Served from the heap
// and not trimmed, the next repaint reuses the same pages. Up to kKeptFreeBytes of free
// heap stay with the process; above that it is trimmed as usual. Once per process: the
// allocator's settings are the process's, not a start-up's.
constexpr int kKeptFreeBytes = 256 << 20;

void keepRepaintMemory()
{
    static const bool done = [] {
        mallopt(M_MMAP_MAX, 0); // a failed heap growth still falls back to mapping
        mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
        return true;
    }();
    (void)done;
}

} // namespace

Status GdiplusStartup(
    ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output)
{
    if (!token || !input || output)
        return InvalidParameter;
    if (input->GdiplusVersion != 1)
        return UnsupportedGdiplusVersion;
    keepRepaintMemory();
    *token = nextToken++;
    activeTokens().insert(*token);
    return Ok;
}

void GdiplusShutdown(ULONG_PTR token)
{
    activeTokens().erase(token);
}

bool GdiplusIsStarted()
{
    return !activeTokens().empty();
}

} // namespace Gdiplus
