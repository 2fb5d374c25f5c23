// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

// Watches the application object connect to the window system. When no platform plugin
// can start (no X server behind DISPLAY, no Wayland compositor), Qt prints several lines
// and aborts with a core dump; instead the program prints one line on standard error,
// naming each platform tried and its display, and exits with code 1:
//   image-region: cannot open a display (platform "xcb", DISPLAY ":7")
// A platform no plugin has (-platform bogus) is named unknown, with the platforms Qt's
// plugin loader found, sorted:
//   image-region: unknown platform "bogus"; the platforms here are eglfs, ..., xcb
//
// Qt's messages are held back from construction until Connected(), then passed on in
// order to the handler installed before, so a start that succeeds prints what it always
// did. A fatal message that is not about the platform plugin is passed on, and Qt aborts
// as before. With QT_DEBUG_PLUGINS set the held messages come before the line.
class DisplayConnection
{
public:
    // `program` begins the line: the name the program was started by, without its folder.
    // A display named on the command line (Qt's -display, in `argv`) is the one the line
    // names for xcb, as it is the one Qt tried.
    explicit DisplayConnection(const char* program, int argc = 0, char** argv = nullptr);
    // Calls Connected() if it was not called.
    ~DisplayConnection();
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;

    // The application object exists: the held messages are passed on and Qt's messages go
    // to the previous handler again.
    void Connected();

private:
    bool m_watching = true;
};
