// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/DecodedRows.h"
#include "imaging/FormatTable.h"
#include "imaging/ImageFormat.h"
#include "imaging/ImagingStatus.h"
#include "imaging/LoadReport.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace Imaging {

// A file read into memory whose content is one of the formats the engine decodes, with
// the record its format's header reader made: the decode goes on from that record and
// does not parse the header again. Move-only, as a JPEG's record holds its decompressor.
struct EncodedImage
{
    QByteArray bytes;
    ImageFormat format = ImageFormat::Bmp;
    FormatHeader header; // the alternative of `format`'s row

    QSize size() const { return commonHeader(header).size; }
};

// Each call below tells `report` why, when given: readImageFile starts it afresh and says
// what was read or why not; recogniseImage fills it as a load would; decodeImage goes on in
// the report of the image's load, adding the decode's scale, or why the decode failed when
// the load had not failed already.

// Reads the file at `path` and recognises it, header first: a file its header refuses is
// not read further, and none past what its image can reach (ImageHeader::reach). Only regular files
// are read: a missing file, a folder, a FIFO or a device is FileNotFound; a file larger than
// kMaxFileBytes is OutOfMemory unread. A file that changes while it is read is read again; one that
// keeps changing, or is longer than its size says, is FileNotFound.
Status readImageFile(const QString& path, EncodedImage* image, LoadReport* report = nullptr);

// Recognises bytes by their content. Content that is not BMP, JPEG, PNG, GIF, ICO or CUR, or
// whose header is broken, is UnknownImageFormat; an image over the limits is OutOfMemory.
// Nothing is decoded yet.
Status recogniseImage(QByteArray bytes, EncodedImage* image, LoadReport* report = nullptr);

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
// nothing); the status still says whether the decode succeeded. The first decode of a
// JPEG takes the decompressor its record keeps (so `image` is not const); later ones read
// its markers again.
Status decodeImage(EncodedImage& image, int eighths, QImage* decoded, LoadReport* report = nullptr,
    DecodedRows* told = nullptr);

} // namespace Imaging
