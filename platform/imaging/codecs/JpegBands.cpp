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
// own, and a band of MCU rows that starts right after a marker decodes as a small JPEG
// file of its own: a header written from the tables the file's decompressor parsed, with
// the band's height in its frame, then the file's own bytes from the band's start on, read
// where they lie. No band parses the file's header or copies its data, so a header of many
// table or application segments costs its parse once, however many bands there are.
//
// Two things would make such a band differ from the same rows decoded in sequence, and
// each band is cut and read to avoid them:
// - A vertically subsampled component is upsampled with the samples of the MCU rows above
//   and below. A band's decoder would instead repeat its own first and last rows, so each
//   band decodes one MCU row more on either side than it keeps (the overlap), and drops
//   what those rows decode to.
// - The decoder expects its markers numbered RST0, RST1, ... from its own start, and the
//   band's data starts at whichever number the file had there; the band's source tells the
//   decoder that the file's next marker in turn is the one it expects.
//
// Damaged data decodes in a band exactly as in sequence: the library starts every interval
// afresh at its marker (the markers all being where they belong, as checked first), and a
// band reads the same bytes from its start to the file's end, so that even the library's
// choice between its fast and its careful Huffman decoder, made on the bytes left, is the
// same. A band stops reading once its rows are decoded.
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

// Everything the bands share: the file, its layout and markers, the image they fill, and
// the flag a failing band raises to stop the others.
struct BandJob
{
    const QByteArray* file;
    const JpegScanLayout* layout;
    ScanMarkers markers;
    QImage* image;
    long memoryPerBand = 0;
    std::atomic<bool>* failed;
};

const JOCTET kEndOfImage[] = { 0xFF, 0xD9 };

// A band's bytes for the library: its header, then the file from the band's first byte to
// the file's end, then as many end markers as the library asks for (the memory source's
// behaviour at the end of a file cut short).
struct BandSource
{
    jpeg_source_mgr pub;
    const QByteArray* header;
    const JOCTET* data;
    std::size_t dataSize;
    int piece; // 0 the header, 1 the data, 2 on the end marker
    int firstRestart; // the number (0 to 7) of the file's first marker in the band
};

void initBandSource(j_decompress_ptr) { }

boolean fillBandSource(j_decompress_ptr cinfo)
{
    auto* source = reinterpret_cast<BandSource*>(cinfo->src);
    if (source->piece == 0) {
        source->pub.next_input_byte = source->data;
        source->pub.bytes_in_buffer = source->dataSize;
        source->piece = 1;
    } else {
        source->pub.next_input_byte = kEndOfImage;
        source->pub.bytes_in_buffer = sizeof kEndOfImage;
        source->piece = 2;
    }
    return TRUE;
}

void skipBandSource(j_decompress_ptr cinfo, long count)
{
    jpeg_source_mgr* source = cinfo->src;
    while (count > long(source->bytes_in_buffer)) {
        count -= long(source->bytes_in_buffer);
        fillBandSource(cinfo);
    }
    if (count > 0) {
        source->next_input_byte += count;
        source->bytes_in_buffer -= std::size_t(count);
    }
}

// The decoder counts its markers from RST0; the file's were checked to follow each other
// in turn from the band's first, which is numbered `firstRestart`.
boolean resyncBandSource(j_decompress_ptr cinfo, int desired)
{
    const auto* source = reinterpret_cast<const BandSource*>(cinfo->src);
    if (cinfo->unread_marker == 0xD0 + (desired + source->firstRestart) % 8) {
        cinfo->unread_marker = 0;
        return TRUE;
    }
    return jpeg_resync_to_restart(cinfo, desired);
}

void termBandSource(j_decompress_ptr) { }

struct BandDecoder
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    BandSource source;
    std::jmp_buf jump;
    // A band made up by the sync pass is trusted only while the library meets nothing it
    // would step over; a band of the file's own data steps over what the sequential decode
    // steps over.
    bool warningsFail = false;
    bool warned = false;
};

[[noreturn]] void onBandError(j_common_ptr cinfo)
{
    std::longjmp(static_cast<BandDecoder*>(cinfo->client_data)->jump, 1);
}

// Warnings are the damage the sequential decode steps over too, in the same way; in a band
// of the sync pass's they fail it.
void onBandMessage(j_common_ptr cinfo, int level)
{
    auto* d = static_cast<BandDecoder*>(cinfo->client_data);
    if (level < 0 && d->warningsFail)
        d->warned = true;
}

void onBandOutput(j_common_ptr) { }

// As in the sequential decoder, a step that calls the library holds only plain data
// between its setjmp and the library, so the jump out of an error skips no destructor.
bool startBandStep(BandDecoder* d, const QByteArray* header, const JOCTET* data,
    std::size_t dataSize, int firstRestart, const JpegScanLayout& layout, long memory)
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
    d->source.pub.init_source = initBandSource;
    d->source.pub.fill_input_buffer = fillBandSource;
    d->source.pub.skip_input_data = skipBandSource;
    d->source.pub.resync_to_restart = resyncBandSource;
    d->source.pub.term_source = termBandSource;
    d->source.pub.next_input_byte = reinterpret_cast<const JOCTET*>(header->constData());
    d->source.pub.bytes_in_buffer = std::size_t(header->size());
    d->source.header = header;
    d->source.data = data;
    d->source.dataSize = dataSize;
    d->source.piece = 0;
    d->source.firstRestart = firstRestart;
    d->cinfo.src = &d->source.pub;
    jpeg_read_header(&d->cinfo, TRUE);
    // A header written from the tables has none of the file's application segments, which
    // named its colours; a band file of its own keeps them.
    if (!d->warningsFail)
        d->cinfo.jpeg_color_space = J_COLOR_SPACE(layout.jpegColorSpace);
    d->cinfo.scale_num = unsigned(layout.eighths);
    d->cinfo.scale_denom = 8;
    d->cinfo.out_color_space = J_COLOR_SPACE(layout.colorSpace);
    jpeg_start_decompress(&d->cinfo);
    return true;
}

// Reads `skip` rows into `scratch`, then `keep` rows into `rows`, stopping early (false)
// when another band has failed.
bool readBandStep(BandDecoder* d, int skip, int keep, uchar* rows, qsizetype stride, uchar* scratch,
    const std::atomic<bool>* failed)
{
    if (setjmp(d->jump))
        return false;
    constexpr int kBatch = 16;
    JSAMPROW batch[kBatch];
    while (int(d->cinfo.output_scanline) < skip + keep) {
        if (failed->load(std::memory_order_relaxed))
            return false;
        const int first = int(d->cinfo.output_scanline);
        const int count = std::min(kBatch, skip + keep - first);
        for (int i = 0; i < count; ++i)
            batch[i] = first + i < skip ? scratch : rows + qsizetype(first + i - skip) * stride;
        if (jpeg_read_scanlines(&d->cinfo, batch, JDIMENSION(count)) == 0 || d->warned)
            return false;
    }
    return !d->warned;
}

// The band's header: the layout's, with the band's height.
QByteArray bandHeader(const JpegScanLayout& layout, const Band& band)
{
    QByteArray header = layout.bandHeader;
    const int rows = band.decodeBottom == layout.mcuRows
        ? layout.height - band.decodeTop * layout.mcuHeight
        : (band.decodeBottom - band.decodeTop) * layout.mcuHeight;
    qToBigEndian<quint16>(quint16(rows), header.data() + layout.heightAt);
    countJpegBandBytes(header.size());
    countJpegTableBytes(layout.bandTableBytes);
    return header;
}

bool decodeBand(const BandJob& job, const Band& band)
{
    const JpegScanLayout& layout = *job.layout;
    const QByteArray header = bandHeader(layout, band);
    const qint64 firstInterval
        = qint64(band.decodeTop) * layout.mcusPerRow / layout.restartInterval;
    const qsizetype from = firstInterval == 0
        ? layout.scanStart
        : job.markers.restarts[std::size_t(firstInterval - 1)] + 2;
    const auto* data = reinterpret_cast<const JOCTET*>(job.file->constData()) + from;
    const int rowsPerMcuRow = layout.mcuHeight * layout.eighths / 8;
    const int skip = (band.top - band.decodeTop) * rowsPerMcuRow;
    const int firstRow = band.top * rowsPerMcuRow;
    const int lastRow
        = band.bottom == layout.mcuRows ? job.image->height() : band.bottom * rowsPerMcuRow;
    std::vector<uchar> scratch(std::size_t(job.image->bytesPerLine()));

    const auto decoder = std::make_unique<BandDecoder>();
    BandDecoder* d = decoder.get();
    const bool ok = startBandStep(d, &header, data, std::size_t(job.file->size() - from),
                        int(firstInterval % 8), layout, job.memoryPerBand)
        && int(d->cinfo.output_width) == job.image->width() && d->cinfo.output_components == 4
        && int(d->cinfo.output_height) >= skip + lastRow - firstRow
        && readBandStep(d, skip, lastRow - firstRow,
            job.image->bits() + firstRow * job.image->bytesPerLine(), job.image->bytesPerLine(),
            scratch.data(), job.failed);
    jpeg_destroy_decompress(&d->cinfo);
    return ok;
}

// The order of a block's coefficients in a DQT segment, as indexes of the natural order the
// library keeps a table in.
constexpr int kZigzag[64] = { 0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5, 12, 19, 26,
    33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15,
    23, 30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63 };

void appendSegment(QByteArray* out, int marker, const QByteArray& payload)
{
    out->append(char(0xFF)).append(char(marker));
    out->append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF));
    out->append(payload);
}

void appendWord(QByteArray* out, unsigned value)
{
    out->append(char(value >> 8 & 0xFF)).append(char(value & 0xFF));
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
    const std::atomic<bool> failed { false };

    const auto decoder = std::make_unique<BandDecoder>();
    BandDecoder* d = decoder.get();
    d->warningsFail = true;
    // The file is all there is: after it, only end markers.
    const bool ok = startBandStep(d, &bytes, kEndOfImage, sizeof kEndOfImage, 0, layout, memory)
        && int(d->cinfo.output_width) == image->width() && d->cinfo.output_components == 4
        && int(d->cinfo.output_height) >= skip + lastRow - firstRow
        && readBandStep(d, skip, lastRow - firstRow,
            image->bits() + firstRow * image->bytesPerLine(), image->bytesPerLine(), scratch.data(),
            &failed);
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
    if (layout.bandHeader.isEmpty())
        return false;
    try {
        const qint64 mcus = qint64(layout.mcusPerRow) * layout.mcuRows;
        const qint64 expected = (mcus + layout.restartInterval - 1) / layout.restartInterval - 1;
        std::optional<ScanMarkers> markers = findRestartMarkers(file, layout.scanStart, expected);
        if (!markers)
            return false;
        const std::vector<Band> bands = bandsFrom(layout, tops);
        std::atomic<bool> failed { false };
        const BandJob job { &file, &layout, std::move(*markers), image,
            long(kMaxDecoderMemoryBytes / qint64(bands.size())), &failed };

        countJpegScanDecode();
        if (!runPoolBandsInTurn(
                bands.size(), &failed, [&](std::size_t b) { return decodeBand(job, bands[b]); }))
            return false;
        countJpegBands(qint64(bands.size()));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

QByteArray jpegBandHeader(
    const jpeg_decompress_struct& cinfo, qsizetype* heightAt, qint64* tableBytes)
{
    if (cinfo.comps_in_scan <= 0)
        return {};
    QByteArray out("\xFF\xD8", 2);
    for (int t = 0; t < NUM_QUANT_TBLS; ++t) {
        const JQUANT_TBL* table = cinfo.quant_tbl_ptrs[t];
        if (!table)
            continue;
        const bool wide = std::any_of(std::begin(table->quantval), std::end(table->quantval),
            [](UINT16 q) { return q > 255; });
        QByteArray payload(1, char((wide ? 0x10 : 0) | t));
        for (const int natural : kZigzag) {
            if (wide)
                payload.append(char(table->quantval[natural] >> 8));
            payload.append(char(table->quantval[natural] & 0xFF));
        }
        appendSegment(&out, 0xDB, payload);
    }
    for (int tableClass = 0; tableClass < 2; ++tableClass) {
        for (int t = 0; t < NUM_HUFF_TBLS; ++t) {
            const JHUFF_TBL* table
                = tableClass == 0 ? cinfo.dc_huff_tbl_ptrs[t] : cinfo.ac_huff_tbl_ptrs[t];
            if (!table)
                continue;
            QByteArray payload(1, char(tableClass << 4 | t));
            int symbols = 0;
            for (int length = 1; length <= 16; ++length) {
                payload.append(char(table->bits[length]));
                symbols += table->bits[length];
            }
            payload.append(reinterpret_cast<const char*>(table->huffval), std::min(symbols, 256));
            appendSegment(&out, 0xC4, payload);
        }
    }
    *tableBytes = out.size() - 2;
    QByteArray restart;
    appendWord(&restart, cinfo.restart_interval);
    appendSegment(&out, 0xDD, restart);

    QByteArray frame(1, char(cinfo.data_precision));
    appendWord(&frame, cinfo.image_height);
    appendWord(&frame, cinfo.image_width);
    frame.append(char(cinfo.num_components));
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& component = cinfo.comp_info[c];
        frame.append(char(component.component_id))
            .append(char(component.h_samp_factor << 4 | component.v_samp_factor))
            .append(char(component.quant_tbl_no));
    }
    *heightAt = out.size() + 5; // after the marker, the length and the precision
    // SOF1 takes every table a baseline frame (SOF0) may use, and the library decodes both
    // alike.
    appendSegment(&out, 0xC1, frame);

    QByteArray scan(1, char(cinfo.comps_in_scan));
    for (int i = 0; i < cinfo.comps_in_scan; ++i) {
        const jpeg_component_info* component = cinfo.cur_comp_info[i];
        scan.append(char(component->component_id))
            .append(char(component->dc_tbl_no << 4 | component->ac_tbl_no));
    }
    scan.append(char(cinfo.Ss)).append(char(cinfo.Se)).append(char(cinfo.Ah << 4 | cinfo.Al));
    appendSegment(&out, 0xDA, scan);
    return out;
}

} // namespace Imaging
