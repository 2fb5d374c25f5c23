// SPDX-License-Identifier: MIT
// Reads and drives a program's window from outside, as a window manager or a user would:
//   xprobe wait-window PID [SECONDS]   prints the id of PID's first mapped top-level window
//   xprobe screenshot WINDOW OUT.png   saves the window's pixels
//   xprobe resize WINDOW WIDTH HEIGHT  asks for a new client size
//   xprobe close WINDOW                sends WM_DELETE_WINDOW, as a close button does
//   xprobe frame-extents SECONDS       asks the window manager for the frame of a window
//                                      not yet shown, and prints it once it answers
//   xprobe slow-manager DROPS          manages the screen as a window manager still
//                                      starting does, until it is killed (see slowManager)
//   xprobe shape WINDOW bounding|input prints the window's shape of that kind, as read with
//                                      the X Shape extension, one "x,y WxH" a line
//   xprobe click-recorder X Y W H      shows a window there and prints "ready WINDOW", then
//                                      "press BUTTON X Y" (root coordinates) for each
//                                      button pressed on it, until it is killed
// The display comes from $DISPLAY.

#include <QImage>
#include <QString>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>

namespace {

int usage()
{
    std::fprintf(stderr,
        "usage: xprobe wait-window PID [SECONDS] | screenshot WINDOW OUT.png | "
        "resize WINDOW WIDTH HEIGHT | close WINDOW | frame-extents SECONDS | "
        "slow-manager DROPS | shape WINDOW bounding|input | click-recorder X Y W H\n");
    return 2;
}

long windowPid(Display* display, Window window)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
    if (pidAtom == None)
        return -1;
    Atom type;
    int format;
    unsigned long count, remaining;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
            &count, &remaining, &data)
            == Success
        && data && count == 1)
        pid = long(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

// A window manager puts each top-level window into a frame of its own, so the program's
// window is looked for among the root's children and, one level down, the frames'.
Window findWindow(Display* display, Window parentWindow, long pid, int depth)
{
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, parentWindow, &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, children[i], &attributes)
            || attributes.map_state != IsViewable)
            continue;
        if (windowPid(display, children[i]) == pid)
            found = children[i];
        else if (depth > 0)
            found = findWindow(display, children[i], pid, depth - 1);
    }
    if (children)
        XFree(children);
    return found;
}

Window findWindow(Display* display, long pid)
{
    return findWindow(display, DefaultRootWindow(display), pid, 2);
}

int waitWindow(Display* display, long pid, double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (const Window window = findWindow(display, pid)) {
            std::printf("0x%lx\n", window);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::fprintf(stderr, "xprobe: no window of process %ld appeared within %.0f s\n", pid, seconds);
    return 1;
}

int screenshot(Display* display, Window window, const char* path)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return 1;
    XImage* shot
        = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!shot) {
        std::fprintf(stderr, "xprobe: cannot read the window's pixels\n");
        return 1;
    }
    QImage image(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y)
        for (int x = 0; x < attributes.width; ++x)
            image.setPixel(x, y, 0xFF000000 | (XGetPixel(shot, x, y) & 0xFFFFFF));
    XDestroyImage(shot);
    if (!image.save(QString::fromLocal8Bit(path), "PNG")) {
        std::fprintf(stderr, "xprobe: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

int closeWindow(Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    return 0;
}

// A manager names its check window as soon as it has taken the screen, but answers
// requests only once it has loaded its settings and runs its event loop (openbox drops a
// request that comes before), so the request is made again until the answer comes: the
// answer a program gets before it shows its first window.
int frameExtents(Display* display, double seconds)
{
    const Window root = DefaultRootWindow(display);
    const Window window = XCreateSimpleWindow(display, root, 0, 0, 100, 100, 0, 0, 0);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    XEvent request {};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (int attempt = 0; std::chrono::steady_clock::now() < deadline; ++attempt) {
        if (attempt % 10 == 0) {
            XEvent copy = request;
            XSendEvent(
                display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &copy);
            XFlush(display);
        }
        Atom type;
        int format;
        unsigned long count, remaining;
        unsigned char* data = nullptr;
        const bool answered = XGetWindowProperty(display, window, extents, 0, 4, False, XA_CARDINAL,
                                  &type, &format, &count, &remaining, &data)
                == Success
            && data && count == 4;
        if (answered) {
            const auto* sides = reinterpret_cast<const unsigned long*>(data);
            std::printf("%lu %lu %lu %lu\n", sides[0], sides[1], sides[2], sides[3]);
        }
        if (data)
            XFree(data);
        if (answered) {
            XDestroyWindow(display, window);
            return 0;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::fprintf(stderr, "xprobe: the window manager gave no frame within %.0f s\n", seconds);
    XDestroyWindow(display, window);
    return 1;
}

// The least of window managers: it maps and configures windows as they ask, without
// frames, and answers a window's request for its frame with 10, 10, 30, 10 (left, right,
// top, bottom), but drops the first `drops` requests of each window, as openbox drops
// those that come before it has loaded its settings. Runs until it is killed.
int slowManager(Display* display, int drops)
{
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureRedirectMask | SubstructureNotifyMask);
    Window check = XCreateSimpleWindow(display, root, -1, -1, 1, 1, 0, 0, 0);
    const Atom checkAtom = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    for (const Window on : { root, check })
        XChangeProperty(display, on, checkAtom, XA_WINDOW, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(&check), 1);
    const Atom request = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    Atom supported[] = { request, extents };
    XChangeProperty(display, root, XInternAtom(display, "_NET_SUPPORTED", False), XA_ATOM, 32,
        PropModeReplace, reinterpret_cast<unsigned char*>(supported), 2);
    XFlush(display);
    std::map<Window, int> asked;
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapRequest) {
            XMapWindow(display, event.xmaprequest.window);
        } else if (event.type == ConfigureRequest) {
            const XConfigureRequestEvent& asking = event.xconfigurerequest;
            XWindowChanges changes { asking.x, asking.y, asking.width, asking.height,
                asking.border_width, asking.above, asking.detail };
            XConfigureWindow(display, asking.window, unsigned(asking.value_mask), &changes);
        } else if (event.type == ClientMessage && event.xclient.message_type == request
            && asked[event.xclient.window]++ >= drops) {
            long sides[] = { 10, 10, 30, 10 };
            XChangeProperty(display, event.xclient.window, extents, XA_CARDINAL, 32,
                PropModeReplace, reinterpret_cast<unsigned char*>(sides), 4);
        }
        XFlush(display);
    }
}

// The shapes a program gives its window ------------------------------------------------

// The server's own rectangles of the shape: for a window never shaped, its whole rectangle.
int printShape(Display* display, Window window, const char* kind)
{
    int event, error;
    if (!XShapeQueryExtension(display, &event, &error)) {
        std::fprintf(stderr, "xprobe: the server has no Shape extension\n");
        return 1;
    }
    const int which = !std::strcmp(kind, "input") ? ShapeInput : ShapeBounding;
    int count = 0, ordering = 0;
    XRectangle* rectangles = XShapeGetRectangles(display, window, which, &count, &ordering);
    for (int i = 0; i < count; ++i)
        std::printf("%d,%d %ux%u\n", rectangles[i].x, rectangles[i].y,
            unsigned(rectangles[i].width), unsigned(rectangles[i].height));
    if (rectangles)
        XFree(rectangles);
    return 0;
}

// A window below the program's that says which clicks reach it. An ordinary window, so that
// a window manager stacks it among its own and the program's, mapped later, goes above it
// (a manager keeps its windows below override-redirect ones).
int clickRecorder(Display* display, int x, int y, int width, int height)
{
    const Window root = DefaultRootWindow(display);
    XSetWindowAttributes attributes {};
    attributes.background_pixel = WhitePixel(display, DefaultScreen(display));
    attributes.event_mask = ButtonPressMask | ExposureMask;
    const Window window = XCreateWindow(display, root, x, y, unsigned(width), unsigned(height), 0,
        CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    XMapWindow(display, window);
    for (bool ready = false;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == Expose && !ready) {
            ready = true;
            std::printf("ready 0x%lx\n", window);
        } else if (event.type == ButtonPress) {
            std::printf("press %u %d %d\n", event.xbutton.button, event.xbutton.x_root,
                event.xbutton.y_root);
        }
        std::fflush(stdout);
    }
}

// Xlib's own handler ends the process on any error. While a window manager starts and the
// program shows its window, windows come and go between the tree walk's XQueryTree and its
// look at each child: a child gone by then is a BadWindow, which only means it is no longer
// one to find. The call that met it returns its failure, and the caller takes that.
int ignoreError(Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3)
        return usage();
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "xprobe: cannot open display '%s'\n",
            std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return 1;
    }
    XSetErrorHandler(ignoreError);
    const char* command = argv[1];
    const Window window = Window(std::strtoul(argv[2], nullptr, 0));
    int status = 0;
    if (!std::strcmp(command, "wait-window"))
        status = waitWindow(
            display, std::strtol(argv[2], nullptr, 10), argc > 3 ? std::atof(argv[3]) : 10);
    else if (!std::strcmp(command, "screenshot") && argc == 4)
        status = screenshot(display, window, argv[3]);
    else if (!std::strcmp(command, "resize") && argc == 5)
        XResizeWindow(display, window, unsigned(std::atoi(argv[3])), unsigned(std::atoi(argv[4])));
    else if (!std::strcmp(command, "close"))
        status = closeWindow(display, window);
    else if (!std::strcmp(command, "frame-extents"))
        status = frameExtents(display, std::atof(argv[2]));
    else if (!std::strcmp(command, "slow-manager"))
        status = slowManager(display, std::atoi(argv[2]));
    else if (!std::strcmp(command, "shape") && argc == 4)
        status = printShape(display, window, argv[3]);
    else if (!std::strcmp(command, "click-recorder") && argc == 6)
        status = clickRecorder(display, std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
            std::atoi(argv[5]));
    else
        status = usage();
    XSync(display, False);
    XCloseDisplay(display);
    return status;
}
