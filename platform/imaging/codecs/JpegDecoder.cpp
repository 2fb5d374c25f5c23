// SPDX-License-Identifier: MIT
#include "imaging/codecs/JpegDecoder.h"

#include "imaging/LoadReport.h"
#include "imaging/WorkCounters.h"
#include "imaging/codecs/ImageBuffer.h"
#include "imaging/codecs/JpegBands.h"
#include "imaging/codecs/JpegMarkerScan.h"
#include "imaging/codecs/JpegSyncBands.h"

#include <QtEndian>
#include <algorithm>
#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE declared first
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>

#include <jerror.h>
#include <jpeglib.h>

// libjpeg reports a fatal error by calling our error_exit, which longjmps back to the
// setjmp of the step that called into the library. So each step that calls the library is
// a small function of plain data (`Decoder`, pointers, integers): nothing with a destructor
// lives between its setjmp and the library, and no local is read after the jump, which is
// why none needs to be volatile. The QImage is made by the caller between two steps.

namespace Imaging {

namespace {

// What the library writes for Format_RGB32, which keeps each pixel as the machine's 32-bit
// 0xffRRGGBB.
constexpr J_COLOR_SPACE kRgb32Space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRA : JCS_EXT_ARGB;

struct Decoder
{
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    jpeg_progress_mgr progress;
    std::jmp_buf jump;
    int errorCode; // the library's message code of the fatal error
    bool overLimit; // the progress monitor stopped the decoding
    int countedScans; // scans whose blocks are in scanBlocks
    qint64 scanBlocks; // blocks the scans read so far visit, weighted by their coding
    bool hitEnd; // the library ran out of bytes and inserted an end marker
    bool multipleScans;
    qint64 fileBytes; // the bytes handed to the library
    LoadReport* report; // the load's, for the limits the progress monitor checks
};

[[noreturn]] void onError(j_common_ptr cinfo)
{
    auto* decoder = static_cast<Decoder*>(cinfo->client_data);
    decoder->errorCode = cinfo->err->msg_code;
    std::longjmp(decoder->jump, 1);
}

// Level -1 is a warning, higher levels are trace messages; none is shown. Running out of
// bytes is a warning (the library then goes on with a fake end-of-image marker), and the
// header reader needs to know about it.
void onMessage(j_common_ptr cinfo, int level)
{
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        static_cast<Decoder*>(cinfo->client_data)->hitEnd = true;
}

void onOutputMessage(j_common_ptr) { }

// Adds the blocks of the scan whose SOS marker was read last, once, weighted by what a
// block of that scan can cost; false when the scans together are over the budget.
bool countScan(Decoder* d)
{
    const jpeg_decompress_struct& cinfo = d->cinfo;
    if (cinfo.input_scan_number <= d->countedScans)
        return true;
    d->countedScans = cinfo.input_scan_number;
    qint64 blocks = 0;
    for (int i = 0; i < cinfo.comps_in_scan; ++i)
        blocks += qint64(cinfo.cur_comp_info[i]->width_in_blocks)
            * cinfo.cur_comp_info[i]->height_in_blocks;
    qint64 cost = d->multipleScans ? 1 : kJpegSingleScanBlockCost;
    if (cinfo.progressive_mode && cinfo.Ah != 0 && cinfo.Ss > 0) // an AC refinement
        cost += (cinfo.Se - cinfo.Ss + 1) / kJpegRefinedCoefficientsPerBlock;
    if (cinfo.arith_code)
        cost = std::max<qint64>(cost, kJpegArithmeticBlockCost);
    d->scanBlocks += blocks * cost;
    return !overLimit(d->report, "JPEG scan blocks", d->scanBlocks, kMaxJpegScanBlocks);
}

// Called before each step of reading the scans of a multi-scan file (a row of blocks, or
// the markers up to the next scan), and before each output row: the scan number counts
// the SOS markers read, so a scan over a limit is refused before its data is decoded.
void onProgress(j_common_ptr cinfo)
{
    auto* d = static_cast<Decoder*>(cinfo->client_data);
    if (overLimit(d->report, "JPEG scans", d->cinfo.input_scan_number, kMaxJpegScans)
        || !countScan(d)) {
        d->overLimit = true;
        onError(cinfo);
    }
}

// Whether the file has more marker segments than kMaxJpegMarkers (fill bytes, stuffed
// zeros and restart markers aside), or more bytes of table segments (DQT, DHT, DAC) than
// kMaxJpegTableBytes; `tableBytes` is set to the latter. The walk goes from segment to
// segment by their lengths, and through entropy-coded data to the next 0xFF that is not a
// stuffed zero's; it ends at EOI.
bool markersOverLimits(const QByteArray& file, LoadReport* report, qint64* tableBytes)
{
    const auto* data = reinterpret_cast<const uchar*>(file.constData());
    const qint64 size = file.size();
    qint64 count = 0;
    qint64 tables = 0;
    qint64 at = 2; // after SOI
    while (at < size) {
        at = nextJpegMarker(data, at, size);
        if (at < 0)
            break;
        // Fill bytes, eight at a time where they run on: a file may be nearly all fill.
        std::uint64_t eight = 0;
        while (
            at + 9 <= size && (std::memcpy(&eight, data + at + 1, 8), eight == ~std::uint64_t(0)))
            at += 8;
        while (at + 1 < size && data[at + 1] == 0xFF)
            ++at;
        if (at + 1 >= size)
            break;
        const int marker = data[at + 1];
        if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || ++count > kMaxJpegMarkers)
            break;
        const bool standalone = marker == 0xD8 || marker == 0x01;
        const qint64 length = standalone || at + 3 >= size ? 0 : data[at + 2] << 8 | data[at + 3];
        if (marker == 0xDB || marker == 0xC4 || marker == 0xCC)
            tables += 2 + length;
        at += 2 + length;
    }
    *tableBytes = tables;
    if (count > kMaxJpegMarkers) {
        // The walk stops at the first segment past the limit: how many follow is not counted.
        reportOverLimit(report, "JPEG marker segments", -1, kMaxJpegMarkers);
        return true;
    }
    return overLimit(report, "JPEG table segment bytes", tables, kMaxJpegTableBytes);
}

// The file ended before the library had read all of its scan: its rows from there on are
// the library's grey.
void reportTruncated(LoadReport* report, const Decoder* d)
{
    reportSteppedOver(report,
        QStringLiteral("truncated: the file ends at byte %1, within its image data, and what "
                       "it lacks is drawn grey")
            .arg(d->fileBytes));
}

// `tableBytes`: the bytes of table segments in `bytes`, which the decompressor parses.
bool readHeaderStep(Decoder* d, const QByteArray& bytes, qint64 tableBytes, LoadReport* report)
{
    d->report = report;
    d->cinfo.err = jpeg_std_error(&d->errors);
    d->errors.error_exit = onError;
    d->errors.emit_message = onMessage;
    d->errors.output_message = onOutputMessage;
    d->cinfo.client_data = d;
    if (setjmp(d->jump))
        return false;
    jpeg_create_decompress(&d->cinfo);
    countHeaderParsed();
    countJpegTableBytes(tableBytes);
    d->cinfo.mem->max_memory_to_use = long(kMaxDecoderMemoryBytes);
    d->progress.progress_monitor = onProgress;
    d->cinfo.progress = &d->progress;
    jpeg_mem_src(&d->cinfo, reinterpret_cast<const unsigned char*>(bytes.constData()),
        static_cast<unsigned long>(bytes.size()));
    d->fileBytes = bytes.size();
    jpeg_read_header(&d->cinfo, TRUE);
    d->multipleScans = jpeg_has_multiple_scans(&d->cinfo);
    return true;
}

bool outputSizeStep(Decoder* d, int eighths, J_COLOR_SPACE colorSpace)
{
    if (setjmp(d->jump))
        return false;
    d->cinfo.scale_num = unsigned(eighths);
    d->cinfo.scale_denom = 8;
    d->cinfo.out_color_space = colorSpace;
    jpeg_calc_output_dimensions(&d->cinfo);
    return true;
}

// For a multi-scan file this reads every scan into the coefficient buffers.
bool startStep(Decoder* d)
{
    if (setjmp(d->jump))
        return false;
    jpeg_start_decompress(&d->cinfo);
    return true;
}

// Decodes straight into the image's rows: 4 bytes a pixel either way, B, G, R, A (or
// C, M, Y, K, turned into B, G, R, A in place). `told`, when given, hears of each batch of
// rows once they are final, `image` being the image `bits` belongs to.
bool readRowsStep(
    Decoder* d, uchar* bits, qsizetype stride, bool cmyk, const QImage* image, DecodedRows* told)
{
    if (setjmp(d->jump))
        return false;
    jpeg_decompress_struct* cinfo = &d->cinfo;
    if (told)
        told->rowsDecoded(*image, 0);
    constexpr JDIMENSION kBatch = 16;
    JSAMPROW rows[kBatch];
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION first = cinfo->output_scanline;
        const JDIMENSION count = std::min(kBatch, cinfo->output_height - first);
        for (JDIMENSION i = 0; i < count; ++i)
            rows[i] = bits + qsizetype(first + i) * stride;
        const JDIMENSION read = jpeg_read_scanlines(cinfo, rows, count);
        if (read == 0)
            return false; // only a suspending source gives no rows; never loop on it
        if (cmyk) {
            for (JDIMENSION i = 0; i < read; ++i) {
                uchar* p = rows[i];
                for (JDIMENSION x = 0; x < cinfo->output_width; ++x, p += 4) {
                    const unsigned k = p[3];
                    const QRgb rgb = qRgb(p[0] * k / 255, p[1] * k / 255, p[2] * k / 255);
                    qToUnaligned(rgb, p); // the machine's own order, as QImage keeps it
                }
            }
        }
        if (told)
            told->rowsDecoded(*image, int(first + read));
    }
    return true;
}

// A frame of height 0 is legal only when a DNL marker after the first scan gives the
// height. Inside entropy-coded data a 0xFF is followed by 0x00 or a restart marker, so the
// marker and its fixed length found anywhere are one.
bool hasDnlMarker(QByteArrayView file)
{
    return file.indexOf(QByteArrayView("\xFF\xDC\x00\x04", 4)) >= 0;
}

// `file`: the bytes the library was given, where a legal file's kind is told apart from
// damage.
Status failure(Decoder& d, QByteArrayView file = {})
{
    if (d.overLimit)
        return OutOfMemory;
    // What the library said, and how far into the file it had read.
    char message[JMSG_LENGTH_MAX] = {};
    d.cinfo.err->format_message(reinterpret_cast<j_common_ptr>(&d.cinfo), message);
    const qint64 at = d.cinfo.src ? d.fileBytes - qint64(d.cinfo.src->bytes_in_buffer) : 0;
    switch (d.errorCode) {
    case JERR_OUT_OF_MEMORY:
    case JERR_NO_BACKING_STORE:
    case JERR_TFILE_CREATE:
    case JERR_TFILE_READ:
    case JERR_TFILE_SEEK:
    case JERR_TFILE_WRITE:
    case JERR_IMAGE_TOO_BIG:
    case JERR_WIDTH_OVERFLOW:
        // The library's own allocations: how much it wanted, it does not say.
        reportOverLimit(d.report, "decoder working memory", -1, kMaxDecoderMemoryBytes);
        return OutOfMemory;
    case JERR_BAD_PRECISION:
        // The library is built for one sample precision, and the file is legal.
        reportUnsupported(d.report, ImageFormat::Jpeg,
            QStringLiteral("its samples are %1-bit, and libjpeg-turbo here decodes %2-bit ones")
                .arg(d.cinfo.data_precision)
                .arg(BITS_IN_JSAMPLE));
        return UnknownImageFormat;
    case JERR_EMPTY_IMAGE:
        if (d.cinfo.image_height == 0 && d.cinfo.image_width > 0 && hasDnlMarker(file)) {
            reportUnsupported(d.report, ImageFormat::Jpeg,
                QStringLiteral("its height is given by a DNL marker after its first scan"));
            return UnknownImageFormat;
        }
        [[fallthrough]];
    default:
        reportDamaged(d.report, ImageFormat::Jpeg,
            QStringLiteral("libjpeg: %1, near byte %2").arg(QString::fromLatin1(message)).arg(at));
        return UnknownImageFormat;
    }
}

// What the library allocates to hold every coefficient of a progressive or multi-scan
// file: per component, its blocks across and down, each rounded up to whole MCUs.
qint64 coefficientBytes(const jpeg_decompress_struct& cinfo)
{
    qint64 bytes = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& component = cinfo.comp_info[c];
        const qint64 h = component.h_samp_factor;
        const qint64 v = component.v_samp_factor;
        const qint64 across = (qint64(component.width_in_blocks) + h - 1) / h * h;
        const qint64 down = (qint64(component.height_in_blocks) + v - 1) / v * v;
        bytes += across * down * qint64(sizeof(JBLOCK));
    }
    return bytes;
}

// The most AC coefficients a file of `fileSize` bytes with this frame's blocks can hold.
qint64 coefficientsHeld(const jpeg_decompress_struct& cinfo, qint64 fileSize)
{
    qint64 blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
        blocks += qint64(cinfo.comp_info[c].width_in_blocks) * cinfo.comp_info[c].height_in_blocks;
    return std::min(blocks * kJpegMaxCoefficientsPerBlock, fileSize * kJpegMaxCoefficientsPerByte);
}

// The checks both calls make once the header (up to the first scan) is read.
Status checkHeader(Decoder* d, qint64 fileSize, qint64 maxDeclaredPixels)
{
    const jpeg_decompress_struct& cinfo = d->cinfo;
    // Decoded whole, the file may hold kMaxPixels; what a reduced decode may read is the
    // larger limit on what the file declares.
    const char* pixelsName
        = maxDeclaredPixels == kMaxPixels ? "pixels decoded whole" : "JPEG declared pixels";
    if (const Status status = checkImageLimits(
            { cinfo.image_width, cinfo.image_height, maxDeclaredPixels, pixelsName }, d->report);
        status != Ok)
        return status;
    if (d->multipleScans
        && overLimit(
            d->report, "decoder working memory", coefficientBytes(cinfo), kMaxDecoderMemoryBytes))
        return OutOfMemory;
    if (!countScan(d))
        return OutOfMemory;
    if (overLimit(d->report, "JPEG coefficients its blocks and data can hold",
            coefficientsHeld(cinfo, fileSize), kMaxJpegCoefficients))
        return OutOfMemory;
    if (cinfo.arith_code
        && overLimit(
            d->report, "arithmetic-coded JPEG file size", fileSize, kMaxJpegArithmeticFileBytes))
        return OutOfMemory;
    if (d->multipleScans
        && overLimit(d->report, "multi-scan JPEG file size", fileSize, kMaxJpegMultiScanFileBytes))
        return OutOfMemory;
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
    case JCS_CMYK:
    case JCS_YCCK:
        return Ok;
    default:
        return UnknownImageFormat; // two components, or some other layout we cannot show
    }
}

// The scan's layout, when it is one the band decode can split: a single Huffman-coded
// scan of every component, with restart markers, decoded to four bytes a pixel.
std::optional<JpegScanLayout> bandLayout(const Decoder& d, const QByteArray& file, int eighths)
{
    const jpeg_decompress_struct& cinfo = d.cinfo;
    if (d.multipleScans || cinfo.arith_code || cinfo.progressive_mode || cinfo.restart_interval == 0
        || cinfo.comps_in_scan != cinfo.num_components || cinfo.jpeg_color_space == JCS_CMYK
        || cinfo.jpeg_color_space == JCS_YCCK)
        return std::nullopt;
    // A single component's scan is not interleaved: its MCU is one block, whatever its
    // sampling factors say, so only the plain 1 x 1 case has MCU rows of 8 image rows.
    if (cinfo.num_components == 1 && (cinfo.max_h_samp_factor != 1 || cinfo.max_v_samp_factor != 1))
        return std::nullopt;
    JpegScanLayout layout;
    layout.width = int(cinfo.image_width);
    layout.height = int(cinfo.image_height);
    layout.scanStart = reinterpret_cast<const char*>(cinfo.src->next_input_byte) - file.constData();
    layout.restartInterval = int(cinfo.restart_interval);
    const int mcuWidth = cinfo.max_h_samp_factor * DCTSIZE;
    layout.mcuHeight = cinfo.max_v_samp_factor * DCTSIZE;
    layout.mcusPerRow = int((qint64(cinfo.image_width) + mcuWidth - 1) / mcuWidth);
    layout.mcuRows = int((qint64(cinfo.image_height) + layout.mcuHeight - 1) / layout.mcuHeight);
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& component = cinfo.comp_info[c];
        // Upsampled vertically unless the scaled IDCT already makes it full height.
        if (component.v_samp_factor * component.DCT_scaled_size
            != cinfo.max_v_samp_factor * cinfo.min_DCT_scaled_size)
            layout.verticalContext = true;
    }
    layout.eighths = eighths;
    layout.colorSpace = int(cinfo.out_color_space);
    layout.jpegColorSpace = int(cinfo.jpeg_color_space);
    layout.bandHeader = jpegBandHeader(cinfo, &layout.heightAt, &layout.bandTableBytes);
    return layout;
}

class DecoderHolder
{
public:
    DecoderHolder()
        : m_decoder(new Decoder {})
    {
    }
    ~DecoderHolder() { jpeg_destroy_decompress(&m_decoder->cinfo); }
    DecoderHolder(const DecoderHolder&) = delete;
    DecoderHolder& operator=(const DecoderHolder&) = delete;
    Decoder* get() const { return m_decoder.get(); }

private:
    std::unique_ptr<Decoder> m_decoder;
};

} // namespace

// The decompressor the header reader made, standing after the first scan's header, for
// the first decode to go on with. Its source is the bytes the header was read from, which
// may have been only the file's beginning and have moved since; `consumed` is how far it
// had read, so that the decode can point it at the same place in the whole file.
struct JpegKeptDecoder
{
    DecoderHolder holder;
    qint64 consumed = 0;
};

void JpegKeptDecoderDelete::operator()(JpegKeptDecoder* kept) const
{
    delete kept;
}

namespace {

// The record's kept decompressor, taken out of it and pointed at `file`, or null when
// there is none to use (the record's first decode took it).
std::unique_ptr<JpegKeptDecoder, JpegKeptDecoderDelete> takeKeptDecoder(
    JpegHeader& header, const QByteArray& file, LoadReport* report)
{
    std::unique_ptr<JpegKeptDecoder, JpegKeptDecoderDelete> kept = std::move(header.kept);
    if (!kept || kept->consumed > file.size())
        return nullptr;
    Decoder* d = kept->holder.get();
    d->cinfo.src->next_input_byte
        = reinterpret_cast<const JOCTET*>(file.constData()) + kept->consumed;
    d->cinfo.src->bytes_in_buffer = std::size_t(file.size() - kept->consumed);
    d->fileBytes = file.size();
    d->report = report;
    return kept;
}

Status decodeJpegUnguarded(const QByteArray& file, JpegHeader& header, int eighths, QImage* image,
    JpegThreads threads, DecodedRows* told, LoadReport* report)
{
    qint64 tableBytes = 0;
    if (overLimit(report, "JPEG file size", file.size(), kMaxJpegFileBytes)
        || markersOverLimits(file, report, &tableBytes))
        return OutOfMemory;
    // Without a kept decompressor (the record decoded a second time, or none), the markers
    // are read again by a new one.
    std::unique_ptr<JpegKeptDecoder, JpegKeptDecoderDelete> kept
        = takeKeptDecoder(header, file, report);
    std::unique_ptr<DecoderHolder> fresh;
    Decoder* d = kept ? kept->holder.get() : nullptr;
    if (!d) {
        fresh = std::make_unique<DecoderHolder>();
        d = fresh->get();
        if (!readHeaderStep(d, file, tableBytes, report))
            return failure(*d, file);
        if (d->hitEnd) {
            reportDamaged(
                report, ImageFormat::Jpeg, QStringLiteral("the file ends before its first scan"));
            return UnknownImageFormat;
        }
    }
    const qint64 maxDeclared = eighths < 8 ? kMaxReducedSourcePixels : kMaxPixels;
    if (const Status status = checkHeader(d, file.size(), maxDeclared); status != Ok)
        return status;

    const bool cmyk
        = d->cinfo.jpeg_color_space == JCS_CMYK || d->cinfo.jpeg_color_space == JCS_YCCK;
    if (!outputSizeStep(d, eighths, cmyk ? JCS_CMYK : kRgb32Space))
        return failure(*d);
    const jpeg_decompress_struct& cinfo = d->cinfo;
    if (const Status status = checkImageLimits({ cinfo.output_width, cinfo.output_height }, report);
        status != Ok)
        return status;

    // A multi-scan file reads its scans here, and may be refused, before any pixel memory;
    // a single scan's tables are checked here, before any band starts.
    if (!startStep(d))
        return failure(*d);
    if (cinfo.output_components != 4)
        return UnknownImageFormat; // the library picked another layout than asked
    QImage decoded = newDecodedImage(
        QSize(int(cinfo.output_width), int(cinfo.output_height)), QImage::Format_RGB32);
    if (decoded.isNull())
        return OutOfMemory;
    if (threads == JpegThreads::Any) {
        const std::optional<JpegScanLayout> layout = bandLayout(*d, file, eighths);
        bool banded = layout && decodeJpegBands(file, *layout, &decoded);
        // A markerless baseline scan, in bands where the sync pass finds them.
        if (!layout && jpegSyncBandsEnabled()) {
            const std::optional<JpegSyncScan> scan = jpegSyncScan(cinfo, file, eighths);
            banded = scan && decodeJpegSyncBands(file, *scan, &decoded);
            if (banded)
                countJpegScanDecode();
        }
        if (banded) {
            if (told) {
                told->rowsDecoded(decoded, 0);
                told->rowsDecoded(decoded, decoded.height());
            }
            *image = std::move(decoded);
            return Ok;
        }
    }
    countJpegScanDecode();
    if (!readRowsStep(d, decoded.bits(), decoded.bytesPerLine(), cmyk, &decoded, told))
        return failure(*d);
    if (d->hitEnd)
        reportTruncated(report, d);
    *image = std::move(decoded);
    return Ok;
}

} // namespace

Status readJpegHeader(
    const QByteArray& bytes, qint64 fileSize, JpegHeader* header, LoadReport* report)
{
    const bool partial = bytes.size() < fileSize;
    const auto* data = reinterpret_cast<const uchar*>(bytes.constData());
    if (bytes.size() < 2) {
        // Too short to tell; the library refuses an empty buffer outright.
        header->truncated = partial && (bytes.isEmpty() || data[0] == 0xFF);
        return UnknownImageFormat;
    }
    if (data[0] != 0xFF || data[1] != 0xD8)
        return UnknownImageFormat;
    qint64 tableBytes = 0;
    if (overLimit(report, "JPEG file size", fileSize, kMaxJpegFileBytes)
        || markersOverLimits(bytes, report, &tableBytes))
        return OutOfMemory;

    std::unique_ptr<JpegKeptDecoder, JpegKeptDecoderDelete> kept(new JpegKeptDecoder);
    Decoder* d = kept->holder.get();
    const bool read = readHeaderStep(d, bytes, tableBytes, report);
    if (d->hitEnd) {
        header->truncated = partial;
        return UnknownImageFormat;
    }
    if (!read && d->errorCode == JERR_EMPTY_IMAGE && partial && !hasDnlMarker(bytes)) {
        // A DNL marker comes after the first scan, which may lie past the bytes given.
        header->truncated = true;
        return UnknownImageFormat;
    }
    if (!read)
        return failure(*d, bytes);
    // No scale can decode more than this; which one applies is the decoder's call.
    const qint64 maxDeclared = std::max(kMaxPixels, kMaxReducedSourcePixels);
    if (const Status status = checkHeader(d, fileSize, maxDeclared); status != Ok)
        return status;
    header->size = QSize(int(d->cinfo.image_width), int(d->cinfo.image_height));
    header->depth = d->cinfo.data_precision;
    header->channels = d->cinfo.num_components;
    kept->consumed
        = d->cinfo.src->next_input_byte - reinterpret_cast<const JOCTET*>(bytes.constData());
    // The header reader's report goes with the record no further than this call.
    d->report = nullptr;
    header->kept = std::move(kept);
    return Ok;
}

QSize jpegScaledSize(QSize size, int eighths)
{
    if (eighths < 1 || eighths > 16 || size.isEmpty())
        return QSize();
    return QSize(int((qint64(size.width()) * eighths + 7) / 8),
        int((qint64(size.height()) * eighths + 7) / 8));
}

namespace {

// `what` of a decompressor that has read the file's header and knows its size at
// eighths/8; nothing when the header cannot be read.
template <typename What>
auto fromHeaderAt(const QByteArray& file, int eighths, What what)
    -> std::optional<typename std::invoke_result_t<What, Decoder*>::value_type>
{
    if (eighths < 1 || eighths > 16)
        return std::nullopt;
    DecoderHolder holder;
    Decoder* d = holder.get();
    if (!readHeaderStep(d, file, 0, nullptr) || d->hitEnd
        || !outputSizeStep(d, eighths, kRgb32Space))
        return std::nullopt;
    return what(d);
}

} // namespace

std::optional<JpegScanLayout> jpegBandLayout(const QByteArray& file, int eighths)
{
    return fromHeaderAt(file, eighths, [&](Decoder* d) { return bandLayout(*d, file, eighths); });
}

std::optional<JpegSyncScan> jpegSyncScanOf(const QByteArray& file, int eighths)
{
    return fromHeaderAt(
        file, eighths, [&](Decoder* d) { return jpegSyncScan(d->cinfo, file, eighths); });
}

Status decodeJpeg(
    const QByteArray& file, int eighths, QImage* image, JpegThreads threads, LoadReport* report)
{
    JpegHeader none; // no kept decompressor: the decode reads the markers itself
    return decodeJpeg(file, none, eighths, image, threads, nullptr, report);
}

Status decodeJpeg(const QByteArray& file, JpegHeader& header, int eighths, QImage* image,
    JpegThreads threads, DecodedRows* told, LoadReport* report)
{
    if (eighths < 1 || eighths > 16)
        return InvalidParameter;
    return decodeJpegUnguarded(file, header, eighths, image, threads, told, report);
}

} // namespace Imaging
