// SPDX-License-Identifier: MIT
#pragma once

namespace Imaging {

// What the engine reports. The numbers are those of the drawing layer's statuses of the
// same names, so that the layer above hands them on unchanged.
enum Status : int
{
    Ok = 0,
    InvalidParameter = 2,
    OutOfMemory = 3,
    FileNotFound = 10,
    UnknownImageFormat = 13,
};

} // namespace Imaging
