// SPDX-License-Identifier: MIT
#include "vcl/XcbProperties.h"

#if QT_CONFIG(xcb)
#include <cstdlib>
#include <cstring>
#include <memory>

// Each helper blocks until the X server replies, and turns a failed request into XCB_ATOM_NONE or
// an empty list. The support check chains them, taking up to five round trips.
xcb_atom_t internXcbAtom(xcb_connection_t* connection, const char* name)
{
    // The 0 makes the server create an unknown name, so a null reply means the request itself
    // failed.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QList<quint32> xcbCardinals(
    xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property, xcb_atom_t type)
{
    // The length counts 32-bit units: at most 1024 values, 4096 bytes, are read.
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(
            connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr),
        &std::free);
    QList<quint32> values;
    // A missing property answers with format 0 and ends here too.
    if (!reply || reply->format != 32)
        return values;
    const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 12 bytes give 3 values.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i)
        values.append(data[i]);
    return values;
}

bool xcbManagerSupports(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t atom)
{
    const xcb_atom_t check = internXcbAtom(connection, "_NET_SUPPORTING_WM_CHECK");
    const QList<quint32> managers = xcbCardinals(connection, root, check, XCB_ATOM_WINDOW);
    // The check window must hold exactly one value, its own id; a destroyed window yields an empty
    // list, which differs.
    if (managers.isEmpty()
        || xcbCardinals(connection, managers.first(), check, XCB_ATOM_WINDOW) != managers.mid(0, 1))
        return false;
    const xcb_atom_t supported = internXcbAtom(connection, "_NET_SUPPORTED");
    return xcbCardinals(connection, root, supported, XCB_ATOM_ATOM).contains(atom);
}
#endif
