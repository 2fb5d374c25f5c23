// SPDX-License-Identifier: MIT
#pragma once

// The value types and status codes of the drawing layer. Numeric values follow the
// drawing API this layer stands in for, so that a status read in a debugger or a log
// means what that API's documentation says it means.

#include <cstdint>

class QPainter;

namespace Gdiplus {

using BYTE = std::uint8_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using ARGB = std::uint32_t;
using REAL = float;
using ULONG_PTR = std::uintptr_t;
using PixelFormat = std::int32_t;

// A device context is the painter that is active on a canvas while it paints.
using HDC = QPainter*;

enum Status : INT
{
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    NotImplemented = 6,
    WrongState = 8,
    FileNotFound = 10,
    UnknownImageFormat = 13,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
};

// 32 bits per pixel, 8 bits each of alpha, red, green and blue, not premultiplied;
// in memory the bytes of a pixel are blue, green, red, alpha.
inline constexpr PixelFormat PixelFormat32bppARGB = 0x26200A;

// Pixels are only ever lent for reading; the write and caller-buffer modes are refused.
enum ImageLockMode : UINT
{
    ImageLockModeRead = 0x0001,
};

struct BitmapData
{
    UINT Width = 0;
    UINT Height = 0;
    INT Stride = 0; // signed distance in bytes from one row to the next
    Gdiplus::PixelFormat PixelFormat = 0;
    void* Scan0 = nullptr; // first byte of row 0
    std::uintptr_t Reserved = 0;
};

} // namespace Gdiplus
