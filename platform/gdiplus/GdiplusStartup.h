// SPDX-License-Identifier: MIT
#pragma once

#include "GdiplusTypes.h"

namespace Gdiplus {

using DebugEventProc = void (*)(INT level, char* message);

struct GdiplusStartupInput
{
    UINT GdiplusVersion = 1;
    DebugEventProc DebugEventCallback = nullptr;
    bool SuppressBackgroundThread = false;
    bool SuppressExternalCodecs = false;
};

struct GdiplusStartupOutput
{
    void* NotificationHook = nullptr;
    void* NotificationUnhook = nullptr;
};

// Starts the drawing layer for the process and hands out a token for GdiplusShutdown.
// Version other than 1: UnsupportedGdiplusVersion. Null token or input: InvalidParameter.
// Drawing objects made while no token is active fail with GdiplusNotInitialized.
Status GdiplusStartup(
    ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);

// Ends the start-up the token belongs to; an unknown token is ignored.
void GdiplusShutdown(ULONG_PTR token);

// True while at least one start-up is active.
bool GdiplusIsStarted();

} // namespace Gdiplus
