// SPDX-License-Identifier: MIT
#pragma once

#include "export/ExportFile.h"
#include "export/ExportSource.h"

// The PNG export in its plain form, the one the program had before it coded its own
// deflate stream: the same RGBA rows (shape 00 80 00 FF, the rest 00 00 00 00) laid out
// whole, one at a time, and handed to libpng's encoder (level 1, filter None). The tests
// compare the program's PNG with it pixel for pixel; the bytes may differ. An encoder
// failure fails `out` with libpng's reason.
void writeReferencePng(const ExportSource& source, ExportFile* out);
