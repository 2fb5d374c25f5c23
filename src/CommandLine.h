// SPDX-License-Identifier: MIT
#pragma once

#include <optional>

// The program's own arguments, read before any window system is opened, so that help, the
// version and a wrong argument need no display:
//   image-region [FOLDER]   reads 051946.jpg and 503.bmp from FOLDER instead of the
//                           current folder (SetPictureFolder with its absolute path)
//   --help, --version       print to standard output; the exit code is 0
//   anything else           one line on standard error; the exit code is 2, and so for a
//                           FOLDER that is not an existing folder or a second FOLDER
// Returns the exit code when the program is to stop here, nothing when it is to run.
std::optional<int> ReadCommandLine(int argc, char* argv[]);
