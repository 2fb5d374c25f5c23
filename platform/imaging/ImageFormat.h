// SPDX-License-Identifier: MIT
#pragma once

namespace Imaging {

// The file formats the engine decodes, each by its own decoder in codecs/. A cursor is an
// icon with hot spots; the icon decoder reads both. What each one is (its names, how its
// files begin, its decoder's calls) is its row of the format table (FormatTable.h).
enum class ImageFormat
{
    Bmp,
    Jpeg,
    Png,
    Gif,
    Ico,
    Cur
};

// The format's name as people write it: "BMP", "JPEG", ..., from the format table.
const char* formatName(ImageFormat format);

} // namespace Imaging
