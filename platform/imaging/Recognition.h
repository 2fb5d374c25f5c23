// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/DecodedRows.h"
#include "imaging/ImageFormat.h"
#include "imaging/ImagingStatus.h"
#include "imaging/codecs/ImageHeader.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace Imaging {

// A file read into memory whose content is one of the formats the engine decodes, with
// the record its header reader made: the decode goes on from that record and does not
// parse the header again.
struct EncodedImage
{
    QByteArray bytes;
    ImageFormat format = ImageFormat::Bmp;
    ImageHeader header;

    QSize size() const { return header.size; }
};

// Reads the file at `path` and recognises it, header first: a file its header refuses is
// not read further, and none past what its image can reach (ImageHeader::reach). Only regular files
// are read: a missing file, a folder, a FIFO or a device is FileNotFound; a file larger than
// kMaxFileBytes is OutOfMemory unread. A file that changes while it is read is read again; one that
// keeps changing, or is longer than its size says, is FileNotFound. The thread's load
// report (LoadReport.h) is started afresh and says what was read, or why not.
Status readImageFile(const QString& path, EncodedImage* image);

// Recognises bytes by their content. Content that is not BMP, JPEG, PNG, GIF or ICO, or
// whose header is broken, is UnknownImageFormat; an image over the limits is OutOfMemory.
// Nothing is decoded yet.
Status recogniseImage(QByteArray bytes, EncodedImage* image);

// Whether the image can be decoded reduced, at eighths/8 of its size (JPEG can).
bool canDecodeScaled(const EncodedImage& image);
// The size the image decodes to at eighths/8: each side rounded up, at least 1.
QSize scaledSize(const EncodedImage& image, int eighths);

// Decodes the image at eighths/8 of its size: 8 is whole, any other value from 1 to 16
// only where canDecodeScaled (else InvalidParameter). The pixels are the file's own: no
// EXIF rotation, no colour profile. The result is Format_ARGB32 when the file has alpha
// or transparency and Format_RGB32 otherwise; each format's decoder documents its edge
// cases. Broken data is UnknownImageFormat, a limit or a failed allocation OutOfMemory.
// `told`, when given, hears of a JPEG's rows as they are decoded (other formats say
// nothing); the status still says whether the decode succeeded.
Status decodeImage(
    const EncodedImage& image, int eighths, QImage* decoded, DecodedRows* told = nullptr);

} // namespace Imaging
