// SPDX-License-Identifier: MIT
// Arbitrary bytes as a picture file, from memory: the format is recognised by content and
// its header read, the image decoded (a JPEG also reduced), drawn, cut into a region and
// filled. The file snapshot and the repaint's own choice of scale are not on this path.
// Run by `make fuzz`, once per format, from seed files our own writers made.

#include "ReferenceScan.h"
#include "Unit1.h"
#include "gdiplus/GdiplusStartup.h"
#include "gdiplus/TGPGraphics.h"
#include "gdiplus/TGPImage.h"
#include "gdiplus/TGPRegion.h"
#include "gdiplus/TGPSolidBrush.h"
#include "imaging/ImageLimits.h"
#include "imaging/Recognition.h"

#include <QGuiApplication>
#include <QPainter>
#include <cstdint>
#include <cstdlib>

using namespace Gdiplus;

namespace {

// A legal but huge image only spends the fuzzer's time filling memory.
constexpr qint64 kFuzzPixels = qint64(1) << 22;

void drawAndCut(QImage& decoded)
{
    TGPBitmap bitmap(decoded.width(), decoded.height(), INT(decoded.bytesPerLine()),
        PixelFormat32bppARGB, decoded.bits());
    ARGB key = 0;
    bitmap.GetPixel(0, 0, &key);
    TGPRegion region;
    TGPRegion plain;
    TMyPanel::BitmapToRegion(&bitmap, key, &region);
    referenceBitmapToRegion(&bitmap, key, &plain);
    if (region.GetRegionScansCount() != plain.GetRegionScansCount() || !region.validate())
        std::abort();
    region.Translate(-3.5f, 2.5f);

    QImage canvas(64, 48, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    TGPGraphics graphics(&painter);
    graphics.DrawImage(&bitmap, 0, 0, 64, 48);
    const TGPSolidBrush brush(0xFF008000);
    graphics.FillRegion(&brush, &region);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QGuiApplication app(*argc, *argv);
    static ULONG_PTR token = 0;
    static const GdiplusStartupInput input;
    GdiplusStartup(&token, &input, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Imaging::EncodedImage encoded;
    if (Imaging::recogniseImage(
            QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), &encoded)
        != Imaging::Ok)
        return 0;
    if (qint64(encoded.size().width()) * encoded.size().height() > kFuzzPixels)
        return 0;
    QImage decoded;
    if (Imaging::canDecodeScaled(encoded)
        && Imaging::decodeImage(encoded, 2, &decoded) == Imaging::Ok) {
        if (decoded.size() != Imaging::scaledSize(encoded, 2))
            std::abort();
        drawAndCut(decoded);
    }
    if (Imaging::decodeImage(encoded, 8, &decoded) == Imaging::Ok) {
        if (decoded.size() != encoded.size())
            std::abort(); // the header and the decoder disagree
        drawAndCut(decoded);
    }
    return 0;
}
