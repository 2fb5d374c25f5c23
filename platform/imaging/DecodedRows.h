// SPDX-License-Identifier: MIT
#pragma once

#include <QImage>

namespace Imaging {

// What a decode tells, as it goes on, of the image it is filling: so that a caller can
// work on the top of a picture while the decoder is still writing its bottom.
class DecodedRows
{
public:
    virtual ~DecodedRows() = default;

    // Rows [0, rows) of `image` are final: the decoder writes them no more, on this call or
    // any later one. Called on the decoding thread, first with 0 (the image and its size
    // are known, no row is final yet), then with `rows` growing up to the image's height,
    // and `image` the same every time. The receiver may
    // keep a copy of `image`: the decoder goes on writing through the pixels it already
    // holds, which that copy shares. Whether the decode then succeeds is its status; the
    // calls stop when it fails.
    virtual void rowsDecoded(const QImage& image, int rows) noexcept = 0;
};

} // namespace Imaging
