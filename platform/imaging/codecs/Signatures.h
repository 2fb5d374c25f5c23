// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArrayView>

namespace Imaging {

// How each format's files begin, for recognition and for the decoders that check it
// again (an icon's PNG images, a GIF's two versions).
inline constexpr QByteArrayView kBmpSignature("BM", 2);
inline constexpr QByteArrayView kJpegSignature("\xFF\xD8\xFF", 3);
inline constexpr QByteArrayView kPngSignature("\x89PNG\r\n\x1A\n", 8);
inline constexpr QByteArrayView kGif87aSignature("GIF87a", 6);
inline constexpr QByteArrayView kGif89aSignature("GIF89a", 6);
// An icon directory's reserved field (0) and type: 1 for an icon, 2 for a cursor.
inline constexpr QByteArrayView kIcoSignature("\0\0\1\0", 4);
inline constexpr QByteArrayView kCurSignature("\0\0\2\0", 4);

} // namespace Imaging
