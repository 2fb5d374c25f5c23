// SPDX-License-Identifier: MIT
#pragma once

#include "DeviceShape.h"

#include <QPoint>
#include <QSize>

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

// Tells the window manager that `window` is `size` device pixels and only that: the
// minimum and maximum sizes of its WM_NORMAL_HINTS become `size`, and the resize increment
// one device pixel; the rest of what Qt put there stays. At a fractional scale Qt gives a
// resize increment of one device-independent pixel rounded (2 device pixels at 1.5), which
// window managers apply to the window's own size too, so that a bitmap 31 high at 1.5
// would get a client area of 46 or 48 device rows instead of the 47 its fill and shape
// take. Does nothing off X11. Qt writes the hints again whenever it shows or resizes the
// window, so this is called after each.
void setX11SizeHints(QWindow* window, QSize size);

// Asks the window manager to move `window` with the pointer, which is at `root` (device
// pixels of the screen) with the left button down, as a press on a caption bar does
// (_NET_WM_MOVERESIZE). False, with nothing asked, off X11 or when no window manager that
// moves windows for their programs runs.
bool startX11Move(QWindow* window, QPoint root);
