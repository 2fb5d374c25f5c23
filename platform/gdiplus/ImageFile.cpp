// SPDX-License-Identifier: MIT
#include "ImageFile.h"

#include "FileSnapshot.h"
#include "ImageLimits.h"
#include "codecs/BmpDecoder.h"
#include "codecs/GifDecoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImageReader>
#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Format_ARGB32 and Format_RGB32 store each pixel as a native 32-bit 0xAARRGGBB value,
// which is the blue, green, red, alpha byte order the pixel block promises only on a
// little-endian host.
// FIXME: a big-endian host needs the decoded pixels byte-swapped into that order.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "pixel blocks assume a little-endian host");

namespace Gdiplus {

namespace {

// How much of a file is read before its header decides: enough for every header the
// formats put first, and for the markers a JPEG usually has before its frame header.
constexpr qint64 kHeaderBytes = 64 * 1024;

// The format a file's first bytes announce, if any.
bool formatFromMagic(const QByteArray& bytes, ImageFormat* format)
{
    auto starts = [&](const char* magic, qsizetype length) {
        return bytes.size() >= length && std::memcmp(bytes.constData(), magic, length) == 0;
    };
    if (starts("BM", 2))
        *format = ImageFormat::Bmp;
    else if (starts("\xFF\xD8\xFF", 3))
        *format = ImageFormat::Jpeg;
    else if (starts("\x89PNG\r\n\x1A\n", 8))
        *format = ImageFormat::Png;
    else if (starts("GIF87a", 6) || starts("GIF89a", 6))
        *format = ImageFormat::Gif;
    else if (starts("\0\0\1\0", 4))
        *format = ImageFormat::Ico;
    else
        return false;
    return true;
}

const char* qtFormatName(ImageFormat format)
{
    switch (format) {
    case ImageFormat::Bmp:
        return "bmp";
    case ImageFormat::Jpeg:
        return "jpeg";
    case ImageFormat::Png:
        return "png";
    case ImageFormat::Gif:
        return "gif";
    case ImageFormat::Ico:
        return "ico";
    }
    return "";
}

// Qt's image handlers report damaged files as warnings. A picture that fails to load is
// an ordinary event here, so they stay quiet unless the user's own logging rules
// (QT_LOGGING_RULES, qtlogging.ini) turn them back on; those are applied after these.
void silenceImageWarnings()
{
    static const bool once = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));
        return true;
    }();
    Q_UNUSED(once);
}

// libpng reports a damaged file on standard error by itself, past Qt's logging. While one
// of Qt's readers runs, standard error goes to /dev/null, unless the user's logging rules
// asked for image warnings. Painting happens on one thread, so nothing else writes then.
class QuietStandardError
{
public:
    QuietStandardError()
    {
        static const QLoggingCategory imageIo("qt.gui.imageio");
        if (imageIo.isWarningEnabled())
            return;
        std::fflush(stderr);
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null < 0)
            return;
        m_saved = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
        if (m_saved >= 0)
            ::dup2(null, 2);
        ::close(null);
    }
    ~QuietStandardError()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
    }
    QuietStandardError(const QuietStandardError&) = delete;
    QuietStandardError& operator=(const QuietStandardError&) = delete;

private:
    int m_saved = -1;
};

} // namespace

namespace {

// Reads the header of `bytes` (the file, or its first bytes) through the format's own
// header reader.
Status readHeader(const QByteArray& bytes, qint64 fileSize, ImageFormat format, ImageHeader* header)
{
    if (format == ImageFormat::Bmp)
        return readBmpHeader(bytes, fileSize, header);
    if (format == ImageFormat::Gif)
        return readGifHeader(bytes, fileSize, header);

    silenceImageWarnings();
    QByteArray shared = bytes; // QBuffer needs a non-const array
    QBuffer buffer(&shared);
    buffer.open(QIODevice::ReadOnly);
    const QuietStandardError quiet;
    QImageReader reader(&buffer, qtFormatName(format));
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty()) {
        header->truncated = bytes.size() < fileSize;
        return UnknownImageFormat;
    }
    if (qint64(size.width()) * size.height() > kMaxPixels)
        return OutOfMemory;
    header->size = size;
    return Ok;
}

// Recognises the bytes read so far; when the header reaches past them, reads the whole
// file and asks again.
Status recogniseSnapshot(FileSnapshot& file, QByteArray* bytes, EncodedImage* image)
{
    for (;;) {
        ImageFormat format;
        if (!formatFromMagic(*bytes, &format))
            return UnknownImageFormat;
        ImageHeader header;
        const Status status = readHeader(*bytes, file.size(), format, &header);
        if (status == Ok) {
            image->format = format;
            image->size = header.size;
            return Ok;
        }
        if (!header.truncated || bytes->size() >= file.size())
            return status;
        if (file.readFirst(file.size(), bytes) != FileSnapshot::Read::Ok)
            return FileNotFound;
    }
}

} // namespace

Status readImageFile(const QString& path, EncodedImage* image)
{
    // A file rewritten in place while it is read would give a mix of both versions: the
    // read counts only when the file is unchanged from before it to after it.
    for (int attempt = 0; attempt < 3; ++attempt) {
        FileSnapshot file;
        if (const Status status = file.open(path); status != Ok)
            return status;
        QByteArray bytes;
        if (file.readFirst(kHeaderBytes, &bytes) != FileSnapshot::Read::Ok)
            continue;
        EncodedImage recognised;
        const Status status = recogniseSnapshot(file, &bytes, &recognised);
        if (status == FileNotFound)
            continue; // the rest of the file could not be read as it was
        if (status != Ok)
            return status;
        if (file.readFirst(file.size(), &bytes) != FileSnapshot::Read::Ok || !file.unchanged())
            continue;
        recognised.bytes = std::move(bytes);
        *image = std::move(recognised);
        return Ok;
    }
    return FileNotFound;
}

Status recogniseImage(QByteArray bytes, EncodedImage* image)
{
    ImageFormat format;
    if (!formatFromMagic(bytes, &format))
        return UnknownImageFormat;
    ImageHeader header;
    if (const Status status = readHeader(bytes, bytes.size(), format, &header); status != Ok)
        return status;
    image->bytes = std::move(bytes);
    image->format = format;
    image->size = header.size;
    return Ok;
}

QSize shrunkSize(QSize size, int shrink)
{
    return QSize((size.width() + shrink - 1) / shrink, (size.height() + shrink - 1) / shrink);
}

bool canDecodeScaled(const EncodedImage& image)
{
    return image.format == ImageFormat::Jpeg;
}

Status decodeImage(
    const EncodedImage& image, int shrink, bool useEmbeddedColorManagement, QImage* decoded)
{
    QImage result;
    if (image.format == ImageFormat::Bmp || image.format == ImageFormat::Gif) {
        if (shrink > 1)
            return InvalidParameter;
        return image.format == ImageFormat::Bmp ? decodeBmp(image.bytes, decoded)
                                                : decodeGif(image.bytes, decoded);
    }

    QByteArray bytes = image.bytes; // shares the data; QBuffer needs a non-const array
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, qtFormatName(image.format));
    reader.setAutoTransform(false);
    reader.setAllocationLimit(kQtAllocationLimitMiB);
    if (shrink > 1) {
        if (!canDecodeScaled(image) || (shrink != 2 && shrink != 4 && shrink != 8))
            return InvalidParameter;
        // Exactly the size the JPEG library produces at 1/shrink, so that no further
        // rescaling happens inside the reader.
        reader.setScaledSize(shrunkSize(image.size, shrink));
    }
    bool read = false;
    {
        const QuietStandardError quiet;
        read = reader.read(&result);
    }
    if (!read)
        return UnknownImageFormat;

    if (useEmbeddedColorManagement && result.colorSpace().isValid())
        result.convertToColorSpace(QColorSpace::SRgb);
    result.setColorSpace(QColorSpace());

    const QImage::Format target
        = result.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    if (result.format() != target)
        result.convertTo(target);
    if (result.isNull())
        return OutOfMemory;
    *decoded = std::move(result);
    return Ok;
}

} // namespace Gdiplus
