// SPDX-License-Identifier: MIT
#include "gdiplus/TGPImage.h"

#include "gdiplus/GdiplusStartup.h"
#include "imaging/DecodeScale.h"
#include "imaging/FileName.h"
#include "imaging/Recognition.h"

#include <QString>
#include <cstdlib>
#include <cstring>

namespace Gdiplus {

namespace {

// The engine's statuses carry the numbers of the drawing layer's.
static_assert(int(Imaging::Ok) == Ok && int(Imaging::InvalidParameter) == InvalidParameter
    && int(Imaging::OutOfMemory) == OutOfMemory && int(Imaging::FileNotFound) == FileNotFound
    && int(Imaging::UnknownImageFormat) == UnknownImageFormat);

// The cast is sound just for the statuses whose numbers the assertion above ties together; another
// engine status needs its own line there before it may pass through here.
Status fromEngine(Imaging::Status status)
{
    return Status(int(status));
}

} // namespace

TGPImage::TGPImage(const wchar_t* filename, bool useEmbeddedColorManagement)
{
    loadFile(filename, useEmbeddedColorManagement);
}

TGPImage::~TGPImage() = default;

// Each early return leaves m_width at 0, which is what isValid() tests, so a failed load needs no
// flag of its own. The size is set last, once nothing can fail any more.
void TGPImage::loadFile(const wchar_t* filename, bool useEmbeddedColorManagement)
{
    if (!GdiplusIsStarted()) {
        setStatus(GdiplusNotInitialized);
        return;
    }
    if (!filename) {
        setStatus(InvalidParameter);
        return;
    }
    // Colour management would need the embedded profiles, which the decoders drop
    // unread; the program never asks for it, and an unmanaged picture is not what this
    // caller asked for.
    if (useEmbeddedColorManagement) {
        setStatus(NotImplemented);
        return;
    }
    // The wide name keeps a byte that is not UTF-8 as its escape, which the engine turns
    // back into that byte; QString::fromWCharArray would replace it.
    Imaging::EncodedImage encoded;
    Status status = fromEngine(
        Imaging::readImageFile(Imaging::fileNameFromWide(filename), &encoded, &m_report));
    if (status != Ok) {
        setStatus(status);
        return;
    }
    m_encoded = std::move(encoded);
    // Here the size comes from the encoded file and m_scan0 stays null. That null is how
    // ensurePixels and imageForDrawing know that a decode is still to come.
    if (Imaging::canDecodeScaled(m_encoded)) {
        m_width = m_encoded.size().width();
        m_height = m_encoded.size().height();
        return;
    }
    // Formats that cannot be decoded partly are decoded now, so a broken file fails here.
    QImage decoded;
    // The scale is in eighths, so 8 asks for the full size.
    status = fromEngine(Imaging::decodeImage(m_encoded, 8, &decoded, &m_report));
    if (status != Ok) {
        m_encoded = {};
        setStatus(status);
        return;
    }
    adoptDecoded(std::move(decoded));
}

// The image is stored before its address is taken, so m_scan0 points into memory that m_decoded
// keeps alive. The reduced copy goes too, since the full pixels serve every later drawing.
void TGPImage::adoptDecoded(QImage decoded)
{
    m_decoded = std::move(decoded);
    m_encoded = {};
    m_shrunk = {};
    // The pixels are only read through m_scan0. A shrink that follows the decode may
    // still hold a copy of the image while it reads it, and bits() would detach from it.
    adoptPixels(const_cast<BYTE*>(m_decoded.constBits()), m_decoded.width(), m_decoded.height(),
        static_cast<INT>(m_decoded.bytesPerLine()));
}

// A set m_scan0 means the pixels are there and makes repeated calls cheap. After a failed decode
// it is still null and the file's bytes are still held, so the next call tries again.
Status TGPImage::ensurePixels(Imaging::DecodedRows* told)
{
    if (m_scan0)
        return Ok;
    if (!isValid())
        return InvalidParameter;
    return decodeWhole(told);
}

Status TGPImage::decodeWhole(Imaging::DecodedRows* told)
{
    QImage decoded;
    const Status status = fromEngine(Imaging::decodeImage(m_encoded, 8, &decoded, &m_report, told));
    if (status != Ok)
        return status;
    // Callers may already have been given the size, and GetPixel and LockBits check their bounds
    // against it before decoding. Pixels of another size would make those checks wrong.
    if (decoded.width() != m_width || decoded.height() != m_height)
        return UnknownImageFormat;
    adoptDecoded(std::move(decoded));
    return Ok;
}

void TGPImage::adoptPixels(BYTE* scan0, INT width, INT height, INT stride)
{
    m_scan0 = scan0;
    m_width = width;
    m_height = height;
    m_stride = stride;
}

UINT TGPImage::GetWidth()
{
    if (!isValid()) {
        setStatus(InvalidParameter);
        return 0;
    }
    return static_cast<UINT>(m_width);
}

UINT TGPImage::GetHeight()
{
    if (!isValid()) {
        setStatus(InvalidParameter);
        return 0;
    }
    return static_cast<UINT>(m_height);
}

QImage TGPImage::imageForDrawing(QSize target, Status* status, Imaging::DecodedRows* told)
{
    *status = Ok;
    if (!m_scan0) {
        const int eighths = Imaging::drawScaleEighths(m_encoded, target);
        if (eighths < 8) {
            // One reduced decode is kept, for one scale. With 4 eighths held, a drawing that needs
            // 2 decodes again and replaces it, and going back to 4 decodes once more.
            if (m_shrunk.isNull() || m_eighths != eighths) {
                *status = fromEngine(
                    Imaging::decodeImage(m_encoded, eighths, &m_shrunk, &m_report, told));
                m_eighths = eighths;
                if (*status != Ok) {
                    // m_eighths already names the scale that failed, so a picture left here would
                    // be taken for a good one by the next drawing at that scale.
                    m_shrunk = {};
                    return {};
                }
            }
            return m_shrunk;
        }
        *status = ensurePixels(told);
        if (*status != Ok)
            return {};
    }
    if (!m_decoded.isNull())
        return m_decoded;
    // QImage needs a positive, 32-bit aligned row distance; a bottom-up or unaligned block
    // is copied row by row.
    const bool aligned = reinterpret_cast<std::uintptr_t>(m_scan0) % 4 == 0;
    // This QImage refers to the pixels without copying them, so it must not be used after their
    // owner frees them.
    if (m_stride > 0 && aligned)
        return QImage(
            static_cast<const uchar*>(m_scan0), m_width, m_height, m_stride, QImage::Format_ARGB32);
    QImage copy(m_width, m_height, QImage::Format_ARGB32);
    if (copy.isNull()) {
        *status = OutOfMemory;
        return {};
    }
    // m_scan0 is the top row even when the stride is negative: with stride -8, row 2 starts 16
    // bytes before it. The offset is computed in qsizetype so that a large bitmap does not
    // overflow 32 bits.
    for (INT y = 0; y < m_height; ++y)
        std::memcpy(copy.scanLine(y), m_scan0 + qsizetype(y) * m_stride, std::size_t(m_width) * 4);
    return copy;
}

TGPBitmap::TGPBitmap(const wchar_t* filename, bool useEmbeddedColorManagement)
{
    loadFile(filename, useEmbeddedColorManagement);
}

TGPBitmap::TGPBitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0)
{
    if (!GdiplusIsStarted()) {
        setStatus(GdiplusNotInitialized);
        return;
    }
    // Both sides are widened first, because width * 4 and the absolute value of the lowest INT do
    // not fit in 32 bits. For width 3, strides 12 and -12 pass, 8 is too short and 14 is no
    // multiple of 4.
    const bool strideFits
        = stride % 4 == 0 && std::abs(std::int64_t(stride)) >= std::int64_t(width) * 4;
    if (format != PixelFormat32bppARGB || width <= 0 || height <= 0 || !scan0 || !strideFits) {
        setStatus(InvalidParameter);
        return;
    }
    adoptPixels(scan0, width, height, stride);
}

Status TGPBitmap::GetPixel(INT x, INT y, ARGB* color)
{
    if (!isValid() || !color || x < 0 || y < 0 || x >= m_width || y >= m_height)
        return setStatus(InvalidParameter);
    if (const Status status = ensurePixels(); status != Ok)
        return setStatus(status);
    // Bytes 10 20 30 FF (hex) in memory give the colour FF302010.
    const BYTE* p = m_scan0 + qsizetype(y) * m_stride + qsizetype(x) * 4;
    *color = ARGB(p[3]) << 24 | ARGB(p[2]) << 16 | ARGB(p[1]) << 8 | ARGB(p[0]);
    return Ok;
}

Status TGPBitmap::LockBits(const TGPRect* rect, UINT flags, PixelFormat format, BitmapData* data)
{
    if (!isValid() || !data)
        return setStatus(InvalidParameter);
    if (m_locked)
        return setStatus(WrongState);
    const TGPRect area = rect ? *rect : TGPRect { 0, 0, m_width, m_height };
    // The sums are 64-bit, so a huge X plus Width cannot wrap round to a small number and pass. In
    // a bitmap 10 wide, X 8 with Width 2 fits exactly and Width 3 is refused.
    const bool inside = area.X >= 0 && area.Y >= 0 && area.Width > 0 && area.Height > 0
        && std::int64_t(area.X) + area.Width <= m_width
        && std::int64_t(area.Y) + area.Height <= m_height;
    if (!inside || flags != ImageLockModeRead || format != PixelFormat32bppARGB)
        return setStatus(InvalidParameter);
    // Decoding comes before m_locked is set, so a failed decode leaves the bitmap unlocked and
    // `data` untouched.
    if (const Status status = ensurePixels(); status != Ok)
        return setStatus(status);

    data->Width = static_cast<UINT>(area.Width);
    data->Height = static_cast<UINT>(area.Height);
    // The stride is the whole bitmap's, not the area's. With stride 40, an area at (2, 1) starts
    // 40 + 8 = 48 bytes after m_scan0, and its next row is 40 bytes further on.
    data->Stride = m_stride;
    data->PixelFormat = PixelFormat32bppARGB;
    data->Scan0 = m_scan0 + qsizetype(area.Y) * m_stride + qsizetype(area.X) * 4;
    data->Reserved = 0;
    m_locked = true;
    return Ok;
}

Status TGPBitmap::UnlockBits(BitmapData* data)
{
    if (!isValid() || !data)
        return setStatus(InvalidParameter);
    if (!m_locked)
        return setStatus(WrongState);
    // Locks are for reading and lend the bitmap's own pixels, so there is nothing to copy back or
    // free.
    m_locked = false;
    return Ok;
}

} // namespace Gdiplus
