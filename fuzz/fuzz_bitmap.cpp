// SPDX-License-Identifier: MIT
// Arbitrary bytes as a bitmap file: recognised, decoded, cut into a region and filled, as
// one repaint does with 503.bmp. Run by `make fuzz`.

#include "GdiplusStartup.h"
#include "ImageFile.h"
#include "TGPGraphics.h"
#include "TGPImage.h"
#include "TGPRegion.h"
#include "TGPSolidBrush.h"
#include "Unit1.h"

#include <QGuiApplication>
#include <QPainter>
#include <cstdint>
#include <cstdlib>

using namespace Gdiplus;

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
    EncodedImage encoded;
    if (recogniseImage(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), &encoded)
        != Ok)
        return 0;
    // Only the bitmap decoder is ours; and a legal but huge run-length image would only
    // spend the fuzzer's time filling memory.
    if (encoded.format != "bmp" || qint64(encoded.size.width()) * encoded.size.height() > (1 << 22))
        return 0;
    QImage decoded;
    if (decodeImage(encoded, 1, false, &decoded) != Ok)
        return 0;

    TGPBitmap bitmap(decoded.width(), decoded.height(), INT(decoded.bytesPerLine()),
        PixelFormat32bppARGB, decoded.bits());
    ARGB key = 0;
    bitmap.GetPixel(0, 0, &key);
    TGPRegion region;
    TGPRegion plain;
    TMyPanel::BitmapToRegion(&bitmap, key, &region);
    TMyPanel::BitmapToRegionPlain(&bitmap, key, &plain);
    if (region.GetRegionScansCount() != plain.GetRegionScansCount() || !region.validate())
        std::abort();
    region.Translate(-3.5f, 2.5f);

    QImage canvas(64, 48, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    TGPGraphics graphics(&painter);
    const TGPSolidBrush brush(0xFF008000);
    graphics.FillRegion(&brush, &region);
    return 0;
}
