// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/LoadReport.h"

#include <QByteArray>

// What --verbose prints for one file of a repaint: the file's name as the kernel has it,
// then what was read (format, size, the scale it was decoded at) or why nothing of it
// shows (missing, not a regular file, no permission, over which limit with both figures,
// damaged and where). One line, without its newline:
//   /home/me/pictures/503.bmp: BMP, 202x165, decoded whole
// A non-empty `note` (what became of the file after it was read) follows after "; ":
//   /home/me/pictures/503.bmp: BMP, 20x16, decoded whole; key pixel 40,3 is outside the bitmap
QByteArray loadReportLine(
    const QByteArray& path, const Imaging::LoadReport& report, const QByteArray& note = {});

// Writes the line to standard error, after the program's name, in one piece.
void printLoadReport(
    const QByteArray& path, const Imaging::LoadReport& report, const QByteArray& note = {});
