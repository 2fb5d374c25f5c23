// SPDX-License-Identifier: MIT
#pragma once

#include "KeyRule.h"
#include "export/ExportFormat.h"

#include <QByteArray>
#include <QString>

// What the command line asks of the program, as a value: main reads it before any window
// system is opened and hands it to the form, which hands the panel its share. Nothing here
// is global; every default is the program's behaviour with no option given.
struct ProgramOptions
{
    // The folder both pictures are read from. Empty, the default, is the process's current
    // folder: the names are then opened relative to it at every repaint, so the folder the
    // process stands in is read even after it was renamed. A FOLDER from the command line
    // is absolute, made so at start.
    QString folder;
    // Whether each repaint says on standard error what it read from each file, or why
    // nothing of it shows (the --verbose option).
    bool verbose = false;
    // Which of the bitmap's pixels are background.
    KeyRule key;
    // Whether the panel starts showing how the region is made (the --rectangles option; R
    // toggles it in the window).
    bool rectangles = false;

    // The export (--export, --format, --bitmap): with `exportTo` set, the program writes
    // the silhouette there and exits instead of opening a window.
    // The output as the kernel has its name; "-" is standard output; empty: no export.
    QByteArray exportTo;
    ExportFormat exportFormat = ExportFormat::Svg;
    // The bitmap to export, absolute; empty is 503.bmp in `folder`.
    QString exportBitmap;

    // The shaped window (--shaped): the silhouette itself is the window, frameless, with the
    // picture showing through it, instead of the form with its panel.
    bool shaped = false;
};
