// SPDX-License-Identifier: MIT
#include "X11Shape.h"

#include "vcl/XcbProperties.h"

#include <QGuiApplication>
#include <QWindow>

#if QT_CONFIG(xcb)
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#endif

// A null shape removes both shapes; a shape with no rectangles is a different case, since it sets
// empty ones and leaves nothing to see or to click. True means the requests were sent, not that
// the server accepted them, as no reply is awaited.
bool setX11Shape(QWindow* window, const DeviceShape* shape)
{
#if QT_CONFIG(xcb)
    // The interface is null when Qt runs on another platform plugin, which leaves the connection
    // null as well.
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window)
        return false;
    // The reply belongs to the connection's cache and must not be freed.
    const xcb_query_extension_reply_t* extension
        = xcb_get_extension_data(connection, &xcb_shape_id);
    if (!extension || !extension->present)
        return false;
    // winId() creates a native window where there is none, so it comes after the checks that can
    // return false.
    const auto id = xcb_window_t(window->winId());
    if (!shape) {
        for (const xcb_shape_kind_t kind : { XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT })
            xcb_shape_mask(connection, XCB_SHAPE_SO_SET, kind, id, 0, 0, XCB_NONE);
        xcb_flush(connection);
        return true;
    }
    std::vector<xcb_rectangle_t> rectangles;
    rectangles.reserve(shape->rectangles.size());
    // The protocol carries positions as signed and sizes as unsigned 16-bit numbers, so the device
    // rectangles must fit those ranges.
    for (const QRect& r : shape->rectangles)
        rectangles.push_back(
            { int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height()) });
    // Sent as the bands they are, the server takes them without sorting them again. libxcb
    // sends a request this long through BIG-REQUESTS.
    const uint8_t ordering
        = shape->banded ? XCB_CLIP_ORDERING_YX_BANDED : XCB_CLIP_ORDERING_UNSORTED;
    // SET replaces the former shape, so an earlier one needs no clearing first.
    for (const xcb_shape_kind_t kind : { XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT })
        xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, kind, ordering, id, 0, 0,
            uint32_t(rectangles.size()), rectangles.data());
    xcb_flush(connection);
    return true;
#else
    Q_UNUSED(window);
    Q_UNUSED(shape);
    return false;
#endif
}

// Reads the property, patches the size fields and writes it all back. The read waits for the
// server, which has by then handled whatever was sent earlier on this same connection.
void setX11SizeHints(QWindow* window, QSize size)
{
#if QT_CONFIG(xcb)
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window)
        return;
    const auto id = xcb_window_t(window->winId());
    // WM_SIZE_HINTS (ICCCM 4.1.2.3): 18 cardinals, the flags first.
    enum : uint32_t
    {
        PMinSize = 16,
        PMaxSize = 32,
        PResizeInc = 64
    };
    // Places in the property, counted in 32-bit words; the unnamed ones count on from kMinWidth,
    // so kHeightInc is 10.
    enum
    {
        kFlags = 0,
        kMinWidth = 5,
        kMinHeight,
        kMaxWidth,
        kMaxHeight,
        kWidthInc,
        kHeightInc,
        kCount = 18
    };
    // Words the property lacks stay zero, and their flags stay clear too if the property is
    // missing.
    uint32_t hints[kCount] {};
    const std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection,
            xcb_get_property(
                connection, 0, id, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, kCount),
            nullptr),
        &std::free);
    // A missing property has format 0 and is skipped. The length is in bytes: 60 bytes give 15
    // words, and the cap at kCount keeps a longer property from overrunning the array.
    if (reply && reply->format == 32) {
        const int count = std::min(xcb_get_property_value_length(reply.get()) / 4, int(kCount));
        std::memcpy(hints, xcb_get_property_value(reply.get()), size_t(count) * 4);
    }
    hints[kFlags] |= PMinSize | PMaxSize | PResizeInc;
    // Equal minimum and maximum leave the manager no other size to offer.
    hints[kMinWidth] = hints[kMaxWidth] = uint32_t(size.width());
    hints[kMinHeight] = hints[kMaxHeight] = uint32_t(size.height());
    hints[kWidthInc] = hints[kHeightInc] = 1;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NORMAL_HINTS,
        XCB_ATOM_WM_SIZE_HINTS, 32, kCount, hints);
    xcb_flush(connection);
#else
    Q_UNUSED(window);
    Q_UNUSED(size);
#endif
}

bool startX11Move(QWindow* window, QPoint root)
{
#if QT_CONFIG(xcb)
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window)
        return false;
    const xcb_window_t rootWindow = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t moveResize = internXcbAtom(connection, "_NET_WM_MOVERESIZE");
    // Both checks precede the ungrab, so on false the program still holds the pointer and can move
    // the window itself.
    if (moveResize == XCB_ATOM_NONE || !xcbManagerSupports(connection, rootWindow, moveResize))
        return false;
    // The manager takes the pointer itself, which it cannot while the press's implicit
    // grab holds it for the program.
    xcb_ungrab_pointer(connection, XCB_CURRENT_TIME);
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = xcb_window_t(window->winId());
    message.type = moveResize;
    // A negative coordinate keeps its bits: -5 travels as 0xFFFFFFFB and reads as -5 again when
    // taken as signed.
    message.data.data32[0] = uint32_t(root.x());
    message.data.data32[1] = uint32_t(root.y());
    message.data.data32[2] = 8; // _NET_WM_MOVERESIZE_MOVE
    message.data.data32[3] = 1; // the left button
    message.data.data32[4] = 1; // from an application
    // The event goes to the root window, where this mask reaches the window manager; the window to
    // be moved is named inside the message.
    xcb_send_event(connection, 0, rootWindow,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char*>(&message));
    xcb_flush(connection);
    return true;
#else
    Q_UNUSED(window);
    Q_UNUSED(root);
    return false;
#endif
}
