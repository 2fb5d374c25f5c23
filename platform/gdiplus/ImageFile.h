#pragma once

#include "GdiplusTypes.h"

#include <QImage>
#include <QString>

namespace Gdiplus {

// Reads the file at `path` into memory once and decodes it by its content. Only regular
// files are read: a missing file, a folder, a FIFO or a device is FileNotFound. Content
// that is not BMP, JPEG, PNG, GIF or ICO, or that the decoder rejects, is
// UnknownImageFormat. No EXIF rotation is applied. The embedded colour profile is
// converted to sRGB only with `useEmbeddedColorManagement`; otherwise it is dropped and
// the stored values are used as they are. On success *image is Format_ARGB32 when the
// file has an alpha channel and Format_RGB32 otherwise.
Status readImageFile(const QString& path, bool useEmbeddedColorManagement, QImage* image);

} // namespace Gdiplus
