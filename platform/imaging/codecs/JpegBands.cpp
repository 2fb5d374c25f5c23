// SPDX-License-Identifier: MIT
#include "imaging/codecs/JpegBands.h"

#include "imaging/ImageLimits.h"
#include "imaging/PoolBands.h"
#include "imaging/WorkCounters.h"
#include "imaging/codecs/JpegMarkerScan.h"

#include <QThreadPool>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE declared first
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

#include <jpeglib.h>

// A restart marker resets the entropy decoder: the DC predictions start again from zero and
// the bit stream starts on a byte. So the data from one marker to another decodes on its
// own, and a band of MCU rows that starts right after a marker is a small JPEG file of its
// own: the file's header (tables and all) with the band's height written into its frame,
// the band's data, and an end marker.
//
// Two things would make such a band differ from the same rows decoded in sequence, and
// each band is cut to avoid them:
// - A vertically subsampled component is upsampled with the samples of the MCU rows above
//   and below. A band's decoder would instead repeat its own first and last rows, so each
//   band decodes one MCU row more on either side than it keeps (the overlap), and drops
//   what those rows decode to.
// - The decoder expects its markers numbered RST0, RST1, ... from its own start, and the
//   band's copy of the data starts at whichever number the file had there; the copy's
//   markers are numbered again.
//
// The file's data is scanned once for its markers; a file whose markers are not all there,
// in order, where the restart interval puts them, is not split at all.

namespace Imaging {

namespace {

// Fewer rows than this make a band whose overlap costs more than the thread saves.
constexpr int kMinBandRows = 6;
// A smaller image decodes in less time than the threads take to start.
constexpr qint64 kMinBandedPixels = 256 * 192;

struct ScanMarkers
{
    std::vector<qsizetype> restarts; // where each restart marker's 0xFF is, in order
    qsizetype end = 0; // where the marker that ends the scan is, or the file's end
};

// Finds the scan's restart markers, which must be exactly `expected`, numbered RST0 to RST7
// in turn. Within entropy-coded data a 0xFF byte is followed by 0x00 (a stuffed data byte),
// by another 0xFF (fill before a marker) or by a marker's code.
std::optional<ScanMarkers> findRestartMarkers(
    const QByteArray& file, qsizetype start, qint64 expected)
{
    const auto* data = reinterpret_cast<const uchar*>(file.constData());
    const qsizetype size = file.size();
    ScanMarkers markers;
    markers.restarts.reserve(std::size_t(expected));
    markers.end = size;
    qsizetype p = start;
    while (p + 1 < size) {
        const qsizetype at = nextJpegMarker(data, p, size);
        if (at < 0)
            break;
        const uchar code = data[at + 1];
        if (code == 0xFF) { // fill before a marker
            p = at + 1;
            continue;
        }
        if (code < 0xD0 || code > 0xD7) {
            markers.end = at;
            break;
        }
        if (qint64(markers.restarts.size()) == expected
            || code != 0xD0 + markers.restarts.size() % 8)
            return std::nullopt;
        markers.restarts.push_back(at);
        p = at + 2;
    }
    if (qint64(markers.restarts.size()) != expected)
        return std::nullopt;
    return markers;
}

// Where the frame header (SOFn) is among the markers before the scan.
std::optional<qsizetype> frameHeader(const QByteArray& file, qsizetype scanStart)
{
    const auto* data = reinterpret_cast<const uchar*>(file.constData());
    qsizetype p = 2; // past SOI
    while (p + 4 <= scanStart) {
        if (data[p] != 0xFF)
            return std::nullopt;
        if (data[p + 1] == 0xFF) {
            ++p;
            continue;
        }
        const uchar code = data[p + 1];
        if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC)
            return p + 9 <= scanStart ? std::optional<qsizetype>(p) : std::nullopt;
        if (code == 0xDA)
            return std::nullopt;
        p += 2 + qFromBigEndian<quint16>(data + p + 2);
    }
    return std::nullopt;
}

// A band in MCU rows: [top, bottom) is kept, [decodeTop, decodeBottom) decoded.
struct Band
{
    int decodeTop = 0;
    int top = 0;
    int bottom = 0;
    int decodeBottom = 0;
};

// Whether a band may start at MCU row `top`: its decode (the overlap above included)
// starts where a restart marker meets an MCU row's start.
bool canStartBand(const JpegScanLayout& layout, int top)
{
    const int row = top - (layout.verticalContext ? 1 : 0);
    return row > 0 && row < layout.mcuRows
        && qint64(row) * layout.mcusPerRow % layout.restartInterval == 0;
}

// The bands that start at `tops`, each kept to the next one's top, the last to the end.
std::vector<Band> bandsFrom(const JpegScanLayout& layout, const std::vector<int>& tops)
{
    const int rows = layout.mcuRows;
    const int overlap = layout.verticalContext ? 1 : 0;
    std::vector<Band> bands;
    for (std::size_t i = 0; i < tops.size(); ++i) {
        Band band;
        band.top = tops[i];
        band.bottom = i + 1 < tops.size() ? tops[i + 1] : rows;
        band.decodeTop = std::max(0, band.top - overlap);
        band.decodeBottom = std::min(rows, band.bottom + overlap);
        bands.push_back(band);
    }
    return bands;
}

// Everything the bands share: the file, its layout and markers, and the image they fill.
struct BandJob
{
    const QByteArray* file;
    const JpegScanLayout* layout;
    ScanMarkers markers;
    qsizetype frame = 0; // where the SOFn marker is
    QImage* image;
    long memoryPerBand = 0;
};

// The band as a file of its own: the header with the band's height, its data with the
// markers numbered from RST0, and EOI.
QByteArray bandFile(const BandJob& job, const Band& band)
{
    const JpegScanLayout& layout = *job.layout;
    const qsizetype header = layout.scanStart;
    const qint64 firstMcu = qint64(band.decodeTop) * layout.mcusPerRow;
    const qint64 lastMcu = qint64(band.decodeBottom) * layout.mcusPerRow - 1;
    const qint64 firstInterval = firstMcu / layout.restartInterval;
    const qint64 lastInterval = lastMcu / layout.restartInterval;
    const std::vector<qsizetype>& restarts = job.markers.restarts;
    const qsizetype from
        = firstInterval == 0 ? header : restarts[std::size_t(firstInterval - 1)] + 2;
    const qsizetype to = lastInterval < qint64(restarts.size())
        ? restarts[std::size_t(lastInterval)]
        : job.markers.end;

    QByteArray bytes;
    bytes.reserve(header + (to - from) + 2);
    bytes.append(job.file->constData(), header);
    bytes.append(job.file->constData() + from, to - from);
    bytes.append("\xFF\xD9", 2);
    auto* data = reinterpret_cast<uchar*>(bytes.data());
    const int rows = band.decodeBottom == layout.mcuRows
        ? layout.height - band.decodeTop * layout.mcuHeight
        : (band.decodeBottom - band.decodeTop) * layout.mcuHeight;
    qToBigEndian<quint16>(quint16(rows), data + job.frame + 5);
    for (qint64 m = firstInterval; m < lastInterval; ++m)
        data[restarts[std::size_t(m)] - from + header + 1] = uchar(0xD0 + (m - firstInterval) % 8);
    return bytes;
}

struct BandDecoder
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    std::jmp_buf jump;
    bool warned; // the library met something it stepped over: the band is not trusted
};

[[noreturn]] void onBandError(j_common_ptr cinfo)
{
    std::longjmp(static_cast<BandDecoder*>(cinfo->client_data)->jump, 1);
}

void onBandMessage(j_common_ptr cinfo, int level)
{
    if (level < 0)
        static_cast<BandDecoder*>(cinfo->client_data)->warned = true;
}

void onBandOutput(j_common_ptr) { }

// As in the sequential decoder, a step that calls the library holds only plain data
// between its setjmp and the library, so the jump out of an error skips no destructor.
bool startBandStep(
    BandDecoder* d, const QByteArray& bytes, const JpegScanLayout& layout, long memory)
{
    d->cinfo.err = jpeg_std_error(&d->errors);
    d->errors.error_exit = onBandError;
    d->errors.emit_message = onBandMessage;
    d->errors.output_message = onBandOutput;
    d->cinfo.client_data = d;
    if (setjmp(d->jump))
        return false;
    jpeg_create_decompress(&d->cinfo);
    d->cinfo.mem->max_memory_to_use = memory;
    jpeg_mem_src(&d->cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
        static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&d->cinfo, TRUE);
    d->cinfo.scale_num = unsigned(layout.eighths);
    d->cinfo.scale_denom = 8;
    d->cinfo.out_color_space = J_COLOR_SPACE(layout.colorSpace);
    jpeg_start_decompress(&d->cinfo);
    return true;
}

// Reads `skip` rows into `scratch`, then `keep` rows into `rows`.
bool readBandStep(BandDecoder* d, int skip, int keep, uchar* rows, qsizetype stride, uchar* scratch)
{
    if (setjmp(d->jump))
        return false;
    constexpr int kBatch = 16;
    JSAMPROW batch[kBatch];
    while (int(d->cinfo.output_scanline) < skip + keep) {
        const int first = int(d->cinfo.output_scanline);
        const int count = std::min(kBatch, skip + keep - first);
        for (int i = 0; i < count; ++i)
            batch[i] = first + i < skip ? scratch : rows + qsizetype(first + i - skip) * stride;
        if (jpeg_read_scanlines(&d->cinfo, batch, JDIMENSION(count)) == 0 || d->warned)
            return false;
    }
    return !d->warned;
}

bool decodeBand(const BandJob& job, const Band& band)
{
    return decodeJpegBandFile(bandFile(job, band), *job.layout,
        { band.decodeTop, band.top, band.bottom, band.decodeBottom }, job.memoryPerBand, job.image);
}

} // namespace

bool decodeJpegBandFile(const QByteArray& bytes, const JpegScanLayout& layout,
    const JpegBandRows& band, long memory, QImage* image)
{
    const int rowsPerMcuRow = layout.mcuHeight * layout.eighths / 8;
    const int skip = (band.top - band.decodeTop) * rowsPerMcuRow;
    const int firstRow = band.top * rowsPerMcuRow;
    const int lastRow
        = band.bottom == layout.mcuRows ? image->height() : band.bottom * rowsPerMcuRow;
    std::vector<uchar> scratch(std::size_t(image->bytesPerLine()));

    const auto decoder = std::make_unique<BandDecoder>();
    BandDecoder* d = decoder.get();
    const bool ok = startBandStep(d, bytes, layout, memory)
        && int(d->cinfo.output_width) == image->width() && d->cinfo.output_components == 4
        && int(d->cinfo.output_height) >= skip + lastRow - firstRow
        && readBandStep(d, skip, lastRow - firstRow,
            image->bits() + firstRow * image->bytesPerLine(), image->bytesPerLine(),
            scratch.data());
    jpeg_destroy_decompress(&d->cinfo);
    return ok;
}

std::vector<int> planJpegBands(const JpegScanLayout& layout, int wanted)
{
    const int rows = layout.mcuRows;
    std::vector<int> tops { 0 };
    for (int b = 1; b < wanted; ++b) {
        const int ideal = int(qint64(rows) * b / wanted);
        // The nearest place to split at or after the ideal row, or else before it.
        int top = -1;
        for (int d = 0; d < rows && top < 0; ++d) {
            if (canStartBand(layout, ideal + d))
                top = ideal + d;
            else if (canStartBand(layout, ideal - d))
                top = ideal - d;
        }
        if (top < 0)
            break;
        if (top - tops.back() >= kMinBandRows && rows - top >= kMinBandRows)
            tops.push_back(top);
    }
    return tops;
}

bool decodeJpegBands(const QByteArray& file, const JpegScanLayout& layout, QImage* image)
{
    if (layout.restartInterval <= 0 || layout.mcusPerRow <= 0 || layout.mcuRows < 2 * kMinBandRows
        || qint64(layout.width) * layout.height < kMinBandedPixels)
        return false;
    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    if (threads < 2)
        return false;
    const std::vector<int> tops = planJpegBands(layout, threads);
    return tops.size() >= 2 && decodeJpegBandsAt(file, layout, tops, image);
}

bool decodeJpegBandsAt(const QByteArray& file, const JpegScanLayout& layout,
    const std::vector<int>& tops, QImage* image)
{
    if (layout.restartInterval <= 0 || layout.mcusPerRow <= 0 || tops.empty() || tops[0] != 0)
        return false;
    for (std::size_t i = 1; i < tops.size(); ++i)
        if (tops[i] <= tops[i - 1] || !canStartBand(layout, tops[i]))
            return false;
    try {
        const qint64 mcus = qint64(layout.mcusPerRow) * layout.mcuRows;
        const qint64 expected = (mcus + layout.restartInterval - 1) / layout.restartInterval - 1;
        std::optional<ScanMarkers> markers = findRestartMarkers(file, layout.scanStart, expected);
        const std::optional<qsizetype> frame = frameHeader(file, layout.scanStart);
        if (!markers || !frame)
            return false;
        const std::vector<Band> bands = bandsFrom(layout, tops);
        const BandJob job { &file, &layout, std::move(*markers), *frame, image,
            long(kMaxDecoderMemoryBytes / qint64(bands.size())) };

        std::atomic<std::size_t> next { 0 };
        std::atomic<bool> failed { false };
        auto work = [&] {
            for (std::size_t b; !failed && (b = next++) < bands.size();) {
                try {
                    if (!decodeBand(job, bands[b]))
                        failed = true;
                } catch (const std::bad_alloc&) {
                    failed = true;
                }
            }
        };
        // Each runner takes the next band left: one that starts late finds fewer.
        runPoolBands(int(bands.size()), [&work](int) { work(); });
        if (failed)
            return false;
        countJpegBands(qint64(bands.size()));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace Imaging
