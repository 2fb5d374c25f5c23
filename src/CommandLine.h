// SPDX-License-Identifier: MIT
#pragma once

#include "ProgramOptions.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// The program's own arguments, read before any window system is opened, so that help, the
// version, an export and a wrong argument need no display:
//   image-region [--verbose] [FOLDER]
//                           reads 051946.jpg and 503.bmp from FOLDER instead of the
//                           current folder (made absolute now);
//                           --verbose says at every repaint what each file gave
//   --export=OUTPUT [--format=NAME] [--bitmap=FILE]
//                           writes the silhouette of FILE (default FOLDER's 503.bmp) to
//                           OUTPUT ("-": standard output) and opens no window; the format
//                           is NAME, or else OUTPUT's extension; each also takes its value
//                           as the next argument
//   --key=#RRGGBB, --key=X,Y, --tolerance=N, --alpha=N, --invert
//                           the rule that makes a pixel background (KeyRule.h)
//   --rectangles            starts with the rectangles view on
//   --shaped                the window is the bitmap's silhouette itself (ShapedWindow.h)
//   --help, --version       print to standard output; the exit code is 0
//   anything else           one line on standard error; the exit code is 2, and so for a
//                           FOLDER that is not an existing folder or a second FOLDER
// Qt's own options (-platform, -display, -style, -qwindowgeometry and the rest, with one
// dash or two) are passed over with their values and left in argv, where the application
// object takes them, as in any Qt program.
struct CommandLine
{
    enum class Action
    {
        Run,
        Help,
        Version,
        Refuse
    };
    Action action = Action::Run;
    bool verbose = false;
    bool shaped = false; // --shaped
    QList<QByteArray> folders; // each FOLDER as typed, bytes and all
    QByteArray refusal; // for Refuse: the reason, one sentence, as typed

    // The export: OUTPUT as typed (empty: no export), the format it is written in, and
    // FILE as typed (empty: FOLDER's 503.bmp).
    QByteArray exportTo;
    ExportFormat exportFormat = ExportFormat::Svg;
    QByteArray exportBitmap;
    // The key rule and the rectangles view.
    KeyRule key;
    bool keyColorGiven = false; // --key or --tolerance: --alpha then adds to the colour key
    bool rectangles = false;
};

// Reads the arguments that follow the program's name.
CommandLine parseCommandLine(const QList<QByteArray>& arguments);

// The folder FOLDER names, made absolute and decoded as file names are (FileName.h), or
// in `refusal` why it names none.
QString folderFromArgument(const QByteArray& folder, QByteArray* refusal);

// Does what the command line says that needs no window: prints the help, the version or
// the refusal. Returns the exit code when the program is to stop here; nothing when it is
// to run, with what it is to run with in `options`.
std::optional<int> ReadCommandLine(int argc, char* argv[], ProgramOptions* options);
