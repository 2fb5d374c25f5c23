// SPDX-License-Identifier: MIT
#include "ImageFile.h"

#include "BmpDecoder.h"
#include "ImageLimits.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImageReader>
#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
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

bool isBmp(const QByteArray& format)
{
    return format == "bmp" || format == "dib";
}

// The formats the drawing API decodes that Qt can read too. Qt's reader would also take
// XPM, XBM and the PPM family, which the drawing API does not read.
bool isSupportedFormat(const QByteArray& format)
{
    static const std::array<QByteArray, 7> supported { "bmp", "dib", "jpeg", "jpg", "png", "gif",
        "ico" };
    return std::find(supported.begin(), supported.end(), format) != supported.end();
}

bool sameVersion(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec
        && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ctim.tv_sec == b.st_ctim.tv_sec
        && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Reads the whole open file from its start; false on a read error.
Status readAll(int fd, QByteArray* bytes)
{
    bytes->clear();
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return FileNotFound;
    std::array<char, 64 * 1024> chunk;
    for (;;) {
        const ssize_t n = ::read(fd, chunk.data(), chunk.size());
        if (n == 0)
            return Ok;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return FileNotFound;
        }
        // The file may grow while it is read; the limit holds all the same.
        if (bytes->size() + n > kMaxFileBytes)
            return OutOfMemory;
        bytes->append(chunk.data(), n);
    }
}

// Opening without blocking and checking the open descriptor keeps a FIFO or a terminal
// behind the name from stalling the caller, and leaves no window between check and read.
Status readRegularFile(const QString& path, QByteArray* bytes)
{
    const QByteArray native = path.toLocal8Bit();
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return FileNotFound;
    struct stat before
    {
    };
    Status status = FileNotFound;
    if (::fstat(fd, &before) == 0 && S_ISREG(before.st_mode)) {
        // A file rewritten in place while it is read would give a mix of both versions:
        // the read counts only when the file is unchanged from before it to after it.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (before.st_size > kMaxFileBytes) {
                status = OutOfMemory;
                break;
            }
            bytes->reserve(qsizetype(before.st_size));
            status = readAll(fd, bytes);
            struct stat after
            {
            };
            if (status != Ok || ::fstat(fd, &after) != 0)
                break;
            if (sameVersion(before, after) && bytes->size() == after.st_size)
                break;
            status = FileNotFound;
            before = after;
        }
    }
    ::close(fd);
    if (status != Ok)
        bytes->clear();
    return status;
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

Status readImageFile(const QString& path, EncodedImage* image)
{
    QByteArray bytes;
    if (const Status status = readRegularFile(path, &bytes); status != Ok)
        return status;
    return recogniseImage(std::move(bytes), image);
}

Status recogniseImage(QByteArray bytes, EncodedImage* image)
{
    silenceImageWarnings();
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (!isSupportedFormat(format))
        return UnknownImageFormat;

    QSize size;
    if (isBmp(format)) {
        if (const Status status = readBmpSize(bytes, &size); status != Ok)
            return status;
    } else {
        buffer.seek(0);
        const QuietStandardError quiet;
        QImageReader reader(&buffer, format);
        size = reader.size();
        if (!size.isValid() || size.isEmpty())
            return UnknownImageFormat;
        if (qint64(size.width()) * size.height() > kMaxPixels)
            return OutOfMemory;
    }
    buffer.close();

    image->bytes = std::move(bytes);
    image->format = format;
    image->size = size;
    return Ok;
}

QSize shrunkSize(QSize size, int shrink)
{
    return QSize((size.width() + shrink - 1) / shrink, (size.height() + shrink - 1) / shrink);
}

bool canDecodeScaled(const EncodedImage& image)
{
    return image.format == "jpeg" || image.format == "jpg";
}

Status decodeImage(
    const EncodedImage& image, int shrink, bool useEmbeddedColorManagement, QImage* decoded)
{
    QImage result;
    if (isBmp(image.format)) {
        if (shrink > 1)
            return InvalidParameter;
        return decodeBmp(image.bytes, decoded);
    }

    QByteArray bytes = image.bytes; // shares the data; QBuffer needs a non-const array
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, image.format);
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
