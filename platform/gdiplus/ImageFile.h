// SPDX-License-Identifier: MIT
#pragma once

#include "GdiplusTypes.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace Gdiplus {

// The file formats the layer decodes, each by its own decoder in codecs/.
enum class ImageFormat
{
    Bmp,
    Jpeg,
    Png,
    Gif,
    Ico
};

// A file read into memory whose content is one of the formats the layer decodes.
struct EncodedImage
{
    QByteArray bytes;
    ImageFormat format = ImageFormat::Bmp;
    QSize size; // from the header
};

// Reads the file at `path` and recognises it, header first: a file its header refuses is
// not read further. Only regular files are read: a missing file, a folder, a FIFO or a
// device is FileNotFound; a file larger than kMaxFileBytes is OutOfMemory unread. A file
// that changes while it is read is read again; one that keeps changing, or is longer
// than its size says, is FileNotFound.
Status readImageFile(const QString& path, EncodedImage* image);

// Recognises bytes by their content. Content that is not BMP, JPEG, PNG, GIF or ICO, or
// whose header is broken, is UnknownImageFormat; an image over the limits is OutOfMemory.
// Nothing is decoded yet.
Status recogniseImage(QByteArray bytes, EncodedImage* image);

// The size an image of `size` decodes to at 1/shrink: each side rounded up, as the JPEG
// library rounds it.
QSize shrunkSize(QSize size, int shrink);

// Whether decodeImage can shrink this image while decoding (JPEG can, by 2, 4 or 8).
bool canDecodeScaled(const EncodedImage& image);

// Decodes the image, at 1/shrink of its size where shrink is 2, 4 or 8 (JPEG only; any
// other shrink is InvalidParameter). No EXIF rotation is applied. The embedded colour
// profile is converted to sRGB only with `useEmbeddedColorManagement`; otherwise it is
// dropped and the stored values are used as they are. The result is Format_ARGB32 when the
// file has an alpha channel and Format_RGB32 otherwise. A decoder failure is
// UnknownImageFormat.
Status decodeImage(
    const EncodedImage& image, int shrink, bool useEmbeddedColorManagement, QImage* decoded);

} // namespace Gdiplus
