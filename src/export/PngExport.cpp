// SPDX-License-Identifier: MIT
#include "export/PngExport.h"

#include "export/AdlerRuns.h"
#include "export/FixedDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

// The image data is the rows, each a filter byte (0, None) and 4 * width bytes of pixels
// of two colours. Nothing of it is ever laid out: the coder keeps where it is in those
// bytes (m_at), and where the latest pixel of each colour starts, which is all a copy
// needs. With two colours, the pixel before a run is of the other colour, so the latest
// of the run's own colour ends the run before that (or an earlier row), always a whole
// pixel the window may still hold.

namespace {

constexpr unsigned char kPixels[2][4] = { { 0x00, 0x00, 0x00, 0x00 }, { 0x00, 0x80, 0x00, 0xFF } };
constexpr long long kWindow = 32768;
constexpr long long kLargestSide = 0x7FFFFFFF;

void putU32(unsigned char* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = (unsigned char)(value >> (24 - 8 * i));
}

void writeChunk(ExportFile* out, const char* type, const unsigned char* data, std::size_t size)
{
    unsigned char head[8];
    putU32(head, std::uint32_t(size));
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = std::uint32_t(crc32(0, head + 4, 4));
    if (size > 0)
        crc = std::uint32_t(crc32(crc, data, uInt(size)));
    unsigned char tail[4];
    putU32(tail, crc);
    out->write(std::string_view(reinterpret_cast<const char*>(head), 8));
    out->write(std::string_view(reinterpret_cast<const char*>(data), size));
    out->write(std::string_view(reinterpret_cast<const char*>(tail), 4));
}

// One IDAT chunk for each piece of the zlib stream.
class IdatChunks : public DeflateSink
{
public:
    explicit IdatChunks(ExportFile* out)
        : m_out(out)
    {
    }
    void take(const unsigned char* bytes, std::size_t size) override
    {
        writeChunk(m_out, "IDAT", bytes, size);
    }

private:
    ExportFile* m_out;
};

class RowCoder
{
public:
    RowCoder(FixedDeflate* deflate, long long width)
        : m_deflate(deflate)
        , m_width(width)
        , m_rowBytes(1 + 4 * width)
    {
    }

    // `rows` rows of `spans`.
    void band(long long rows, const std::vector<ExportSpan>& spans);
    std::uint32_t adler() const { return m_adler; }

private:
    // What a row's loop keeps in registers: written back to the coder at the row's end.
    struct Row
    {
        long long at;
        long long latest[2];
        AdlerRuns sum;
        // The copy being gathered: runs of one pixel from the same distance (alternating
        // pixels) add up here rather than in the coder's memory.
        std::uint32_t distance = 0;
        long long length = 0;
        long long units = 0;
    };

    AdlerRuns row(const std::vector<ExportSpan>& spans);
    template <int colour> [[gnu::always_inline]] void run(Row* row, long long count);

    FixedDeflate* m_deflate;
    long long m_width;
    long long m_rowBytes;
    long long m_at = 0; // image data bytes coded so far
    long long m_latest[2] = { -1, -1 }; // where the latest pixel of each colour starts
    std::uint32_t m_adler = 1;
};

void RowCoder::band(long long rows, const std::vector<ExportSpan>& spans)
{
    const long long start = m_at;
    m_adler = row(spans).continued(m_adler, rows);
    const long long more = rows - 1;
    if (more <= 0)
        return;
    if (m_rowBytes > kWindow) {
        for (long long i = 0; i < more; ++i)
            row(spans);
        return;
    }
    // The rest of the band is one copy of the row above, however long.
    m_deflate->copy(std::uint32_t(m_rowBytes), more * m_rowBytes);
    for (long long& latest : m_latest)
        if (latest >= start)
            latest += more * m_rowBytes;
    m_at += more * m_rowBytes;
}

// Inlined into the loop of row(), so that the row's state stays in registers.
template <int colour> [[gnu::always_inline]] inline void RowCoder::run(Row* row, long long count)
{
    const long long back = row->at - row->latest[colour];
    if (row->latest[colour] >= 0 && back <= kWindow) {
        if (row->distance == std::uint32_t(back) && row->units == 0) {
            row->length += 4;
        } else {
            if (row->length > 0)
                m_deflate->copy(row->distance, row->length, row->units);
            row->distance = std::uint32_t(back);
            row->length = 4;
        }
        row->units = count - 1;
    } else {
        if (row->length > 0)
            m_deflate->copy(row->distance, row->length, row->units);
        row->length = 0;
        row->distance = 0;
        for (unsigned char byte : kPixels[colour])
            m_deflate->literal(byte);
        if (count > 1)
            m_deflate->copy(4, 4 * (count - 1));
    }
    row->latest[colour] = row->at + 4 * (count - 1);
    row->at += 4 * count;
    row->sum.appendPixels(kPixels[colour], count);
}

AdlerRuns RowCoder::row(const std::vector<ExportSpan>& spans)
{
    m_deflate->literal(0);
    Row row { m_at + 1, { m_latest[0], m_latest[1] }, {}, 0, 0, 0 };
    row.sum.appendByte(0);
    long long x = 0;
    for (const ExportSpan& span : spans) {
        // Spans are apart and in order; the clamps only keep a touching or overlapping
        // pair, should one come, from coding a pixel twice.
        const long long x1 = std::max<long long>(span.x1, x);
        if (x1 > x)
            run<0>(&row, x1 - x);
        if (span.x2 > x1)
            run<1>(&row, span.x2 - x1);
        x = std::max<long long>(x, span.x2);
    }
    if (x < m_width)
        run<0>(&row, m_width - x);
    if (row.length > 0)
        m_deflate->copy(row.distance, row.length, row.units);
    m_at = row.at;
    m_latest[0] = row.latest[0];
    m_latest[1] = row.latest[1];
    return row.sum;
}

} // namespace

void writePng(const ExportSource& source, ExportFile* out)
{
    const long long width = source.size.width();
    const long long height = source.size.height();
    if (width < 1 || height < 1 || width > kLargestSide || height > kLargestSide) {
        out->failWriting("the PNG encoder cannot write an image of " + QByteArray::number(width)
            + " x " + QByteArray::number(height) + " pixels");
        return;
    }
    out->write(std::string_view("\x89PNG\r\n\x1A\n", 8));
    // Width, height, bit depth 8, colour type 6 (RGBA), deflate, adaptive filters (each
    // row says its own), no interlace.
    unsigned char header[13] = {};
    putU32(header, std::uint32_t(width));
    putU32(header + 4, std::uint32_t(height));
    header[8] = 8;
    header[9] = 6;
    writeChunk(out, "IHDR", header, sizeof header);

    IdatChunks chunks(out);
    FixedDeflate deflate(&chunks);
    RowCoder coder(&deflate, width);
    std::vector<ExportSpan> spans;
    forEachRowGroup(source, &spans,
        [&](int y1, int y2, const std::vector<ExportSpan>& band) { coder.band(y2 - y1, band); });
    deflate.finish(coder.adler());
    writeChunk(out, "IEND", nullptr, 0);
}
