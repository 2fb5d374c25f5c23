// SPDX-License-Identifier: MIT
#pragma once

#include "export/ExportFile.h"
#include "export/ExportSource.h"

#include <QByteArray>

// Writes the silhouette as an X bitmap, the C source XWriteBitmapFile writes and
// XReadBitmapFile reads:
//   #define NAME_width w
//   #define NAME_height h
//   static unsigned char NAME_bits[] = {
//      0x06, ...};
// rows top to bottom, each padded to whole bytes, the leftmost pixel in a byte's least
// significant bit; a set bit is a shape pixel. A bitmap of 0 pixels has an empty array.
void writeXbm(const ExportSource& source, const QByteArray& name, ExportFile* out);

// A C identifier from a file's name, as bitmap(1) makes one: the name without folder and
// extension, every character other than a letter, a digit or '_' made '_', and '_' before
// a leading digit; "silhouette" for a name with nothing left.
QByteArray xbmName(const QByteArray& path);
