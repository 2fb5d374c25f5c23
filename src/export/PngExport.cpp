// SPDX-License-Identifier: MIT
#include "export/PngExport.h"

#include "export/AdlerRuns.h"
#include "export/ExportParts.h"
#include "export/FixedDeflate.h"

#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <cstring>

// The image data is the rows, each a filter byte (0, None) and 4 * width bytes of pixels
// of two colours. Nothing of it is ever laid out: the coder keeps where it is in those
// bytes (m_at), and where the latest pixel of each colour starts, which is all a copy
// needs. With two colours, the pixel before a run is of the other colour, so the latest
// of the run's own colour ends the run before that (or an earlier row), always a whole
// pixel the window may still hold.
//
// The rows are coded in parts of about 64 K pixels, a round of 32 parts at a time on
// Qt's pool, each into IDAT chunks of its own in memory (checksums and all); the chunks are
// written in order once a round is done, so the memory held is a round's output, at most
// about 4.25 bytes a pixel (four literals for every pixel) of a round's 2 M pixels: 9 MB.
// A part starts knowing no pixel before it, so its first pixel of each colour is four
// literals; its Adler-32 is its own and joined to the stream's with zlib's combine.

namespace {

constexpr unsigned char kPixels[2][4] = { { 0x00, 0x00, 0x00, 0x00 }, { 0x00, 0x80, 0x00, 0xFF } };
constexpr long long kWindow = 32768;
constexpr long long kLargestSide = 0x7FFFFFFF;

void putU32(unsigned char* at, std::uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = (unsigned char)(value >> (24 - 8 * i));
}

// Appends a whole chunk: its length, type, data and CRC.
void appendChunk(
    std::vector<unsigned char>* out, const char* type, const unsigned char* data, std::size_t size)
{
    const std::size_t at = out->size();
    out->resize(at + 12 + size);
    unsigned char* chunk = out->data() + at;
    putU32(chunk, std::uint32_t(size));
    std::memcpy(chunk + 4, type, 4);
    if (size > 0)
        std::memcpy(chunk + 8, data, size);
    putU32(chunk + 8 + size, std::uint32_t(crc32(0, chunk + 4, uInt(4 + size))));
}

void writeChunk(ExportFile* out, const char* type, const unsigned char* data, std::size_t size)
{
    std::vector<unsigned char> chunk;
    appendChunk(&chunk, type, data, size);
    out->write(std::string_view(reinterpret_cast<const char*>(chunk.data()), chunk.size()));
}

// One IDAT chunk for each piece of a part's zlib stream, kept until the part is written.
class IdatChunks : public DeflateSink
{
public:
    explicit IdatChunks(std::vector<unsigned char>* out)
        : m_out(out)
    {
    }
    void take(const unsigned char* bytes, std::size_t size) override
    {
        if (size > 0)
            appendChunk(m_out, "IDAT", bytes, size);
    }

private:
    std::vector<unsigned char>* m_out;
};

class RowCoder
{
public:
    // Codes rows from row `top` on, knowing none of the pixels above it.
    RowCoder(FixedDeflate* deflate, long long width, long long top)
        : m_deflate(deflate)
        , m_width(width)
        , m_rowBytes(1 + 4 * width)
        , m_at(top * m_rowBytes)
    {
    }

    // `rows` rows of `spans`.
    void band(long long rows, const std::vector<ExportSpan>& spans);
    // Of the bytes coded, from the first row given.
    std::uint32_t adler() const { return m_adler; }

private:
    // What a row's loop keeps in registers: written back to the coder at the row's end.
    struct Row
    {
        FixedDeflate::Cursor out;
        const unsigned char* limit;
        long long at;
        long long latest[2];
        AdlerRuns sum;
        // The copy not yet coded: a run of one pixel leaves it open, so that the runs of
        // one pixel from the same distance (alternating pixels) add up to one copy. It is
        // `length` bytes from `distance` back, then `units` 4-byte units from 4 back; none
        // while length is 0.
        std::uint32_t distance = 0;
        long long length = 0;
        long long units = 0;
    };

    AdlerRuns row(const std::vector<ExportSpan>& spans);
    template <int colour> [[gnu::always_inline]] void run(Row* row, long long count);
    [[gnu::always_inline]] void code(Row* row);

    FixedDeflate* m_deflate;
    long long m_width;
    long long m_rowBytes;
    long long m_at; // image data bytes before the next to code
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

// Codes the open copy, in one put unless it is long.
inline void RowCoder::code(Row* row)
{
    if (row->length == 0)
        return;
    assert(row->distance >= 1 && row->distance <= kWindow && row->length >= 3);
    if (row->length <= 258 && row->units < std::int64_t(FixedCodes::kUnitCopies.size()))
        row->out.putRun(row->distance, std::uint32_t(row->length), std::uint32_t(row->units));
    else
        m_deflate->putLongRun(&row->out, row->distance, row->length, row->units);
    if (row->out.at >= row->limit)
        m_deflate->handOver(&row->out);
}

// Inlined into the loop of row(), so that the row's state stays in registers.
template <int colour> [[gnu::always_inline]] inline void RowCoder::run(Row* row, long long count)
{
    const long long back = row->at - row->latest[colour];
    if (row->latest[colour] >= 0 && back <= kWindow) {
        if (row->distance == std::uint32_t(back) && row->units == 0) {
            row->length += 4;
        } else {
            code(row);
            row->distance = std::uint32_t(back);
            row->length = 4;
        }
        row->units = count - 1;
    } else {
        code(row);
        for (unsigned char byte : kPixels[colour])
            row->out.putLiteral(byte);
        // The rest of the run is open, as a copy of the pixel before.
        row->distance = 4;
        row->length = 4 * (count - 1);
        row->units = 0;
        if (row->out.at >= row->limit)
            m_deflate->handOver(&row->out);
    }
    row->latest[colour] = row->at + 4 * (count - 1);
    row->at += 4 * count;
    row->sum.appendPixels(kPixels[colour], count);
}

AdlerRuns RowCoder::row(const std::vector<ExportSpan>& spans)
{
    Row row { m_deflate->lend(), m_deflate->limit(), m_at + 1, { m_latest[0], m_latest[1] }, {}, 0,
        0, 0 };
    row.out.putLiteral(0);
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
    code(&row);
    m_deflate->takeBack(row.out);
    m_at = row.at;
    m_latest[0] = row.latest[0];
    m_latest[1] = row.latest[1];
    return row.sum;
}

// A part of the stream, as its rows came out.
struct Part
{
    std::vector<unsigned char> chunks; // its IDAT chunks, whole
    std::uint32_t adler = 1; // of its image data alone
};

// Codes `rows` as one part of the stream into `part`.
void codePart(const ExportSource& source, ExportRows rows, DeflatePlace place, Part* part)
{
    // The pool's threads report nothing; the writer reports each round it writes.
    ExportSource quiet = source;
    quiet.progress = nullptr;
    IdatChunks chunks(&part->chunks);
    FixedDeflate deflate(&chunks, place);
    RowCoder coder(&deflate, source.size.width(), rows.top);
    std::vector<ExportSpan> spans;
    forEachRowGroup(quiet, rows, &spans,
        [&](int y1, int y2, const std::vector<ExportSpan>& band) { coder.band(y2 - y1, band); });
    deflate.finish();
    part->adler = coder.adler();
}

// The image data's zlib stream, in IDAT chunks: the parts, then the checksum.
void writeImageData(const ExportSource& source, const ExportCut& cut, ExportFile* out)
{
    const std::vector<ExportRows> rows = exportParts(source, cut);
    const long long rowBytes = 1 + 4 * (long long)source.size.width();
    std::vector<Part> parts(rows.size());
    std::uint32_t adler = 1;
    const bool written = writeInRounds(
        rows, cut.round,
        [&](std::size_t i, ExportRows part) {
            codePart(source, part, { i == 0, i + 1 == rows.size() }, &parts[i]);
        },
        [&](std::size_t i, ExportRows part) {
            out->write(std::string_view(
                reinterpret_cast<const char*>(parts[i].chunks.data()), parts[i].chunks.size()));
            const long long bytes = rowBytes * (part.bottom - part.top);
            adler = std::uint32_t(adler32_combine64(adler, parts[i].adler, bytes));
            parts[i] = {};
            if (source.progress)
                source.progress->rowsDoneSeldom(part.bottom);
        });
    if (!written) {
        out->failWriting("the PNG encoder ran out of memory");
        return;
    }
    unsigned char checksum[4];
    putU32(checksum, adler);
    writeChunk(out, "IDAT", checksum, sizeof checksum);
}

} // namespace

void writePng(const ExportSource& source, ExportFile* out, const ExportCut& cut)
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
    writeImageData(source, cut, out);
    writeChunk(out, "IEND", nullptr, 0);
}
