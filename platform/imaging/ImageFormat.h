// SPDX-License-Identifier: MIT
#pragma once

namespace Imaging {

// The file formats the engine decodes, each by its own decoder in codecs/. A cursor is an
// icon with hot spots; the icon decoder reads both.
enum class ImageFormat
{
    Bmp,
    Jpeg,
    Png,
    Gif,
    Ico,
    Cur
};

} // namespace Imaging
