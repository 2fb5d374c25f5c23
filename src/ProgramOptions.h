// SPDX-License-Identifier: MIT
#pragma once

#include "KeyRule.h"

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

    // The shaped window (--shaped): the silhouette itself is the window, frameless, with the
    // picture showing through it, instead of the form with its panel.
    bool shaped = false;
};
