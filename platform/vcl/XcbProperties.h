// SPDX-License-Identifier: MIT
#pragma once

#include <QtGui/qtguiglobal.h>

#if QT_CONFIG(xcb)
#include <QList>

#include <xcb/xcb.h>

// Reading the X properties the form layer and the program ask the window manager about,
// over Qt's own xcb connection.

// The atom named `name`; XCB_ATOM_NONE when the server gives none.
xcb_atom_t internXcbAtom(xcb_connection_t* connection, const char* name);

// The 32-bit values of `property` of `type` on `window`, or none.
QList<quint32> xcbCardinals(
    xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type);

// Whether a window manager runs and lists `atom` as supported: its check window names
// itself, and `atom` is in the root's _NET_SUPPORTED. (A manager that has gone away leaves
// its root properties behind, so the check matters.)
bool xcbManagerSupports(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t atom);
#endif
