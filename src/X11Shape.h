// SPDX-License-Identifier: MIT
#pragma once

#include "DeviceShape.h"

class QWindow;

// Gives `window`'s X11 window the shape, in its own device pixels, as both its bounding
// shape (what shows) and its input shape (where the pointer reaches it), in one request
// each; with `shape` null, takes both shapes away, so the window is its whole rectangle
// again. Creates the native window if it has none yet. False, with nothing sent, when the
// program is not on X11 or the server has no Shape extension.
//
// Qt's own QWindow::setMask is not used on X11: it sets the bounding shape only, and
// scales the rectangles by rounding each one's corner and size apart, which at a
// fractional scale puts some edges a device pixel away from where the fill puts them.
bool setX11Shape(QWindow* window, const DeviceShape* shape);
