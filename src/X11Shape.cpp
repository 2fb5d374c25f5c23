// SPDX-License-Identifier: MIT
#include "X11Shape.h"

#include <QGuiApplication>
#include <QWindow>

#if QT_CONFIG(xcb)
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <vector>
#endif

bool setX11Shape(QWindow* window, const DeviceShape* shape)
{
#if QT_CONFIG(xcb)
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window)
        return false;
    const xcb_query_extension_reply_t* extension
        = xcb_get_extension_data(connection, &xcb_shape_id);
    if (!extension || !extension->present)
        return false;
    const auto id = xcb_window_t(window->winId());
    if (!shape) {
        for (const xcb_shape_kind_t kind : { XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT })
            xcb_shape_mask(connection, XCB_SHAPE_SO_SET, kind, id, 0, 0, XCB_NONE);
        xcb_flush(connection);
        return true;
    }
    std::vector<xcb_rectangle_t> rectangles;
    rectangles.reserve(shape->rectangles.size());
    for (const QRect& r : shape->rectangles)
        rectangles.push_back(
            { int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height()) });
    // Sent as the bands they are, the server takes them without sorting them again. libxcb
    // sends a request this long through BIG-REQUESTS.
    const uint8_t ordering
        = shape->banded ? XCB_CLIP_ORDERING_YX_BANDED : XCB_CLIP_ORDERING_UNSORTED;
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
