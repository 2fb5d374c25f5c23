// SPDX-License-Identifier: MIT
#include "JpegWriter.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace {

// The writer is only ever given what it can write; a failure is a broken test.
[[noreturn]] void encoderError(j_common_ptr cinfo)
{
    char message[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, message);
    // libjpeg requires that error_exit does not return, as it would carry on in a broken state;
    // qFatal ends the process.
    qFatal("JPEG writer: %s", message);
}

// One libjpeg compressor with its memory buffer. A caller sets the parameters through operator->
// and get(), then calls write() once, as finishing ends the file.
class Encoder
{
public:
    Encoder()
    {
        // The error manager has to be in place before jpeg_create_compress, which can already
        // report an error through it.
        m_cinfo.err = jpeg_std_error(&m_errors);
        m_errors.error_exit = encoderError;
        m_errors.output_message = [](j_common_ptr) {}; // warnings would spoil the tests' stderr
        jpeg_create_compress(&m_cinfo);
        // Keeps the addresses of m_buffer and m_size; given a null buffer, the library allocates
        // one and grows it as needed.
        jpeg_mem_dest(&m_cinfo, &m_buffer, &m_size);
    }
    ~Encoder()
    {
        jpeg_destroy_compress(&m_cinfo);
        // The buffer of jpeg_mem_dest belongs to the caller: destroying the compressor does not
        // free it.
        std::free(m_buffer);
    }
    // A copy would hold pointers into the first object's members and free the same buffer twice.
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    jpeg_compress_struct* operator->() { return &m_cinfo; }
    jpeg_compress_struct* get() { return &m_cinfo; }

    // `rows` holds input_components bytes a pixel, row after row.
    QByteArray write(const std::vector<JSAMPLE>& rows)
    {
        // TRUE writes all the tables, so that the file can be decoded by itself.
        jpeg_start_compress(&m_cinfo, TRUE);
        const std::size_t stride = std::size_t(m_cinfo.image_width) * m_cinfo.input_components;
        while (m_cinfo.next_scanline < m_cinfo.image_height) {
            JSAMPROW row = const_cast<JSAMPLE*>(rows.data() + m_cinfo.next_scanline * stride);
            jpeg_write_scanlines(&m_cinfo, &row, 1);
        }
        // m_buffer and m_size are final only after this call. The result is a deep copy, since the
        // buffer goes with the encoder.
        jpeg_finish_compress(&m_cinfo);
        return QByteArray(reinterpret_cast<const char*>(m_buffer), qsizetype(m_size));
    }

private:
    jpeg_compress_struct m_cinfo {};
    jpeg_error_mgr m_errors {};
    unsigned char* m_buffer = nullptr;
    unsigned long m_size = 0;
};

} // namespace

// Packs the picture into rows of 1, 2 or 3 bytes a pixel and lets Encoder compress them. The order
// of the settings matters: several libjpeg calls overwrite what earlier ones set.
QByteArray writeJpeg(const QImage& source, const JpegVariant& variant)
{
    // Gives 32 bits a pixel whatever the source format, so that the lines can be read as QRgb
    // below.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    Encoder encoder;
    encoder->image_width = JDIMENSION(image.width());
    encoder->image_height = JDIMENSION(image.height());
    int components = 3;
    J_COLOR_SPACE in = JCS_RGB;
    if (variant.colors == JpegVariant::Gray)
        components = 1, in = JCS_GRAYSCALE;
    else if (variant.colors == JpegVariant::TwoComponents)
        components = 2, in = JCS_UNKNOWN;
    encoder->input_components = components;
    encoder->in_color_space = in;
    // Reads the input colour space set above and resets the other parameters, so sampling, quality
    // and the rest must follow it.
    jpeg_set_defaults(encoder.get());
    // The default for RGB input is to store YCbCr; this stores the channels unconverted. It resets
    // the sampling factors, so it comes before them.
    if (variant.colors == JpegVariant::Rgb)
        jpeg_set_colorspace(encoder.get(), JCS_RGB);
    jpeg_set_quality(encoder.get(), variant.quality, TRUE);
    // Factors are relative to the largest: 2 by 2 here against 1 by 1 for the others stores chroma
    // at half width and half height (4:2:0).
    encoder->comp_info[0].h_samp_factor = variant.lumaH;
    encoder->comp_info[0].v_samp_factor = variant.lumaV;
    for (int c = 1; c < encoder->num_components; ++c)
        encoder->comp_info[c].h_samp_factor = encoder->comp_info[c].v_samp_factor = 1;
    encoder->restart_interval = unsigned(variant.restartInterval);
    encoder->arith_code = variant.arithmetic;
    encoder->optimize_coding = variant.optimizeHuffman;
    // The scan script depends on the component count and the stored colour space, so both must be
    // settled by now.
    if (variant.progressive)
        jpeg_simple_progression(encoder.get());

    std::vector<JSAMPLE> rows;
    rows.reserve(std::size_t(image.width()) * image.height() * components);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = line[x];
            if (components == 1) {
                rows.push_back(JSAMPLE(qGray(p)));
            } else {
                rows.push_back(JSAMPLE(qRed(p)));
                rows.push_back(JSAMPLE(qGreen(p)));
                // Two components take red and green; blue is dropped.
                if (components == 3)
                    rows.push_back(JSAMPLE(qBlue(p)));
            }
        }
    }
    return encoder.write(rows);
}

// Compresses interleaved samples, 4 bytes a pixel with no padding between rows. With `ycck` the
// library converts the first three channels and passes black through.
QByteArray writeCmykJpeg(
    const QByteArray& cmyk, QSize size, bool ycck, bool progressive, int quality)
{
    Q_ASSERT(cmyk.size() == qsizetype(size.width()) * size.height() * 4);
    Encoder encoder;
    encoder->image_width = JDIMENSION(size.width());
    encoder->image_height = JDIMENSION(size.height());
    encoder->input_components = 4;
    encoder->in_color_space = JCS_CMYK;
    jpeg_set_defaults(encoder.get());
    jpeg_set_colorspace(encoder.get(), ycck ? JCS_YCCK : JCS_CMYK); // writes Adobe's marker
    jpeg_set_quality(encoder.get(), quality, TRUE);
    if (progressive)
        jpeg_simple_progression(encoder.get());
    const auto* bytes = reinterpret_cast<const JSAMPLE*>(cmyk.constData());
    return encoder.write(std::vector<JSAMPLE>(bytes, bytes + cmyk.size()));
}

QList<QByteArray> jpegSeedFiles()
{
    // Smooth colours with a sharp edge, at a size that is not a whole number of MCUs.
    QImage image(37, 21, QImage::Format_RGB32);
    // No channel leaves 0 to 255: at most 19 * 12 = 228 for red and 20 * 12 = 240 for green on the
    // left, and at least 200 - 20 * 5 = 100 for blue on the right.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, x < 20 ? qRgb(x * 12, y * 12, 90) : qRgb(250, 30, 200 - y * 5));

    QList<QByteArray> seeds;
    const QList<JpegVariant> variants {
        { JpegVariant::YCbCr, 1, 1 },
        { JpegVariant::YCbCr, 2, 2 },
        { JpegVariant::YCbCr, 2, 1 },
        { JpegVariant::Gray, 1, 1 },
        { JpegVariant::Rgb, 1, 1 },
        { JpegVariant::YCbCr, 2, 2, 90, true },
        { JpegVariant::Gray, 1, 1, 90, true },
        { JpegVariant::YCbCr, 2, 2, 90, false, 2 },
        { JpegVariant::YCbCr, 2, 2, 90, true, 1 },
        { JpegVariant::YCbCr, 2, 2, 90, false, 0, true },
        { JpegVariant::YCbCr, 2, 2, 90, true, 0, true },
        { JpegVariant::YCbCr, 1, 1, 75, false, 0, false, true },
    };
    for (const JpegVariant& variant : variants)
        seeds.append(writeJpeg(image, variant));

    QByteArray cmyk;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            cmyk.append(char(x * 6))
                .append(char(y * 10))
                .append(char(128))
                .append(char(255 - x * 3));
    // The same samples three ways: plain CMYK, YCCK, and progressive CMYK.
    seeds.append(writeCmykJpeg(cmyk, image.size(), false));
    seeds.append(writeCmykJpeg(cmyk, image.size(), true));
    seeds.append(writeCmykJpeg(cmyk, image.size(), false, true));
    return seeds;
}

// Walks from marker to marker without decoding. Each length counts the two marker bytes, and for a
// scan the coded data too; bytes that belong to no segment are skipped.
QList<JpegSegment> jpegSegments(const QByteArray& file)
{
    QList<JpegSegment> segments;
    // Reads past the end as 0, so a header cut short needs no check of its own.
    const auto byte = [&](qsizetype at) { return at < file.size() ? quint8(file[at]) : 0; };
    qsizetype at = 0;
    while (at + 1 < file.size()) {
        if (byte(at) != 0xFF) {
            ++at;
            continue;
        }
        const int marker = byte(at + 1);
        // Fill bytes may precede a marker; the segment starts at the last 0xFF.
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        JpegSegment segment { marker, at, 2 };
        const bool standalone = marker == 0xD8 || marker == 0xD9 || marker == 0x01
            || (marker >= 0xD0 && marker <= 0xD7);
        // The length field counts itself but not the marker: FF DB 00 43 is 2 + 67 = 69 bytes.
        if (!standalone)
            segment.length += (byte(at + 2) << 8 | byte(at + 3));
        // A scan's length field covers its header alone, so the end of the coded data is searched
        // for. 0xFF before 0 is a stuffed data byte, and restart markers belong to the scan;
        // another marker ends it.
        if (marker == 0xDA) {
            qsizetype end = at + segment.length;
            while (end + 1 < file.size()) {
                const int next = byte(end + 1);
                if (byte(end) == 0xFF && next != 0 && !(next >= 0xD0 && next <= 0xD7))
                    break;
                ++end;
            }
            segment.length = std::min(end, file.size()) - at;
        }
        segment.length = std::min(segment.length, file.size() - at);
        segments.append(segment);
        // At least 2 even after clamping, since the loop condition leaves two bytes, so the walk
        // ends.
        at += segment.length;
    }
    return segments;
}

// Patches the size in the first frame header, in place; the coded data stays as it was. Each side
// keeps its low 16 bits, so 70000 would be stored as 4464.
void setJpegSize(QByteArray* file, QSize size)
{
    for (const JpegSegment& segment : jpegSegments(*file)) {
        const int m = segment.marker;
        // Frame headers are 0xC0 to 0xCF except 0xC4 (Huffman tables), 0xC8 (reserved) and 0xCC
        // (arithmetic conditioning).
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            const qsizetype at = segment.offset + 5; // after marker, length, precision
            (*file)[at] = char(size.height() >> 8);
            (*file)[at + 1] = char(size.height());
            (*file)[at + 2] = char(size.width() >> 8);
            (*file)[at + 3] = char(size.width());
            // The first match is the picture's own: a thumbnail's header lies within an APPn
            // segment, which jpegSegments steps over whole.
            return;
        }
    }
    qFatal("setJpegSize: no SOF marker");
}

QByteArray jpegMarker(int marker, const QByteArray& payload)
{
    // The 16-bit length field counts its own two bytes: 65533 + 2 = 65535.
    Q_ASSERT(payload.size() <= 65533);
    const int length = int(payload.size()) + 2;
    QByteArray segment;
    segment += char(0xFF);
    segment += char(marker);
    segment += char(length >> 8);
    segment += char(length);
    return segment + payload;
}

QList<QByteArray> jpegRestartSeedFiles()
{
    QImage image(256, 208, QImage::Format_RGB32);
    // The mask leaves blue constant over each 16 by 16 tile: x = 0x25 and y = 0x13 give 0x30.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x, y, (x ^ y) & 0xF0));
    // With 2 by 2 luma an MCU is 16 pixels wide, so 16 of them make one full row of this picture;
    // the grey file restarts after each 8 by 8 block.
    return { writeJpeg(image, { JpegVariant::YCbCr, 2, 2, 90, false, 16 }),
        writeJpeg(image, { JpegVariant::Gray, 1, 1, 90, false, 1 }),
        writeJpeg(image, { JpegVariant::YCbCr, 2, 2, 90, false, 0, false, true }) };
}

QList<QByteArray> jpegSyncSeedFiles()
{
    QImage image(263, 197, QImage::Format_RGB32);
    // A fixed hash of the position as grain, so that every block codes coefficients.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // The products wrap at 32 bits and the shift keeps the top 5, so n runs from -16 to
            // 15: x = 1, y = 0 gives 19 - 16 = 3.
            const int n = int((quint32(x) * 2654435761u ^ quint32(y) * 40503u) >> 27) - 16;
            // Red needs the clamp even without grain, as x reaches 262.
            image.setPixel(x, y,
                qRgb(qBound(0, x + n, 255), qBound(0, y + n, 255), qBound(0, 128 + 3 * n, 255)));
        }
    const auto variant = [](JpegVariant::Colors colors, int h, int v, int quality, bool optimized) {
        JpegVariant out { colors, h, v, quality };
        out.optimizeHuffman = optimized;
        return out;
    };
    QList<QByteArray> files;
    // One picture across five component layouts and qualities from 50 to 100, some with the
    // standard Huffman tables and some with tables made for the picture, so code lengths and bits
    // per block differ between files.
    for (const JpegVariant& v : { variant(JpegVariant::YCbCr, 1, 1, 75, false),
             variant(JpegVariant::YCbCr, 1, 1, 100, true),
             variant(JpegVariant::YCbCr, 2, 1, 90, true),
             variant(JpegVariant::YCbCr, 2, 2, 50, false),
             variant(JpegVariant::YCbCr, 2, 2, 95, true),
             variant(JpegVariant::YCbCr, 1, 2, 85, true),
             variant(JpegVariant::Gray, 1, 1, 60, false),
             variant(JpegVariant::Gray, 1, 1, 95, true) })
        files << writeJpeg(image, v);
    return files;
}
