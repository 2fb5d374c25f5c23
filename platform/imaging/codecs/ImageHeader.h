// SPDX-License-Identifier: MIT
#pragma once

#include <QSize>

namespace Imaging {

// What a format's header reader learns before any pixel memory is allocated or the body
// of the file is read: the part of its record every format has. Each decoder's own record
// (BmpHeader, JpegHeader, ...) adds what its decode goes on from, so that the decode does
// not parse the header again. A header reader is handed the file, or only its beginning,
// and the size of the whole file.
struct ImageHeader
{
    QSize size; // in pixels, as the header declares it
    int depth = 0; // bits per sample (PNG) or per pixel (BMP, icon bitmaps); 0 if unsaid
    int channels = 0; // samples per pixel as stored (PNG); 0 if unsaid
    // The header reaches past the bytes given (which were fewer than the whole file): read
    // the whole file and ask again. The status returned with it is UnknownImageFormat.
    bool truncated = false;
    // How far into the file the image can reach: the pixel data's end where the header
    // says it, else the most a decode of this header would read. The file is read no
    // further; -1 is to its end.
    qint64 reach = -1;
};

} // namespace Imaging
