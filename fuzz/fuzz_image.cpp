// SPDX-License-Identifier: MIT
// Arbitrary bytes as a picture file, through the path a repaint takes: written to a file on
// disk under both names, then the panel repaints, reading each through the file snapshot,
// recognising it by content and reading its header, decoding the picture lazily at the
// reduced scale the panel's size asks for and drawing it, and decoding the bitmap whole,
// cutting it into a region and filling that. The bitmap's region is then checked against
// the plain reference scan. A JPEG the sync bands take is also decoded through them at a
// few scales and compared with the sequential decode: the status and every pixel must be
// the same; and its sync pass must find what the plain pass finds. Run by `make fuzz`,
// once per format, from seed files our own writers made.

#include "PanelHarness.h"
#include "ReferenceHuffmanSync.h"
#include "ReferenceScan.h"
#include "Unit1.h"
#include "gdiplus/GdiplusStartup.h"
#include "gdiplus/TGPImage.h"
#include "gdiplus/TGPRegion.h"
#include "imaging/Recognition.h"
#include "imaging/codecs/JpegDecoder.h"
#include "imaging/codecs/JpegSyncBands.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThreadPool>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>

using namespace Gdiplus;

namespace {

// A legal but huge image only spends the fuzzer's time filling memory.
constexpr qint64 kFuzzPixels = qint64(1) << 22;

// Panel sizes that take a JPEG to each of its reduced scales, and stretch a small picture.
constexpr std::array<QSize, 4> kPanels { QSize(64, 48), QSize(202, 165), QSize(17, 300),
    QSize(700, 20) };

bool writeFile(const QString& name, const std::uint8_t* data, std::size_t size)
{
    QFile file(name);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
        && file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size);
}

// The bitmap's region, from the file again, against the reference scan's.
void checkRegion()
{
    TGPBitmap bitmap(L"503.bmp");
    if (bitmap.GetLastStatus() != Ok)
        return;
    ARGB key = 0;
    bitmap.GetPixel(0, 0, &key);
    TGPRegion region;
    TGPRegion plain;
    TMyPanel::BitmapToRegion(&bitmap, key, &region);
    referenceBitmapToRegion(&bitmap, key, &plain);
    if (region.GetRegionScansCount() != plain.GetRegionScansCount() || !region.validate())
        std::abort();
}

// The sync pass against its plain form, a code a look-up: the same states at the start of
// every MCU row and at the last MCU, or none in the same cases, in one piece and in many.
void checkSyncPass(const QByteArray& bytes, const Imaging::JpegSyncScan& scan, std::size_t size)
{
    std::vector<std::int64_t> wanted;
    for (int row = 0; row < scan.layout.mcuRows; ++row)
        wanted.push_back(qint64(row) * scan.layout.mcusPerRow);
    wanted.push_back(scan.entropy.mcus - 1);
    for (const int pieces : { 1, 2 + int(size % 31) })
        if (describeJpegScanSync(Imaging::syncJpegScan(bytes, scan.entropy, pieces, wanted))
            != describeJpegScanSync(referenceSyncJpegScan(bytes, scan.entropy, pieces, wanted)))
            __builtin_trap();
}

// The decoder's own choice (restart bands, sync bands or sequential), and the sync bands
// forced at every few MCU rows with the sync pass cut into many pieces, against the
// sequential decode. A band decode that succeeds must give the sequential decode's status
// and pixels; one that gives up leaves the decoder to decode sequentially.
void checkSyncBands(const QByteArray& bytes, std::size_t size)
{
    using Imaging::decodeJpeg;
    using Imaging::JpegThreads;
    const std::array<int, 3> scales { 1, 8, 2 + int(size % 14) };
    for (const int eighths : scales) {
        const std::optional<Imaging::JpegSyncScan> scan = Imaging::jpegSyncScanOf(bytes, eighths);
        if (!scan)
            return;
        if (eighths == scales[0])
            checkSyncPass(bytes, *scan, size);
        QImage sequential, any;
        const Imaging::Status sequentialStatus
            = decodeJpeg(bytes, eighths, &sequential, JpegThreads::One);
        const Imaging::Status anyStatus = decodeJpeg(bytes, eighths, &any, JpegThreads::Any);
        if (anyStatus != sequentialStatus || any != sequential)
            __builtin_trap();
        const int rows = scan->layout.mcuRows;
        const int every = 1 + int(size % 3);
        std::vector<int> tops;
        for (int top = 0; top < rows; top += every)
            tops.push_back(top);
        QImage banded(Imaging::jpegScaledSize({ scan->layout.width, scan->layout.height }, eighths),
            QImage::Format_RGB32);
        if (banded.isNull())
            return;
        banded.fill(Qt::magenta);
        if (Imaging::decodeJpegSyncBandsAt(bytes, *scan, tops, 2 + int(size % 31), &banded)
            && (sequentialStatus != Imaging::Ok || banded != sequential))
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication app(*argc, *argv);
    static ULONG_PTR token = 0;
    static const GdiplusStartupInput input;
    GdiplusStartup(&token, &input, nullptr);
    // A markerless baseline JPEG takes the sync bands, which need a few threads.
    Imaging::setJpegSyncBandsEnabled(true);
    QThreadPool::globalInstance()->setMaxThreadCount(
        std::max(4, QThreadPool::globalInstance()->maxThreadCount()));
    // The files live in a folder of their own for the whole run; the panel reads the
    // current folder.
    static QTemporaryDir folder;
    if (!folder.isValid() || !QDir::setCurrent(folder.path()))
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Imaging::EncodedImage encoded;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const bool recognised = Imaging::recogniseImage(bytes, &encoded) == Imaging::Ok;
    if (recognised && qint64(encoded.size().width()) * encoded.size().height() > kFuzzPixels)
        return 0;
    if (recognised && encoded.format == Imaging::ImageFormat::Jpeg)
        checkSyncBands(bytes, size);
    if (!writeFile("051946.jpg", data, size) || !writeFile("503.bmp", data, size))
        std::abort();
    PanelHarness panel(kPanels[size % kPanels.size()]);
    panel.paint();
    checkRegion();
    return 0;
}
