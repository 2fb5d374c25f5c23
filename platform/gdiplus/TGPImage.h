// SPDX-License-Identifier: MIT
#pragma once

#include "gdiplus/GdiplusTypes.h"
#include "gdiplus/LastStatus.h"
#include "gdiplus/TGPRect.h"
#include "imaging/LoadReport.h"
#include "imaging/Recognition.h"

#include <QImage>

namespace Gdiplus {

// An image. An image that failed to load (missing file, unknown format, the layer not
// started) stays a valid object: its size reads 0 and every later operation returns
// InvalidParameter. A JPEG is decoded when its pixels are first needed, and only as far
// as a drawing needs them; a decoding failure then is returned by that operation.
class TGPImage : public LastStatus
{
public:
    // Reads the file now; a file changed afterwards does not affect the image. The pixels
    // are the file's own: colour management of an embedded profile is not provided, and
    // asking for it (useEmbeddedColorManagement true) gives a failed NotImplemented image.
    explicit TGPImage(const wchar_t* filename, bool useEmbeddedColorManagement = false);
    virtual ~TGPImage();
    TGPImage(const TGPImage&) = delete;
    TGPImage& operator=(const TGPImage&) = delete;

    // Size in pixels; 0 for an image that failed to load.
    UINT GetWidth();
    UINT GetHeight();

    // What became of the image's load: what was read, or the first reason it cannot show.
    // Outcome None for an image made from memory or refused before any file was read (the
    // layer not started, no name, colour management asked for). A later decode of the
    // image goes on in it: a JPEG decoded at draw time sets the scale it was decoded at,
    // or says why that decode failed when nothing had failed before.
    const Imaging::LoadReport& loadReport() const { return m_report; }

    // For the drawing layer: whether the image loaded (an invalid one draws nothing).
    bool isValid() const { return m_width > 0; }
    // For the drawing layer: the pixels to draw into a `target`-sized rectangle (device
    // pixels). A JPEG that has not been decoded in full is decoded at the scale the engine
    // chooses for the target (Imaging::drawScaleEighths), which may be smaller than the
    // target when covering it would be over the pixel limit. A null image and the status
    // when it cannot be had. `told`, when given, hears of the rows of such a decode as
    // they are made (Imaging::DecodedRows); pixels the image already had are not told of.
    QImage imageForDrawing(QSize target, Status* status, Imaging::DecodedRows* told = nullptr);

protected:
    TGPImage() = default;
    void loadFile(const wchar_t* filename, bool useEmbeddedColorManagement);
    void adoptPixels(BYTE* scan0, INT width, INT height, INT stride);
    // Decodes the whole image if that has not happened yet.
    Status ensurePixels(Imaging::DecodedRows* told = nullptr);
    Status decodeWhole(Imaging::DecodedRows* told);
    // Keeps a whole decoded image as the pixels, and drops the file's bytes.
    void adoptDecoded(QImage decoded);

    // The pixels, 32-bit ARGB in blue, green, red, alpha byte order: either m_decoded's
    // own, or memory the caller owns. Null while a JPEG waits to be decoded.
    BYTE* m_scan0 = nullptr;
    INT m_width = 0;
    INT m_height = 0;
    INT m_stride = 0;

private:
    Imaging::EncodedImage m_encoded; // the file, kept until it is decoded in full
    Imaging::LoadReport m_report;
    QImage m_decoded;
    QImage m_shrunk; // the last reduced decode, and its scale in eighths
    int m_eighths = 8;
};

// A bitmap: a decoded file or a block of 32-bit ARGB pixels in the caller's memory.
class TGPBitmap : public TGPImage
{
public:
    explicit TGPBitmap(const wchar_t* filename, bool useEmbeddedColorManagement = false);
    // Wraps the caller's pixels without copying; they must outlive the bitmap. Only
    // PixelFormat32bppARGB is taken. The stride is a multiple of 4 with |stride| >= 4 *
    // width and may be negative (rows upward in memory). Anything else: InvalidParameter.
    TGPBitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0);

    // The colour of pixel (x, y); outside the image InvalidParameter and *color unchanged.
    Status GetPixel(INT x, INT y, ARGB* color);
    // Lends the pixels of rect (null: the whole bitmap) as 32-bit ARGB, without copying.
    // Only ImageLockModeRead and PixelFormat32bppARGB are taken; a rectangle not inside the
    // bitmap, or an empty one, is InvalidParameter; a second lock before UnlockBits is
    // WrongState.
    Status LockBits(const TGPRect* rect, UINT flags, PixelFormat format, BitmapData* data);
    // Ends the lock that filled `data`; without a lock WrongState.
    Status UnlockBits(BitmapData* data);

private:
    bool m_locked = false;
};

} // namespace Gdiplus
