// SPDX-License-Identifier: MIT
#include "gdiplus/GdiplusStartup.h"

#include "imaging/MemoryPolicy.h"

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

} // namespace

Status GdiplusStartup(
    ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output)
{
    if (!token || !input || output)
        return InvalidParameter;
    if (input->GdiplusVersion != 1)
        return UnsupportedGdiplusVersion;
    Imaging::keepRepaintMemory();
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
