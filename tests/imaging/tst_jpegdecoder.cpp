// SPDX-License-Identifier: MIT
#include "CapturedOutput.h"
#include "JpegEntropyWriter.h"
#include "JpegWriter.h"
#include "ReferenceMarkerScan.h"
#include "TestSupport.h"
#include "imaging/ImageLimits.h"
#include "imaging/LoadReport.h"
#include "imaging/WorkCounters.h"
#include "imaging/codecs/JpegDecoder.h"
#include "imaging/codecs/JpegMarkerScan.h"

#include <QRandomGenerator>
#include <QTemporaryFile>
#include <QTest>
#include <cmath>
#include <cstdio>
#include <unistd.h>

#include <jpeglib.h>

using namespace Imaging;

namespace {

// Smooth colours, each channel running its own way, so that a swapped channel, a flipped
// or shifted row shows as a large distance while JPEG's loss stays small.
QImage smoothImage(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    const int w = std::max(1, size.width() - 1), h = std::max(1, size.height() - 1);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(
                x, y, qRgb(40 + 170 * x / w, 30 + 190 * y / h, 200 - 120 * (x + y) / (w + h)));
    return image;
}

QImage grayOf(const QImage& image)
{
    QImage gray(image.size(), QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int v = qGray(image.pixel(x, y));
            gray.setPixel(x, y, qRgb(v, v, v));
        }
    return gray;
}

// Stored CMYK (Adobe's inverted sense: 255 is no ink) and the colours it stands for.
struct CmykFixture
{
    QByteArray stored;
    QImage expected;
};
CmykFixture cmykFixture(QSize size)
{
    CmykFixture fixture { {}, QImage(size, QImage::Format_RGB32) };
    const int w = std::max(1, size.width() - 1), h = std::max(1, size.height() - 1);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const int c = 255 - 150 * x / w, m = 255 - 120 * y / h, ye = 130 + 100 * x / w;
            const int k = 255 - 60 * (x + y) / (w + h);
            fixture.stored.append(char(c)).append(char(m)).append(char(ye)).append(char(k));
            fixture.expected.setPixel(x, y, qRgb(c * k / 255, m * k / 255, ye * k / 255));
        }
    return fixture;
}

int maxDistance(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return 256;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            worst = std::max(worst, channelDistance(a.pixel(x, y), b.pixel(x, y)));
    return worst;
}

bool allOpaque(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 255)
                return false;
    return true;
}

// The area average of `image` over the part of it each pixel of `size` covers: what a
// reduced (or enlarged) decode should look like, from a model of our own.
QImage boxFiltered(const QImage& image, QSize size)
{
    QImage out(size, QImage::Format_RGB32);
    const double sx = double(size.width()) / image.width();
    const double sy = double(size.height()) / image.height();
    for (int oy = 0; oy < size.height(); ++oy) {
        const double y0 = oy / sy, y1 = std::min<double>((oy + 1) / sy, image.height());
        for (int ox = 0; ox < size.width(); ++ox) {
            const double x0 = ox / sx, x1 = std::min<double>((ox + 1) / sx, image.width());
            double sum[3] = { 0, 0, 0 }, area = 0;
            for (int y = int(y0); y < image.height() && y < y1; ++y) {
                const double hy = std::min<double>(y + 1, y1) - std::max<double>(y, y0);
                for (int x = int(x0); x < image.width() && x < x1; ++x) {
                    const double weight
                        = hy * (std::min<double>(x + 1, x1) - std::max<double>(x, x0));
                    const QRgb p = image.pixel(x, y);
                    sum[0] += weight * qRed(p), sum[1] += weight * qGreen(p);
                    sum[2] += weight * qBlue(p), area += weight;
                }
            }
            out.setPixel(ox, oy,
                qRgb(int(std::lround(sum[0] / area)), int(std::lround(sum[1] / area)),
                    int(std::lround(sum[2] / area))));
        }
    }
    return out;
}

// What one call printed: raw standard error (where a C library writes) and Qt's messages.
template <typename F> QByteArray printedBy(F&& call)
{
    CapturedOutput output;
    call();
    return output.printed().toUtf8();
}

struct Outcome
{
    Status status = Status(-1); // until the decoder says
    QImage image;
    bool untouched = false; // the image passed in is still the one given
    qint64 pixelsAllocated = 0;
    QByteArray printed;
};

Outcome decode(const QByteArray& file, int eighths = 8)
{
    QImage sentinel(1, 1, QImage::Format_ARGB32);
    sentinel.fill(0x12345678);
    Outcome outcome;
    outcome.image = sentinel;
    resetWorkCounters();
    outcome.printed
        = printedBy([&] { outcome.status = decodeJpeg(file, eighths, &outcome.image); });
    outcome.pixelsAllocated = workCounters().pixelsAllocated;
    outcome.untouched = outcome.image.constBits() == sentinel.constBits();
    return outcome;
}

// The output size libjpeg itself computes for a header of `size` at `eighths`/8.
[[noreturn]] void libraryError(j_common_ptr cinfo)
{
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    qFatal("libjpeg: %s", message);
}
QSize libraryScaledSize(QSize size, int eighths)
{
    QByteArray file = writeJpeg(smoothImage(QSize(8, 8)), {});
    setJpegSize(&file, size);
    jpeg_decompress_struct cinfo {};
    jpeg_error_mgr errors {};
    cinfo.err = jpeg_std_error(&errors);
    errors.error_exit = libraryError;
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(file.constData()),
        static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = unsigned(eighths);
    cinfo.scale_denom = 8;
    jpeg_calc_output_dimensions(&cinfo);
    const QSize scaled(int(cinfo.output_width), int(cinfo.output_height));
    jpeg_destroy_decompress(&cinfo);
    return scaled;
}

// The segments of `file` with the given marker.
QList<JpegSegment> segmentsOf(const QByteArray& file, int marker)
{
    QList<JpegSegment> found;
    for (const JpegSegment& s : jpegSegments(file))
        if (s.marker == marker)
            found.append(s);
    return found;
}
QByteArray bytesOf(const QByteArray& file, const JpegSegment& s)
{
    return file.mid(s.offset, s.length);
}

// Everything before the first scan.
QByteArray headerPart(const QByteArray& file)
{
    return file.left(segmentsOf(file, 0xDA).first().offset);
}

// The first scan's marker and header, without its data.
QByteArray firstScanHeader(const QByteArray& file)
{
    const JpegSegment sos = segmentsOf(file, 0xDA).first();
    const int length = quint8(file[sos.offset + 2]) << 8 | quint8(file[sos.offset + 3]);
    return file.mid(sos.offset, 2 + length);
}

// A progressive file of `scans` scans, each a copy of its first (the DC of every
// component), declaring `declared`; after scan number `brokenAfter` (0: none) comes a
// second SOF marker, which the library refuses as soon as it reads it.
QByteArray progressiveScans(
    int scans, QSize declared, int brokenAfter = 0, JpegVariant::Colors colors = JpegVariant::YCbCr)
{
    const QSize real(16, 16);
    const int samp = colors == JpegVariant::Gray ? 1 : 2;
    QByteArray base = writeJpeg(smoothImage(real), { colors, samp, samp, 90, true });
    const QByteArray dc = bytesOf(base, segmentsOf(base, 0xDA).first());
    const QByteArray sof = bytesOf(base, segmentsOf(base, 0xC2).first());
    setJpegSize(&base, declared);
    QByteArray file = headerPart(base);
    for (int i = 1; i <= scans; ++i) {
        file += dc;
        if (i == brokenAfter)
            file += sof;
    }
    return file + "\xFF\xD9";
}

QByteArray patchedSize(QByteArray file, QSize size)
{
    setJpegSize(&file, size);
    return file;
}

using Sampling = QList<QPair<int, int>>; // h, v of each component

// The coefficient memory of a progressive file, from its layout: per component, blocks
// across and down (ceil(side * samp / (8 * max samp))), rounded up to whole MCUs, 128
// bytes each.
qint64 modelCoefficientBytes(QSize size, const Sampling& sampling)
{
    int maxH = 1, maxV = 1;
    for (const auto& [h, v] : sampling)
        maxH = std::max(maxH, h), maxV = std::max(maxV, v);
    qint64 bytes = 0;
    for (const auto& [h, v] : sampling) {
        const qint64 across = (qint64(size.width()) * h + 8 * maxH - 1) / (8 * maxH);
        const qint64 down = (qint64(size.height()) * v + 8 * maxV - 1) / (8 * maxV);
        bytes += (across + h - 1) / h * h * ((down + v - 1) / v * v) * 128;
    }
    return bytes;
}

qint64 integerRoot(qint64 n)
{
    qint64 r = qint64(std::sqrt(double(n)));
    while (r * r > n)
        --r;
    while ((r + 1) * (r + 1) <= n)
        ++r;
    return r;
}

constexpr int kJpegMaxSide = 65500; // the library's own limit on either side

} // namespace

Q_DECLARE_METATYPE(Imaging::Status)

class tst_JpegDecoder : public QObject
{
    Q_OBJECT

private slots:
    void variantsDecodeToTheirSourcePixels_data();
    void variantsDecodeToTheirSourcePixels();
    void everyScaleIsTheLibrarysSizeAndABoxFilter_data();
    void everyScaleIsTheLibrarysSizeAndABoxFilter();
    void scaledSizeMatchesTheLibrary();
    void scalesOutsideOneToSixteenEighths();
    void coefficientBudget_data();
    void coefficientBudget();
    void scanBlockBudget();
    void everyScanCountsItsWork();
    void fileSizeLimit();
    void blocksAndBytesTogether_data();
    void blocksAndBytesTogether();
    void hostileFiles_data();
    void hostileFiles();
    void truncatedFileKeepsItsTopRows();
    void markersChangeNoPixel();
    void damagedFilesStayQuiet();
    void markerScanFindsWhatTheByteLoopFinds_data();
    void markerScanFindsWhatTheByteLoopFinds();
};

void tst_JpegDecoder::variantsDecodeToTheirSourcePixels_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QImage>("expected");
    QTest::addColumn<int>("tolerance");

    const QSize size(67, 45); // not a whole number of MCUs either way
    const QImage source = smoothImage(size);
    const QImage gray = grayOf(source);
    using V = JpegVariant;
    QTest::newRow("baseline 4:4:4") << writeJpeg(source, { V::YCbCr, 1, 1 }) << source << 3;
    QTest::newRow("baseline 4:2:0") << writeJpeg(source, { V::YCbCr, 2, 2 }) << source << 5;
    QTest::newRow("baseline 4:2:2") << writeJpeg(source, { V::YCbCr, 2, 1 }) << source << 4;
    QTest::newRow("baseline 4:4:0") << writeJpeg(source, { V::YCbCr, 1, 2 }) << source << 4;
    QTest::newRow("grayscale") << writeJpeg(source, { V::Gray, 1, 1 }) << gray << 2;
    QTest::newRow("RGB stored as it is") << writeJpeg(source, { V::Rgb, 1, 1 }) << source << 3;
    QTest::newRow("progressive 4:2:0")
        << writeJpeg(source, { V::YCbCr, 2, 2, 95, true }) << source << 5;
    QTest::newRow("progressive grayscale")
        << writeJpeg(source, { V::Gray, 1, 1, 95, true }) << gray << 2;
    QTest::newRow("restart after every MCU")
        << writeJpeg(source, { V::YCbCr, 2, 2, 95, false, 1 }) << source << 5;
    QTest::newRow("progressive, restart every 3 MCUs")
        << writeJpeg(source, { V::YCbCr, 2, 2, 95, true, 3 }) << source << 5;
    QTest::newRow("arithmetic coding")
        << writeJpeg(source, { V::YCbCr, 2, 2, 95, false, 0, true }) << source << 5;
    QTest::newRow("arithmetic progressive")
        << writeJpeg(source, { V::YCbCr, 2, 2, 95, true, 0, true }) << source << 5;
    QTest::newRow("optimised Huffman tables")
        << writeJpeg(source, { V::YCbCr, 1, 1, 95, false, 0, false, true }) << source << 3;
    QTest::newRow("one pixel") << writeJpeg(smoothImage(QSize(1, 1)), {})
                               << smoothImage(QSize(1, 1)) << 3;
    QTest::newRow("one row, 4:2:0") << writeJpeg(smoothImage(QSize(300, 1)), { V::YCbCr, 2, 2 })
                                    << smoothImage(QSize(300, 1)) << 4;

    const CmykFixture cmyk = cmykFixture(size);
    QTest::newRow("CMYK, Adobe inverted")
        << writeCmykJpeg(cmyk.stored, size, false) << cmyk.expected << 4;
    QTest::newRow("YCCK") << writeCmykJpeg(cmyk.stored, size, true) << cmyk.expected << 4;
    QTest::newRow("progressive CMYK")
        << writeCmykJpeg(cmyk.stored, size, false, true) << cmyk.expected << 4;
}

void tst_JpegDecoder::variantsDecodeToTheirSourcePixels()
{
    QFETCH(QByteArray, file);
    QFETCH(QImage, expected);
    QFETCH(int, tolerance);

    const Outcome decoded = decode(file);
    QCOMPARE(decoded.status, Ok);
    QCOMPARE(decoded.printed, QByteArray());
    QCOMPARE(decoded.image.format(), QImage::Format_RGB32);
    QCOMPARE(decoded.image.size(), expected.size());
    QVERIFY(allOpaque(decoded.image));
    const int distance = maxDistance(decoded.image, expected);
    QVERIFY2(distance <= tolerance, qPrintable(QString::number(distance)));
    QCOMPARE(decoded.pixelsAllocated, qint64(expected.width()) * expected.height());

    JpegHeader header;
    QCOMPARE(readJpegHeader(file, file.size(), &header), Ok);
    QCOMPARE(header.size, expected.size());
    QVERIFY(!header.truncated);
}

void tst_JpegDecoder::everyScaleIsTheLibrarysSizeAndABoxFilter_data()
{
    QTest::addColumn<int>("eighths");
    for (int n = 1; n <= 16; ++n)
        QTest::addRow("%d/8", n) << n;
}

void tst_JpegDecoder::everyScaleIsTheLibrarysSizeAndABoxFilter()
{
    QFETCH(int, eighths);
    const QSize size(203, 157);
    const QByteArray file = writeJpeg(smoothImage(size), { JpegVariant::YCbCr, 2, 2, 95 });
    const Outcome full = decode(file, 8);
    QCOMPARE(full.status, Ok);

    const Outcome scaled = decode(file, eighths);
    QCOMPARE(scaled.status, Ok);
    QCOMPARE(scaled.printed, QByteArray());
    QCOMPARE(scaled.image.format(), QImage::Format_RGB32);
    QCOMPARE(scaled.image.size(), libraryScaledSize(size, eighths));
    QCOMPARE(scaled.image.size(), jpegScaledSize(size, eighths));
    QCOMPARE(scaled.pixelsAllocated, qint64(scaled.image.width()) * scaled.image.height());
    QVERIFY(allOpaque(scaled.image));
    const int distance = maxDistance(scaled.image, boxFiltered(full.image, scaled.image.size()));
    QVERIFY2(distance <= 6, qPrintable(QString::number(distance)));
}

void tst_JpegDecoder::scaledSizeMatchesTheLibrary()
{
    QList<int> sides;
    for (int side = 1; side <= 40; ++side)
        sides << side;
    sides << 255 << 1001 << 16383 << 16384 << 16385 << kJpegMaxSide;
    for (int eighths = 1; eighths <= 16; ++eighths)
        for (int w : sides)
            for (int h : { 1, 7, 9, 16383 }) {
                const QSize size(w, h);
                if (jpegScaledSize(size, eighths) != libraryScaledSize(size, eighths))
                    QFAIL(qPrintable(QStringLiteral("%1x%2 at %3/8: ours %4x%5, library's %6x%7")
                                         .arg(w)
                                         .arg(h)
                                         .arg(eighths)
                                         .arg(jpegScaledSize(size, eighths).width())
                                         .arg(jpegScaledSize(size, eighths).height())
                                         .arg(libraryScaledSize(size, eighths).width())
                                         .arg(libraryScaledSize(size, eighths).height())));
            }
}

void tst_JpegDecoder::scalesOutsideOneToSixteenEighths()
{
    const QByteArray file = writeJpeg(smoothImage(QSize(16, 16)), {});
    for (int eighths : { -8, 0, 17, 64 }) {
        const Outcome decoded = decode(file, eighths);
        QCOMPARE(decoded.status, InvalidParameter);
        QVERIFY(decoded.untouched);
        QCOMPARE(decoded.pixelsAllocated, qint64(0));
        QCOMPARE(jpegScaledSize(QSize(16, 16), eighths), QSize());
    }
    QCOMPARE(jpegScaledSize(QSize(0, 16), 8), QSize());
}

void tst_JpegDecoder::coefficientBudget_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Sampling>("sampling");

    const QImage tiny = smoothImage(QSize(16, 16));
    QTest::newRow("progressive grayscale")
        << writeJpeg(tiny, { JpegVariant::Gray, 1, 1, 90, true }) << Sampling { { 1, 1 } };
    QTest::newRow("progressive 4:2:0") << writeJpeg(tiny, { JpegVariant::YCbCr, 2, 2, 90, true })
                                       << Sampling { { 2, 2 }, { 1, 1 }, { 1, 1 } };
    QTest::newRow("progressive 4:2:2") << writeJpeg(tiny, { JpegVariant::YCbCr, 2, 1, 90, true })
                                       << Sampling { { 2, 1 }, { 1, 1 }, { 1, 1 } };
    QByteArray cmyk;
    for (int i = 0; i < 16 * 16; ++i)
        cmyk += QByteArray(4, char(i));
    QTest::newRow("progressive CMYK") << writeCmykJpeg(cmyk, tiny.size(), false, true)
                                      << Sampling { { 1, 1 }, { 1, 1 }, { 1, 1 }, { 1, 1 } };
}

// The largest progressive file of each layout within kMaxDecoderMemoryBytes passes the
// header; one pixel taller is refused, before any pixel memory, by the header reader and
// the decoder alike.
void tst_JpegDecoder::coefficientBudget()
{
    QFETCH(QByteArray, file);
    QFETCH(Sampling, sampling);

    const int width = 4099; // not a whole number of blocks or MCUs
    int height = 1;
    for (int step = 1 << 16; step > 0; step >>= 1)
        if (height + step <= kJpegMaxSide
            && modelCoefficientBytes(QSize(width, height + step), sampling)
                <= kMaxDecoderMemoryBytes)
            height += step;
    if (height == kJpegMaxSide || qint64(width) * (height + 1) > kMaxPixels)
        QSKIP("the memory budget allows more than the size limits; nothing to tell apart");

    JpegHeader header;
    const QByteArray within = patchedSize(file, QSize(width, height));
    QCOMPARE(readJpegHeader(within, within.size(), &header), Ok);
    QCOMPARE(header.size, QSize(width, height));

    const QByteArray over = patchedSize(file, QSize(width, height + 1));
    QCOMPARE(readJpegHeader(over, over.size(), &header), OutOfMemory);
    for (int eighths : { 1, 8 }) {
        const Outcome decoded = decode(over, eighths);
        QCOMPARE(decoded.status, OutOfMemory);
        QVERIFY(decoded.untouched);
        QCOMPARE(decoded.pixelsAllocated, qint64(0));
        QCOMPARE(decoded.printed, QByteArray());
    }
}

// Scans that together visit more blocks than kMaxJpegScanBlocks are refused at the SOS
// of the first one over, before its data, even with fewer than kMaxJpegScans scans; the
// same scans less one decode.
void tst_JpegDecoder::scanBlockBudget()
{
    const qint64 perScan = (kMaxJpegScanBlocks + kMaxJpegScans - 2) / (kMaxJpegScans - 1);
    const qint64 side = integerRoot(perScan - 1) + 1; // blocks across and down
    const qint64 blocks = side * side;
    const int scans = int(kMaxJpegScanBlocks / blocks) + 1;
    QVERIFY(scans <= kMaxJpegScans);
    if (blocks * 128 > kMaxDecoderMemoryBytes || side * 8 > kJpegMaxSide)
        QSKIP("the coefficient budget refuses these scans first");
    const QSize size(int(side * 8), int(side * 8));

    const Outcome within = decode(progressiveScans(scans - 1, size, 0, JpegVariant::Gray), 1);
    QCOMPARE(within.status, Ok);
    QCOMPARE(within.image.size(), QSize(int(side), int(side)));
    QCOMPARE(within.printed, QByteArray());
    // A decoder that read on would meet the second SOF and call the file broken instead.
    const Outcome over = decode(progressiveScans(scans, size, scans, JpegVariant::Gray), 1);
    QCOMPARE(over.status, OutOfMemory);
    QCOMPARE(over.pixelsAllocated, qint64(0));
    QVERIFY(over.untouched);
    QCOMPARE(over.printed, QByteArray());

    // Arithmetic-coded blocks count more, in a single scan too: the largest baseline
    // grey picture within the budget passes the header, one more row of blocks does not.
    const QByteArray arithmetic
        = writeJpeg(smoothImage(QSize(16, 16)), { JpegVariant::Gray, 1, 1, 90, false, 0, true });
    const qint64 across = 512;
    const qint64 down = kMaxJpegScanBlocks / kJpegArithmeticBlockCost / across;
    if (down < 1 || down * 8 >= kJpegMaxSide)
        QSKIP("no arithmetic-coded picture of this width meets the budget");
    JpegHeader header;
    const QByteArray fits = patchedSize(arithmetic, QSize(int(across * 8), int(down * 8)));
    QCOMPARE(readJpegHeader(fits, fits.size(), &header), Ok);
    const QByteArray tooMany = patchedSize(arithmetic, QSize(int(across * 8), int(down * 8 + 1)));
    QCOMPARE(readJpegHeader(tooMany, tooMany.size(), &header), OutOfMemory);
    const Outcome refused = decode(tooMany, 1);
    QCOMPARE(refused.status, OutOfMemory);
    QCOMPARE(refused.pixelsAllocated, qint64(0));
    QCOMPARE(refused.printed, QByteArray());
}

// A single Huffman-coded scan counts its blocks against the budget too, and an AC
// refinement scan counts each block it visits by the coefficients of its band.
void tst_JpegDecoder::everyScanCountsItsWork()
{
    JpegHeader header;
    // Four components of 2048 blocks across, each block counted twice: 512 rows of blocks
    // fit, one pixel row more does not; a reduced decode of it is refused before any
    // pixel memory.
    static_assert(kMaxJpegScanBlocks == std::int64_t(4) * 2048 * 512 * kJpegSingleScanBlockCost);
    const QByteArray cmyk = writeDenseCmykJpeg(QSize(16, 16), 10);
    QCOMPARE(decode(cmyk).status, Ok);
    const QByteArray fits = patchedSize(cmyk, QSize(16384, 4096));
    QCOMPARE(readJpegHeader(fits, fits.size(), &header), Ok);
    const QByteArray over = patchedSize(cmyk, QSize(16384, 4097));
    QCOMPARE(readJpegHeader(over, over.size(), &header), OutOfMemory);
    const Outcome refused = decode(over, 1);
    QCOMPARE(refused.status, OutOfMemory);
    QCOMPARE(refused.pixelsAllocated, qint64(0));
    QVERIFY(refused.untouched);
    QCOMPARE(refused.printed, QByteArray());

    // 640 x 640 blocks of grey: the DC scan and the first AC scan visit each once, each
    // refinement of coefficients 1 to 63 counts it 8 times. Two refinements fit; a third
    // is over, though the 15 scans of thirteen would visit fewer blocks than the budget.
    constexpr qint64 blocks = 640 * 640;
    static_assert(blocks * (2 + 2 * 8) <= kMaxJpegScanBlocks);
    static_assert(blocks * (2 + 3 * 8) > kMaxJpegScanBlocks);
    static_assert(blocks * 15 <= kMaxJpegScanBlocks);
    const QSize large(640 * 8, 640 * 8);
    const QByteArray two = writeRefiningJpeg(QSize(8, 8), 63, 2, 0);
    QCOMPARE(decode(two).status, Ok);
    const Outcome within = decode(patchedSize(two, large), 1);
    QCOMPARE(within.status, Ok);
    QCOMPARE(within.image.size(), QSize(640, 640));
    const Outcome thirteen
        = decode(patchedSize(writeRefiningJpeg(QSize(8, 8), 63, 13, 0), large), 1);
    QCOMPARE(thirteen.status, OutOfMemory);
    QCOMPARE(thirteen.pixelsAllocated, qint64(0));
    QVERIFY(thirteen.untouched);
    QCOMPARE(thirteen.printed, QByteArray());
}

// Bytes after the end-of-image marker do not matter to the picture, only to the limit.
void tst_JpegDecoder::fileSizeLimit()
{
    const QByteArray file = writeJpeg(smoothImage(QSize(16, 16)), {});
    JpegHeader header;
    QCOMPARE(readJpegHeader(file, kMaxJpegFileBytes, &header), Ok);
    QCOMPARE(readJpegHeader(file, kMaxJpegFileBytes + 1, &header), OutOfMemory);
    if (kMaxJpegFileBytes > qint64(64) << 20)
        QSKIP("too large to build in memory for a test");
    QByteArray padded = file;
    padded.resize(qsizetype(kMaxJpegFileBytes), '\0');
    QCOMPARE(decode(padded).status, Ok);
    padded.append('\0');
    const Outcome over = decode(padded);
    QCOMPARE(over.status, OutOfMemory);
    QCOMPARE(over.pixelsAllocated, qint64(0));
    QVERIFY(over.untouched);

    // Arithmetic-coded data has a smaller bound of its own.
    const QByteArray arithmetic
        = writeJpeg(smoothImage(QSize(16, 16)), { JpegVariant::YCbCr, 2, 2, 90, false, 0, true });
    QCOMPARE(readJpegHeader(arithmetic, kMaxJpegArithmeticFileBytes, &header), Ok);
    QCOMPARE(readJpegHeader(arithmetic, kMaxJpegArithmeticFileBytes + 1, &header), OutOfMemory);
    padded = arithmetic;
    padded.resize(qsizetype(kMaxJpegArithmeticFileBytes), '\0');
    QCOMPARE(decode(padded).status, Ok);
    padded.append('\0');
    QCOMPARE(decode(padded).status, OutOfMemory);
    QCOMPARE(decode(padded, 1).pixelsAllocated, qint64(0));

    // So has a progressive file, whose data decodes about half as fast a byte.
    const QByteArray progressive
        = writeJpeg(smoothImage(QSize(16, 16)), { JpegVariant::YCbCr, 2, 2, 90, true });
    QCOMPARE(readJpegHeader(progressive, kMaxJpegMultiScanFileBytes, &header), Ok);
    QCOMPARE(readJpegHeader(progressive, kMaxJpegMultiScanFileBytes + 1, &header), OutOfMemory);
    padded = progressive;
    padded.resize(qsizetype(kMaxJpegMultiScanFileBytes), '\0');
    QCOMPARE(decode(padded).status, Ok);
    padded.append('\0');
    const Outcome overProgressive = decode(padded, 1);
    QCOMPARE(overProgressive.status, OutOfMemory);
    QCOMPARE(overProgressive.pixelsAllocated, qint64(0));
}

// Many blocks alone, or many bytes alone, fit; both together are over: a file holds at
// most 63 coefficients a block and 4 a byte, and at most 96 Mi = 100,663,296 together.
void tst_JpegDecoder::blocksAndBytesTogether_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<Status>("expected");
    QTest::addColumn<qint64>("figure"); // when refused

    constexpr qint64 kMiB = qint64(1) << 20;
    static_assert(kMaxJpegCoefficients == 96 * kMiB);
    // A multi-scan file within its own file limit is never over.
    static_assert(kMaxJpegMultiScanFileBytes * 4 <= kMaxJpegCoefficients);
    // 2048 x 2048 = 4,194,304 blocks, 264,241,152 coefficients: the bytes decide.
    QTest::newRow("grey 16384 x 16384 in 24 MiB (4 x 25,165,824)")
        << QSize(16384, 16384) << 24 * kMiB << Ok << qint64(-1);
    QTest::newRow("grey 16384 x 16384 in a byte more")
        << QSize(16384, 16384) << 24 * kMiB + 1 << OutOfMemory << qint64(100663300);
    // 48 MiB hold 201,326,592 coefficients: the blocks decide.
    QTest::newRow("grey 8192 x 12480 in 48 MiB (63 x 1024 x 1560 = 100,638,720)")
        << QSize(8192, 12480) << 48 * kMiB << Ok << qint64(-1);
    QTest::newRow("grey 8192 x 12488 in 48 MiB (63 x 1024 x 1561)")
        << QSize(8192, 12488) << 48 * kMiB << OutOfMemory << qint64(100703232);
    // The 45 MiB file of 50 coefficients a block that took 1.4 s beside a bitmap.
    QTest::newRow("grey 16384 x 12344 in 45 MiB (4 x 47,185,920)")
        << QSize(16384, 12344) << 45 * kMiB << OutOfMemory << qint64(188743680);
}

void tst_JpegDecoder::blocksAndBytesTogether()
{
    QFETCH(QSize, size);
    QFETCH(qint64, fileSize);
    QFETCH(Status, expected);
    QFETCH(qint64, figure);

    const QByteArray file
        = patchedSize(writeJpeg(smoothImage(QSize(16, 16)), { JpegVariant::Gray, 1, 1 }), size);
    JpegHeader header;
    LoadReport report;
    QCOMPARE(readJpegHeader(file, fileSize, &header, &report), expected);
    if (expected == Ok)
        return;
    QCOMPARE(report.outcome, LoadReport::Outcome::OverLimit);
    QCOMPARE(report.what, QStringLiteral("JPEG coefficients its blocks and data can hold"));
    QCOMPARE(report.figure, figure);
    QCOMPARE(report.limit, kMaxJpegCoefficients);
    // The whole file, padded after its end, is refused before any pixel memory.
    QByteArray padded = file;
    padded.resize(qsizetype(fileSize), '\0');
    const Outcome refused = decode(padded, 1);
    QCOMPARE(refused.status, OutOfMemory);
    QCOMPARE(refused.pixelsAllocated, qint64(0));
    QVERIFY(refused.untouched);
}

void tst_JpegDecoder::hostileFiles_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("eighths");
    QTest::addColumn<Status>("expected");
    QTest::addColumn<qint64>("pixels"); // allocated, exactly

    const QImage source = smoothImage(QSize(64, 48));
    const QByteArray baseline = writeJpeg(source, { JpegVariant::YCbCr, 2, 2 });
    const QByteArray progressive = writeJpeg(source, { JpegVariant::YCbCr, 2, 2, 90, true });
    const qint64 area = 64 * 48;

    // A few KB that once cost half a minute a repaint: the coefficient budget or the scan
    // count refuses them, before any pixel memory.
    const QSize huge(16384, 16384);
    for (int eighths : { 1, 8 })
        QTest::addRow("1000 empty progressive scans declaring 16384 x 16384, at %d/8", eighths)
            << progressiveScans(1000, huge) << eighths << OutOfMemory << qint64(0);
    const QSize small(64, 64);
    QTest::newRow("exactly the most scans")
        << progressiveScans(kMaxJpegScans, small) << 8 << Ok << qint64(64 * 64);
    QTest::newRow("one scan more than the most")
        << progressiveScans(kMaxJpegScans + 1, small) << 8 << OutOfMemory << qint64(0);
    // A decoder that read on past the limit would meet the second SOF and call the file
    // broken instead.
    QTest::newRow("1000 scans, broken just after the first one over the most")
        << progressiveScans(1000, small, kMaxJpegScans + 1) << 8 << OutOfMemory << qint64(0);

    QByteArray cmyk;
    for (int i = 0; i < 8 * 8; ++i)
        cmyk += QByteArray(4, char(i * 4));
    const QByteArray cmykProgressive = writeCmykJpeg(cmyk, QSize(8, 8), false, true);
    const QByteArray cmykHeader
        = patchedSize(headerPart(cmykProgressive) + firstScanHeader(cmykProgressive), huge);
    for (int eighths : { 1, 8 })
        QTest::addRow("%d-byte progressive CMYK header declaring 16384 x 16384, at %d/8",
            int(cmykHeader.size()), eighths)
            << cmykHeader << eighths << OutOfMemory << qint64(0);

    const QByteArray arithmetic
        = writeJpeg(source, { JpegVariant::YCbCr, 2, 2, 90, false, 0, true });
    QTest::newRow("arithmetic-coded, declaring 16384 x 16384, at 1/8")
        << patchedSize(arithmetic, huge) << 1 << OutOfMemory << qint64(0);
    QTest::newRow("baseline declaring 65500 x 65500, at 1/8") << patchedSize(baseline,
        QSize(kJpegMaxSide, kJpegMaxSide)) << 1 << OutOfMemory << qint64(0);
    const qint64 reducedSide = integerRoot(kMaxReducedSourcePixels) + 1;
    if (reducedSide <= kJpegMaxSide)
        QTest::newRow("baseline one row over the most a reduced decode reads, at 1/8")
            << patchedSize(baseline, QSize(int(reducedSide), int(reducedSide - 1))) << 1
            << OutOfMemory << qint64(0);
    const qint64 fullSide = integerRoot(kMaxPixels) + 1;
    if (fullSide <= kJpegMaxSide)
        QTest::newRow("baseline one row over the most pixels, full size") << patchedSize(baseline,
            QSize(int(fullSide), int(fullSide - 1))) << 8 << OutOfMemory << qint64(0);
    const qint64 side = integerRoot(std::min(kMaxPixels, kMaxReducedSourcePixels));
    if (side <= kJpegMaxSide / 2)
        QTest::addRow(
            "baseline %lld x %lld at 16/8: twice as wide and tall is too many", side, side)
            << patchedSize(baseline, QSize(int(side), int(side))) << 16 << OutOfMemory << qint64(0);
    // 4:2:0 blocks of 16384 x 10912: 2048 x 1364 of luma, 1024 x 682 of each chroma.
    constexpr qint64 wideBlocks = 2048 * 1364 + 2 * 1024 * 682;
    static_assert(wideBlocks * kJpegSingleScanBlockCost <= kMaxJpegScanBlocks);
    if (qint64(16384) * 10912 <= kMaxReducedSourcePixels)
        QTest::newRow("baseline declaring 16384 x 10912 with 64 x 48 of data, at 1/8")
            << patchedSize(baseline, QSize(16384, 10912)) << 1 << Ok << qint64(2048) * 1364;
    static_assert(
        qint64(2048 * 2048 + 2 * 1024 * 1024) * kJpegSingleScanBlockCost > kMaxJpegScanBlocks);
    QTest::newRow("baseline declaring 16384 x 16384: more blocks than the budget, at 1/8")
        << patchedSize(baseline, huge) << 1 << OutOfMemory << qint64(0);

    QTest::newRow("width 0") << patchedSize(baseline, QSize(0, 48)) << 8 << UnknownImageFormat
                             << qint64(0);
    QTest::newRow("height 0") << patchedSize(baseline, QSize(64, 0)) << 8 << UnknownImageFormat
                              << qint64(0);
    QTest::newRow("empty file") << QByteArray() << 8 << UnknownImageFormat << qint64(0);
    QTest::newRow("SOI only") << baseline.left(2) << 8 << UnknownImageFormat << qint64(0);
    QTest::newRow("SOI, EOI") << QByteArray("\xFF\xD8\xFF\xD9", 4) << 8 << UnknownImageFormat
                              << qint64(0);
    QRandomGenerator random(51946);
    QByteArray noise(65536, Qt::Uninitialized);
    for (char& c : noise)
        c = char(random.bounded(0xFF)); // never 0xFF: no marker at all
    QTest::newRow("64 KB of garbage after SOI")
        << baseline.left(2) + noise << 8 << UnknownImageFormat << qint64(0);
    QTest::newRow("64 KB of garbage after SOI, then the picture")
        << baseline.left(2) + noise + baseline.mid(2) << 8 << Ok << area;
    QTest::newRow("garbage instead of the scan's data")
        << headerPart(baseline) + firstScanHeader(baseline) + noise + "\xFF\xD9" << 8 << Ok << area;
    QByteArray apps = baseline.left(2);
    for (int i = 0; i < 64; ++i)
        apps += jpegMarker(0xE1, QByteArray(65000, char(i)));
    QTest::newRow("4 MB of APP1 markers before SOF") << apps + baseline.mid(2) << 8 << Ok << area;
    // Records libjpeg steps through without output, each counted wherever it stands.
    const QByteArray comment = QByteArray::fromHex("fffe0002");
    QTest::newRow("as many empty comments before SOF as allowed")
        << baseline.left(2) + comment.repeated(int(kMaxJpegMarkers) - 20) + baseline.mid(2) << 8
        << Ok << area;
    QTest::newRow("20000 empty comments before SOF") << baseline.left(2) + comment.repeated(20000)
            + baseline.mid(2) << 8 << OutOfMemory << qint64(0);
    QTest::newRow("20000 empty quantisation tables before SOF")
        << baseline.left(2) + QByteArray::fromHex("ffdb0002").repeated(20000) + baseline.mid(2) << 8
        << OutOfMemory << qint64(0);
    const qsizetype secondScan = segmentsOf(progressive, 0xDA).at(1).offset;
    QTest::newRow("progressive, 20000 empty comments between its first scans")
        << progressive.left(secondScan) + comment.repeated(20000) + progressive.mid(secondScan) << 8
        << OutOfMemory << qint64(0);
    QTest::newRow("cut before SOF") << baseline.left(segmentsOf(baseline, 0xC0).first().offset + 4)
                                    << 8 << UnknownImageFormat << qint64(0);
    QTest::newRow("cut inside the first scan's header")
        << baseline.left(segmentsOf(baseline, 0xDA).first().offset + 5) << 8 << UnknownImageFormat
        << qint64(0);
    QTest::newRow("cut right after the first scan's header")
        << headerPart(baseline) + firstScanHeader(baseline) << 8 << Ok << area;
    const JpegSegment scan = segmentsOf(baseline, 0xDA).first();
    QTest::newRow("baseline cut halfway through its data")
        << baseline.left(scan.offset + scan.length / 2) << 8 << Ok << area;
    QTest::newRow("progressive cut after its first scan")
        << progressive.left(segmentsOf(progressive, 0xDA).at(1).offset) << 8 << Ok << area;
    QTest::newRow("progressive cut halfway")
        << progressive.left(progressive.size() / 2) << 2 << Ok << qint64(16 * 12);
    QTest::newRow("two components") << writeJpeg(source, { JpegVariant::TwoComponents, 1, 1 }) << 8
                                    << UnknownImageFormat << qint64(0);
}

void tst_JpegDecoder::hostileFiles()
{
    QFETCH(QByteArray, file);
    QFETCH(int, eighths);
    QFETCH(Status, expected);
    QFETCH(qint64, pixels);

    const Outcome decoded = decode(file, eighths);
    QCOMPARE(decoded.status, expected);
    QCOMPARE(decoded.printed, QByteArray());
    QCOMPARE(decoded.pixelsAllocated, pixels);
    if (expected == Ok) {
        QCOMPARE(decoded.image.format(), QImage::Format_RGB32);
        QCOMPARE(qint64(decoded.image.width()) * decoded.image.height(), pixels);
    } else {
        QVERIFY(decoded.untouched);
    }

    // The header reader agrees on every refusal it can make from the header alone.
    JpegHeader header;
    Status status = Status(-1); // until the decoder says
    const QByteArray printed
        = printedBy([&] { status = readJpegHeader(file, file.size(), &header); });
    QCOMPARE(printed, QByteArray());
    if (expected == Ok)
        QCOMPARE(status, Ok);
    else if (status == Ok)
        QCOMPARE(expected, OutOfMemory); // too many scans shows only while decoding
    else if (eighths >= 8 || expected != OutOfMemory)
        QCOMPARE(status, expected);
}

// What the file holds decodes; what it lacks is the library's mid-grey.
void tst_JpegDecoder::truncatedFileKeepsItsTopRows()
{
    const QImage source = smoothImage(QSize(64, 64));
    const QByteArray file = writeJpeg(source, { JpegVariant::YCbCr, 1, 1, 95, false, 1 });
    const JpegSegment scan = segmentsOf(file, 0xDA).first();
    const QByteArray cut = file.left(scan.offset + scan.length / 2);
    const Outcome decoded = decode(cut);
    QCOMPARE(decoded.status, Ok);
    QCOMPARE(decoded.printed, QByteArray());
    QCOMPARE(decoded.image.size(), source.size());
    QVERIFY(maxDistance(decoded.image.copy(0, 0, 64, 16), source.copy(0, 0, 64, 16)) <= 3);
    const QImage bottom = decoded.image.copy(0, 56, 64, 8);
    QImage grey(bottom.size(), QImage::Format_RGB32);
    grey.fill(qRgb(128, 128, 128));
    QVERIFY(maxDistance(bottom, grey) <= 1);
}

// No EXIF rotation, no colour profile: the same pixels as the file without the markers.
void tst_JpegDecoder::markersChangeNoPixel()
{
    const QImage source = smoothImage(QSize(40, 24));
    const QByteArray plain = writeJpeg(source, {});
    const QByteArray exif = "Exif" + QByteArray(2, '\0')
        + QByteArray::fromHex("49492a00080000000100120103000100000006000000"
                              "00000000");
    const QByteArray icc = QByteArray("ICC_PROFILE\0\1\1", 14) + QByteArray(200, '\x7f');
    const QByteArray marked
        = plain.left(2) + jpegMarker(0xE1, exif) + jpegMarker(0xE2, icc) + plain.mid(2);
    const Outcome expected = decode(plain);
    const Outcome decoded = decode(marked);
    QCOMPARE(decoded.status, Ok);
    QCOMPARE(decoded.image.size(), QSize(40, 24));
    QCOMPARE(decoded.image, expected.image);
    QCOMPARE(decoded.printed, QByteArray());
}

// Random damage to every seed: never a crash, a message or more pixels than the limits.
void tst_JpegDecoder::damagedFilesStayQuiet()
{
    QRandomGenerator random(503);
    const QList<QByteArray> seeds = jpegSeedFiles();
    for (int round = 0; round < 40; ++round) {
        for (const QByteArray& seed : seeds) {
            QByteArray damaged = seed;
            const int changes = 1 + int(random.bounded(4));
            for (int i = 0; i < changes; ++i)
                damaged[random.bounded(int(damaged.size()))] = char(random.bounded(256));
            if (random.bounded(4) == 0)
                damaged.truncate(random.bounded(int(damaged.size())));
            const Outcome decoded = decode(damaged, 1 + int(random.bounded(16)));
            QCOMPARE(decoded.printed, QByteArray());
            if (decoded.status == Ok) {
                QCOMPARE(decoded.image.format(), QImage::Format_RGB32);
                QCOMPARE(decoded.pixelsAllocated,
                    qint64(decoded.image.width()) * decoded.image.height());
            } else {
                QVERIFY(decoded.status == UnknownImageFormat || decoded.status == OutOfMemory);
                QVERIFY(decoded.untouched);
            }
            QVERIFY(decoded.pixelsAllocated <= kMaxPixels);
            JpegHeader header;
            QVERIFY(printedBy([&] { readJpegHeader(damaged, damaged.size(), &header); }).isEmpty());
        }
    }
}

// Bytes drawn from the few that matter (0xFF, the stuffed zero, a restart code, data) at
// every start and every end: the scan's 32-byte steps meet a 0xFF at each place in a step
// and at its last byte, with and without its zero in the next step.
void tst_JpegDecoder::markerScanFindsWhatTheByteLoopFinds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QRandomGenerator random(41);
    const char alphabet[] = { char(0xFF), 0x00, char(0xD3), 0x5A };
    for (const int ffShare : { 1, 8, 30 }) { // 0xFF in every ffShare bytes, about
        QByteArray bytes(70, 0x5A);
        for (char& b : bytes)
            b = random.bounded(ffShare) == 0 ? alphabet[0] : alphabet[1 + random.bounded(3)];
        QTest::addRow("0xFF one byte in %d", ffShare) << bytes;
    }
    QByteArray stuffedOnly;
    for (int i = 0; i < 40; ++i)
        stuffedOnly.append("\xFF\x00", 2);
    QTest::newRow("every 0xFF stuffed") << stuffedOnly;
    QTest::newRow("ends in 0xFF") << QByteArray(33, 0x11).append(char(0xFF));
    QTest::newRow("a photo's data")
        << writeJpeg(smoothImage(QSize(67, 45)), { JpegVariant::YCbCr, 2, 2, 90, false, 1 });
}

void tst_JpegDecoder::markerScanFindsWhatTheByteLoopFinds()
{
    QFETCH(QByteArray, bytes);
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    // Every end of the short rows; the photo's whole, from every byte.
    const qsizetype shortest = bytes.size() <= 100 ? 0 : bytes.size();
    for (qsizetype size = shortest; size <= bytes.size(); ++size)
        for (qsizetype from = 0; from <= size; ++from)
            QVERIFY2(nextJpegMarker(data, from, size) == referenceNextJpegMarker(data, from, size),
                qPrintable(QStringLiteral("from %1 in %2 bytes").arg(from).arg(size)));
}

QTEST_GUILESS_MAIN(tst_JpegDecoder)
#include "tst_jpegdecoder.moc"
