// SPDX-License-Identifier: MIT
#include "imaging/codecs/ImageBuffer.h"

#include "imaging/WorkCounters.h"

#include <cstdlib>
#include <limits>
#include <new>

namespace Imaging {

QImage newDecodedImage(QSize size, QImage::Format format, bool zeroed)
{
    if (size.isEmpty())
        return {};
    const std::size_t bytesPerLine = std::size_t(size.width()) * 4; // 32-bit rows need no padding
    const std::size_t bytes = bytesPerLine * std::size_t(size.height());
    if (bytesPerLine
        > std::size_t(std::numeric_limits<qsizetype>::max()) / std::size_t(size.height()))
        return {};
    void* pixels = zeroed ? std::calloc(bytes, 1) : std::malloc(bytes);
    if (!pixels)
        return {};
    // QImage's own record may fail to allocate too; the pixels are then freed here, so that
    // a decoder between two steps of a library never sees an exception.
    try {
        QImage image(
            static_cast<uchar*>(pixels), size.width(), size.height(), qsizetype(bytesPerLine),
            format, [](void* p) { std::free(p); }, pixels);
        if (image.isNull()) {
            std::free(pixels);
            return {};
        }
        countPixelsAllocated(qint64(size.width()) * size.height());
        return image;
    } catch (const std::bad_alloc&) {
        std::free(pixels);
        return {};
    }
}

} // namespace Imaging
