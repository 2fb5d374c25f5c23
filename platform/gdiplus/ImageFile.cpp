#include "ImageFile.h"

#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImageReader>
#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <cerrno>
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

// The formats the drawing API decodes that Qt can read too. Qt's reader would also take
// XPM, XBM and the PPM family, which the drawing API does not read.
bool isSupportedFormat(const QByteArray& format)
{
    static const std::array<QByteArray, 6> supported { "bmp", "dib", "jpeg", "jpg", "png", "gif" };
    return format == "ico"
        || std::find(supported.begin(), supported.end(), format) != supported.end();
}

std::int64_t littleEndian(const QByteArray& bytes, qsizetype at, int size)
{
    std::uint64_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | std::uint8_t(bytes[at + i]);
    const int bits = size * 8;
    return bits == 64 ? std::int64_t(value) : std::int64_t(value << (64 - bits)) >> (64 - bits);
}

// Qt's BMP reader accepts uncompressed pixel data that ends early and leaves the missing
// rows as whatever the allocation held. Such a file is treated as undecodable instead.
bool bmpPixelDataComplete(const QByteArray& bytes)
{
    constexpr qsizetype kFileHeader = 14;
    if (bytes.size() < kFileHeader + 16)
        return true; // too short to describe pixels; the decoder rejects it
    const std::int64_t dataOffset = littleEndian(bytes, 10, 4) & 0xFFFFFFFF;
    const std::int64_t infoSize = littleEndian(bytes, kFileHeader, 4) & 0xFFFFFFFF;
    std::int64_t width, height, bitCount, compression = 0;
    if (infoSize == 12) {
        width = littleEndian(bytes, 18, 2);
        height = littleEndian(bytes, 20, 2);
        bitCount = littleEndian(bytes, 24, 2) & 0xFFFF;
    } else {
        if (bytes.size() < kFileHeader + 20)
            return true;
        width = littleEndian(bytes, 18, 4);
        height = littleEndian(bytes, 22, 4);
        bitCount = littleEndian(bytes, 28, 2) & 0xFFFF;
        compression = littleEndian(bytes, 30, 4) & 0xFFFFFFFF;
    }
    constexpr std::int64_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;
    if (compression != kRgb && compression != kBitFields && compression != kAlphaBitFields)
        return true;
    if (width <= 0 || height == 0 || bitCount <= 0 || bitCount > 32)
        return true;
    const std::int64_t rowBytes = (width * bitCount + 31) / 32 * 4;
    return dataOffset + rowBytes * std::abs(height) <= bytes.size();
}

// Opening without blocking and checking the open descriptor keeps a FIFO or a terminal
// behind the name from stalling the caller, and leaves no window between check and read.
bool readRegularFile(const QString& path, QByteArray* bytes)
{
    const QByteArray native = path.toLocal8Bit();
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info
    {
    };
    bool ok = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (ok) {
        bytes->clear();
        std::array<char, 64 * 1024> chunk;
        for (;;) {
            const ssize_t n = ::read(fd, chunk.data(), chunk.size());
            if (n == 0)
                break;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                ok = false;
                break;
            }
            bytes->append(chunk.data(), n);
        }
    }
    ::close(fd);
    return ok;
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

} // namespace

Status readImageFile(const QString& path, EncodedImage* image)
{
    silenceImageWarnings();
    QByteArray bytes;
    if (!readRegularFile(path, &bytes))
        return FileNotFound;

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader::imageFormat(&buffer);
    if (!isSupportedFormat(format))
        return UnknownImageFormat;
    if ((format == "bmp" || format == "dib") && !bmpPixelDataComplete(bytes))
        return UnknownImageFormat;

    buffer.seek(0);
    QImageReader reader(&buffer, format);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return UnknownImageFormat;
    buffer.close();

    image->bytes = std::move(bytes);
    image->format = format;
    image->size = size;
    return Ok;
}

bool canDecodeScaled(const EncodedImage& image)
{
    return image.format == "jpeg" || image.format == "jpg";
}

Status decodeImage(
    const EncodedImage& image, int shrink, bool useEmbeddedColorManagement, QImage* decoded)
{
    QByteArray bytes = image.bytes; // shares the data; QBuffer needs a non-const array
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, image.format);
    reader.setAutoTransform(false);
    if (shrink > 1) {
        if (!canDecodeScaled(image) || (shrink != 2 && shrink != 4 && shrink != 8))
            return InvalidParameter;
        // Exactly the size the JPEG library produces at 1/shrink, so that no further
        // rescaling happens inside the reader.
        reader.setScaledSize(QSize((image.size.width() + shrink - 1) / shrink,
            (image.size.height() + shrink - 1) / shrink));
    }
    QImage result;
    if (!reader.read(&result))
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
