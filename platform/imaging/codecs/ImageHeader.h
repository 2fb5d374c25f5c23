// SPDX-License-Identifier: MIT
#pragma once

#include <QSize>

#include <memory>

namespace Imaging {

// What a decoder keeps of its header reader's work, so that the decode goes on from there
// instead of parsing the header again (the BMP's checked layout, the icon's chosen entry,
// JPEG's decompressor standing at the first scan). Each decoder defines its own.
struct DecoderState
{
    virtual ~DecoderState() = default;
};

// What a format's header reader learns before any pixel memory is allocated or the body
// of the file is read: the record recognition makes and the decode takes. A header
// reader is handed the file, or only its beginning, and the size of the whole file.
struct ImageHeader
{
    QSize size; // in pixels, as the header declares it
    int depth = 0; // bits per sample (PNG) or per pixel (BMP, icon bitmaps); 0 if unsaid
    int channels = 0; // samples per pixel as stored (PNG); 0 if unsaid
    // The decoder's own parsed state, or null where it keeps none (PNG and GIF need only
    // the size). Shared, so that the record can be copied; the decode that uses it is the
    // only one that changes it.
    std::shared_ptr<DecoderState> state;
    // The header reaches past the bytes given (which were fewer than the whole file): read
    // the whole file and ask again. The status returned with it is UnknownImageFormat.
    bool truncated = false;
    // How far into the file the image can reach: the pixel data's end where the header
    // says it, else the most a decode of this header would read. The file is read no
    // further; -1 is to its end.
    qint64 reach = -1;
};

} // namespace Imaging
