// SPDX-License-Identifier: MIT
#include "imaging/codecs/JpegSyncBands.h"

#include "imaging/ImageLimits.h"
#include "imaging/PoolBands.h"
#include "imaging/WorkCounters.h"

#include <QThreadPool>
#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cstdio> // jpeglib.h needs FILE declared first
#include <new>

#include <jpeglib.h>

// A band of a scan without restart markers starts at a bit, not a byte, and in the middle
// of the DC predictions. The library can only start a scan at a byte with predictions of
// zero, as after a restart marker. So a band is written as a file of its own whose data
// is the band's bits moved to start at a byte, with its first MCU changed only where it
// must: the first block of each component codes its DC value whole, as the difference
// from zero. That value may need a size category the file's DC table has no code for (an
// optimised table has codes only for the categories the picture used); no JPEG table
// uses its all-ones code, so there is always room for a few longer codes after the last
// one, and the band's header redefines the table with them added. Every code the file
// has keeps its bits, so the rest of the band decodes as in the file. The coefficients
// are the same ones, and so are the pixels.
//
// Like the restart-marked bands, each band decodes one MCU row more on either side when
// a component is upsampled vertically, and drops what those rows decode to.

namespace Imaging {

namespace {

constexpr int kMinBandRows = 6;
constexpr qint64 kMinBandedPixels = 256 * 192;
// With fewer threads the sync pass, which reads every code once more, costs about what
// the split saves.
constexpr int kMinThreads = 4;
// The pass and the bands cost about twice the sequential decode's CPU. A file of more data
// than this is decoded in sequence, so that the costliest files the limits let through
// (docs/limits.md) keep their repaint within its budget of CPU, alone and beside a bitmap.
constexpr qint64 kMaxSyncFileBytes = qint64(16) << 20;
// Each band decodes an MCU row of overlap on either side and costs a hand-over; past this
// many, what they add to the CPU outgrows what another thread saves of the time.
constexpr int kMaxBands = 8;

// On unless IMAGE_REGION_JPEG_SYNC=0 is in the environment, or a caller switches it off.
std::atomic<bool> g_enabled { qEnvironmentVariable("IMAGE_REGION_JPEG_SYNC")
    != QLatin1String("0") };

// Where the frame header (SOFn) and the scan header (SOS) are among the markers.
struct HeaderMarks
{
    qsizetype frame = -1;
    qsizetype scan = -1;
};

HeaderMarks headerMarks(const QByteArray& file, qsizetype scanStart)
{
    const auto* data = reinterpret_cast<const uchar*>(file.constData());
    HeaderMarks marks;
    qsizetype p = 2; // past SOI
    while (p + 4 <= scanStart) {
        if (data[p] != 0xFF)
            return {};
        if (data[p + 1] == 0xFF) {
            ++p;
            continue;
        }
        const uchar code = data[p + 1];
        if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC)
            marks.frame = p;
        if (code == 0xDA) {
            marks.scan = p;
            return marks.frame >= 0 && marks.frame + 9 <= p ? marks : HeaderMarks {};
        }
        p += 2 + qFromBigEndian<quint16>(data + p + 2);
    }
    return {};
}

// Each symbol's code in `table` (bits, length), length 0 for a symbol it lacks.
struct Code
{
    std::uint32_t bits = 0;
    int length = 0;
};
std::array<Code, 256> codesOf(const JpegHuffmanTable& table)
{
    std::array<Code, 256> codes {};
    std::uint32_t code = 0;
    std::size_t p = 0;
    for (int l = 1; l <= 16; ++l) {
        for (int i = 0; i < table.counts[std::size_t(l)] && p < table.symbols.size();
             ++i, ++p, ++code)
            if (codes[table.symbols[p]].length == 0)
                codes[table.symbols[p]] = { code, l };
        code <<= 1;
    }
    return codes;
}

int categoryOf(int value)
{
    int n = 0;
    for (unsigned magnitude = unsigned(std::abs(value)); magnitude; magnitude >>= 1)
        ++n;
    return n;
}

// `table` with codes for `missing` symbols added after its longest, at the shortest length
// that leaves them room; false when 16 bits do not.
bool extendTable(JpegHuffmanTable* table, const std::vector<int>& missing)
{
    int longest = 0;
    std::uint32_t next = 0; // the first free code of the longest length
    for (int l = 1; l <= 16; ++l) {
        next = (next << 1) + table->counts[std::size_t(l)];
        if (table->counts[std::size_t(l)])
            longest = l;
    }
    next >>= 16 - std::max(longest, 1);
    for (int l = std::max(longest, 1) + 1; l <= 16; ++l) {
        next <<= 1;
        // Codes from `next` up to all ones but one.
        if ((std::uint32_t(1) << l) - 1 - next >= missing.size()) {
            table->counts[std::size_t(l)]
                = std::uint8_t(table->counts[std::size_t(l)] + missing.size());
            for (const int symbol : missing)
                table->symbols.push_back(std::uint8_t(symbol));
            return true;
        }
    }
    return false;
}

QByteArray dhtSegment(int tableNumber, const JpegHuffmanTable& table)
{
    QByteArray segment("\xFF\xC4", 2);
    const int length = 2 + 1 + 16 + int(table.symbols.size());
    segment.append(char(length >> 8)).append(char(length & 0xFF));
    segment.append(char(tableNumber)); // class 0: DC
    for (int l = 1; l <= 16; ++l)
        segment.append(char(table.counts[std::size_t(l)]));
    segment.append(
        reinterpret_cast<const char*>(table.symbols.data()), qsizetype(table.symbols.size()));
    return segment;
}

struct SyncJob
{
    const QByteArray* file;
    const JpegSyncScan* scan;
    HeaderMarks marks;
    JpegScanSync sync;
    QImage* image;
    long memoryPerBand = 0;
};

// How a band's first MCU is written: each component's first DC difference made a whole
// value, the DC tables the band's header gives added to where the values need it.
struct BandStart
{
    std::vector<JpegDcCode> codes; // of the MCU's blocks, as the file has them
    std::vector<int> firstBlock, value; // each component's first block, and its whole value
    std::vector<JpegHuffmanTable> tables; // by table number
    std::vector<bool> extended; // whether the band's header redefines each
    JpegDataCursor cursor; // at the MCU, for the walks to the band's later bytes
};

// False when the MCU's codes cannot be read or a value cannot be coded.
bool bandStartOf(const SyncJob& job, const JpegMcuStart& start, BandStart* out)
{
    const JpegSyncScan& scan = *job.scan;
    if (!jpegMcuDcCodes(*job.file, scan.entropy, job.sync, start, &out->codes, &out->cursor))
        return false;
    const std::vector<std::uint8_t>& blocks = scan.entropy.blockComponent;
    const int components = scan.entropy.components;
    out->firstBlock.assign(std::size_t(components), -1);
    out->value.assign(std::size_t(components), 0);
    for (std::size_t b = 0; b < blocks.size(); ++b) {
        const int c = blocks[b];
        if (out->firstBlock[std::size_t(c)] >= 0)
            continue;
        out->firstBlock[std::size_t(c)] = int(b);
        out->value[std::size_t(c)] = std::int16_t(
            std::uint16_t(start.dc[std::size_t(c)]) + std::uint16_t(out->codes[b].difference));
        if (out->value[std::size_t(c)] == -32768)
            return false; // a category of 16 bits, which no DC table may have
    }
    out->tables.assign(4, {});
    for (int c = 0; c < components; ++c)
        out->tables[std::size_t(scan.dcTableNumbers[std::size_t(c)])]
            = scan.entropy.dc[std::size_t(c)];
    out->extended.assign(out->tables.size(), false);
    // Add the categories each DC table lacks.
    for (std::size_t t = 0; t < out->tables.size(); ++t) {
        std::vector<int> missing;
        const std::array<Code, 256> known = codesOf(out->tables[t]);
        for (int c = 0; c < components; ++c) {
            const int category = categoryOf(out->value[std::size_t(c)]);
            if (scan.dcTableNumbers[std::size_t(c)] == int(t)
                && known[std::size_t(category)].length == 0
                && std::find(missing.begin(), missing.end(), category) == missing.end())
                missing.push_back(category);
        }
        if (!missing.empty()) {
            if (!extendTable(&out->tables[t], missing))
                return false;
            out->extended[t] = true;
        }
    }
    return true;
}

// The band's first MCU as `first` says, then the band's bits as the file has them.
void writeBandData(const SyncJob& job, const JpegMcuStart& start, BandStart* first,
    std::int64_t endBit, JpegBitWriter* writer)
{
    const JpegSyncScan& scan = *job.scan;
    const std::vector<std::uint8_t>& blocks = scan.entropy.blockComponent;
    std::int64_t bit = start.bit;
    for (int b = 0; b < int(blocks.size()); ++b) {
        const int c = blocks[std::size_t(b)];
        if (first->firstBlock[std::size_t(c)] != b)
            continue;
        const JpegDcCode& dc = first->codes[std::size_t(b)];
        copyJpegDataBits(*job.file, job.sync, bit, dc.begin, writer, &first->cursor);
        const int v = first->value[std::size_t(c)];
        const int category = categoryOf(v);
        const Code code = codesOf(
            first->tables[std::size_t(scan.dcTableNumbers[std::size_t(c)])])[std::size_t(category)];
        writer->write(code.bits, code.length);
        // A negative value is coded as its ones' complement in `category` bits.
        writer->write(std::uint32_t(v < 0 ? v - 1 : v), category);
        bit = dc.end;
    }
    copyJpegDataBits(*job.file, job.sync, bit, endBit, writer, &first->cursor);
    writer->flush();
}

// The band as a file of its own, its data written straight after its header; empty when
// its first MCU cannot be written.
QByteArray bandFile(
    const SyncJob& job, const JpegBandRows& band, const JpegMcuStart& start, std::int64_t endBit)
{
    const JpegScanLayout& layout = job.scan->layout;
    const QByteArray& file = *job.file;
    BandStart first;
    if (!bandStartOf(job, start, &first))
        return {};

    QByteArray bytes;
    bytes.reserve(qsizetype(layout.scanStart + (endBit - start.bit) / 8 * 101 / 100 + 512));
    bytes.append(file.constData(), job.marks.scan);
    for (std::size_t t = 0; t < first.tables.size(); ++t)
        if (first.extended[t])
            bytes.append(dhtSegment(int(t), first.tables[t]));
    bytes.append(file.constData() + job.marks.scan, layout.scanStart - job.marks.scan);
    JpegBitWriter writer(&bytes);
    writeBandData(job, start, &first, endBit, &writer);
    bytes.append("\xFF\xD9", 2);
    const int rows = band.decodeBottom == layout.mcuRows
        ? layout.height - band.decodeTop * layout.mcuHeight
        : (band.decodeBottom - band.decodeTop) * layout.mcuHeight;
    qToBigEndian<quint16>(quint16(rows), bytes.data() + job.marks.frame + 5);
    return bytes;
}

std::vector<JpegBandRows> bandsFrom(const JpegScanLayout& layout, const std::vector<int>& tops)
{
    const int overlap = layout.verticalContext ? 1 : 0;
    std::vector<JpegBandRows> bands;
    for (std::size_t i = 0; i < tops.size(); ++i) {
        JpegBandRows band;
        band.top = tops[i];
        band.bottom = i + 1 < tops.size() ? tops[i + 1] : layout.mcuRows;
        band.decodeTop = std::max(0, band.top - overlap);
        band.decodeBottom = std::min(layout.mcuRows, band.bottom + overlap);
        bands.push_back(band);
    }
    return bands;
}

JpegHuffmanTable tableOf(const JHUFF_TBL& table)
{
    JpegHuffmanTable out;
    int total = 0;
    for (int l = 1; l <= 16; ++l) {
        out.counts[std::size_t(l)] = table.bits[l];
        total += table.bits[l];
    }
    out.symbols.assign(table.huffval, table.huffval + std::min(total, 256));
    return out;
}

} // namespace

bool jpegSyncBandsEnabled()
{
    return g_enabled.load(std::memory_order_relaxed);
}

void setJpegSyncBandsEnabled(bool enabled)
{
    g_enabled.store(enabled, std::memory_order_relaxed);
}

std::optional<JpegSyncScan> jpegSyncScan(
    const jpeg_decompress_struct& cinfo, const QByteArray& file, int eighths)
{
    // A sequential file has one scan when its first has every component.
    if (cinfo.arith_code || cinfo.progressive_mode || cinfo.restart_interval != 0
        || cinfo.comps_in_scan != cinfo.num_components || cinfo.num_components > 3
        || cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK
        || cinfo.data_precision != 8)
        return std::nullopt;
    // A single component's scan is not interleaved: its MCU is one block, whatever its
    // sampling factors say, so only the plain 1 x 1 case has MCU rows of 8 image rows.
    if (cinfo.num_components == 1 && (cinfo.max_h_samp_factor != 1 || cinfo.max_v_samp_factor != 1))
        return std::nullopt;
    JpegSyncScan scan;
    JpegScanLayout& layout = scan.layout;
    layout.width = int(cinfo.image_width);
    layout.height = int(cinfo.image_height);
    layout.scanStart = reinterpret_cast<const char*>(cinfo.src->next_input_byte) - file.constData();
    const int mcuWidth = cinfo.max_h_samp_factor * DCTSIZE;
    layout.mcuHeight = cinfo.max_v_samp_factor * DCTSIZE;
    layout.mcusPerRow = int((qint64(cinfo.image_width) + mcuWidth - 1) / mcuWidth);
    layout.mcuRows = int((qint64(cinfo.image_height) + layout.mcuHeight - 1) / layout.mcuHeight);
    layout.eighths = eighths;
    layout.colorSpace = int(cinfo.out_color_space);
    JpegEntropyLayout& entropy = scan.entropy;
    entropy.components = cinfo.comps_in_scan;
    entropy.mcus = qint64(layout.mcusPerRow) * layout.mcuRows;
    entropy.scanStart = layout.scanStart;
    for (int c = 0; c < cinfo.comps_in_scan; ++c) {
        const jpeg_component_info& component = *cinfo.cur_comp_info[c];
        // Upsampled vertically unless the scaled IDCT already makes it full height.
        if (component.v_samp_factor * component.DCT_scaled_size
            != cinfo.max_v_samp_factor * cinfo.min_DCT_scaled_size)
            layout.verticalContext = true;
        const JHUFF_TBL* dc = cinfo.dc_huff_tbl_ptrs[component.dc_tbl_no];
        const JHUFF_TBL* ac = cinfo.ac_huff_tbl_ptrs[component.ac_tbl_no];
        if (!dc || !ac)
            return std::nullopt; // the library's default tables: not worth the copy
        entropy.dc[std::size_t(c)] = tableOf(*dc);
        entropy.ac[std::size_t(c)] = tableOf(*ac);
        scan.dcTableNumbers.push_back(component.dc_tbl_no);
        const int blocks
            = cinfo.comps_in_scan == 1 ? 1 : component.h_samp_factor * component.v_samp_factor;
        for (int b = 0; b < blocks; ++b)
            entropy.blockComponent.push_back(std::uint8_t(c));
    }
    if (layout.scanStart <= 0 || layout.scanStart >= file.size())
        return std::nullopt;
    return scan;
}

bool decodeJpegSyncBands(const QByteArray& file, const JpegSyncScan& scan, QImage* image)
{
    const JpegScanLayout& layout = scan.layout;
    const int threads = std::max(1, QThreadPool::globalInstance()->maxThreadCount());
    // The sync pass keeps 2 bytes an MCU and 2 a component, and the bands in flight copy
    // about the file's data between them: together no more than the file's size.
    const qint64 records = scan.entropy.mcus * (1 + scan.entropy.components) * 2 * 2;
    if (!jpegSyncBandsEnabled() || threads < kMinThreads || layout.mcuRows < 2 * kMinBandRows
        || qint64(layout.width) * layout.height < kMinBandedPixels || records > file.size()
        || file.size() > kMaxSyncFileBytes)
        return false;
    const int wanted = std::min({ threads, kMaxBands, layout.mcuRows / kMinBandRows });
    std::vector<int> tops;
    for (int b = 0; b < wanted; ++b)
        tops.push_back(int(qint64(layout.mcuRows) * b / wanted));
    // As many pieces as bands: each more would cost its hand-over, and its thread reading
    // the tables and its part of the file into its own caches, for less than it saves.
    return decodeJpegSyncBandsAt(file, scan, tops, wanted, image);
}

bool decodeJpegSyncBandsAt(const QByteArray& file, const JpegSyncScan& scan,
    const std::vector<int>& tops, int pieces, QImage* image)
{
    const JpegScanLayout& layout = scan.layout;
    if (tops.empty() || tops[0] != 0 || layout.mcusPerRow <= 0 || pieces < 1)
        return false;
    for (std::size_t i = 1; i < tops.size(); ++i)
        if (tops[i] <= tops[i - 1] || tops[i] >= layout.mcuRows)
            return false;
    try {
        const HeaderMarks marks = headerMarks(file, layout.scanStart);
        if (marks.scan < 0)
            return false;
        const std::vector<JpegBandRows> bands = bandsFrom(layout, tops);
        // Each band's first MCU, then the first MCU after it.
        std::vector<std::int64_t> wanted;
        for (const JpegBandRows& band : bands) {
            wanted.push_back(qint64(band.decodeTop) * layout.mcusPerRow);
            wanted.push_back(band.decodeBottom < layout.mcuRows
                    ? qint64(band.decodeBottom) * layout.mcusPerRow
                    : 0);
        }
        std::optional<JpegScanSync> sync = syncJpegScan(file, scan.entropy, pieces, wanted);
        if (!sync)
            return false;
        countJpegSyncBits(sync->speculativeBits, sync->dataBits);
        const SyncJob job { &file, &scan, marks, std::move(*sync), image,
            long(kMaxDecoderMemoryBytes / qint64(bands.size())) };

        std::atomic<bool> failed { false };
        const bool decoded = runPoolBandsInTurn(bands.size(), &failed, [&](std::size_t b) {
            const JpegBandRows& band = bands[b];
            const std::int64_t endBit = band.decodeBottom < layout.mcuRows
                ? job.sync.starts[2 * b + 1].bit
                : job.sync.dataBits;
            const QByteArray bytes = bandFile(job, band, job.sync.starts[2 * b], endBit);
            return !bytes.isEmpty()
                && decodeJpegBandFile(bytes, layout, band, job.memoryPerBand, image);
        });
        if (!decoded)
            return false;
        countJpegSyncBands(qint64(bands.size()));
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

} // namespace Imaging
