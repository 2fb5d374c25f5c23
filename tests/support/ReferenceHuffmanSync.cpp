// SPDX-License-Identifier: MIT
#include "ReferenceHuffmanSync.h"

#include "ReferenceMarkerScan.h"

#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

// The sync pass as the engine first had it, one Huffman code at a time, with its pieces
// decoded one after the other on the calling thread: the pieces, their meetings and the
// chain through them are as in the engine (JpegHuffmanSync.cpp), which keeps the same
// results with a decoder that takes several codes a look-up.

using namespace Imaging;

namespace {

constexpr int kFastBits = 9;

// A table for decoding: the codes of up to kFastBits by one look-up, longer ones by
// length as the library does.
struct DecodeTable
{
    std::array<std::uint16_t, 1 << kFastBits> fast {}; // length << 8 | symbol, 0: longer
    std::array<std::int32_t, 18> maxCode {}; // the last code of each length, -1 if none
    std::array<std::int32_t, 18> valueOffset {};
    std::array<std::uint8_t, 256> values {};
    // For an AC table: by the same look-up, the bits a code and its extra bits take
    // together << 8 | how far it moves along the block (64 for an end of band: the
    // block's end), 0 for a longer code.
    std::array<std::uint16_t, 1 << kFastBits> step {};
};

// False for a table the library would refuse: more codes of a length than fit, a DC
// symbol over 15, or a count that disagrees with the symbols.
bool buildTable(const JpegHuffmanTable& table, bool dc, DecodeTable* out)
{
    int total = 0;
    for (int l = 1; l <= 16; ++l)
        total += table.counts[std::size_t(l)];
    if (total > 256 || std::size_t(total) != table.symbols.size())
        return false;
    std::int32_t code = 0;
    int p = 0;
    for (int l = 1; l <= 16; ++l) {
        out->valueOffset[std::size_t(l)] = p - code;
        for (int i = 0; i < table.counts[std::size_t(l)]; ++i, ++p, ++code) {
            const std::uint8_t symbol = table.symbols[std::size_t(p)];
            if (dc && symbol > 15)
                return false;
            out->values[std::size_t(p)] = symbol;
            if (l <= kFastBits) {
                const int spread = 1 << (kFastBits - l);
                const int size = symbol & 15, run = symbol >> 4;
                const int advance = size ? run + 1 : run == 15 ? 16 : 64;
                for (int j = 0; j < spread; ++j) {
                    const std::size_t at = std::size_t((code << (kFastBits - l)) + j);
                    out->fast[at] = std::uint16_t(l << 8 | symbol);
                    out->step[at] = std::uint16_t((l + size) << 8 | advance);
                }
            }
        }
        out->maxCode[std::size_t(l)] = table.counts[std::size_t(l)] ? code - 1 : -1;
        // No code may be all ones, so the next one must still fit in l bits.
        if (code >= (std::int32_t(1) << l))
            return false;
        code <<= 1;
    }
    out->maxCode[17] = std::numeric_limits<std::int32_t>::max();
    return true;
}

// Reads a scan's data from a file offset to the scan's end, skipping stuffed zeros, and
// then zeros for ever, as the library does; overran() says a read went past the data.
class BitReader
{
public:
    BitReader() = default;
    BitReader(const uchar* data, std::int64_t from, std::int64_t end)
        : m_data(data)
        , m_next(from)
        , m_end(end)
    {
    }
    // Data bits read since `from`.
    std::int64_t position() const { return (m_loaded + m_zeros) * 8 - m_bits; }
    bool overran() const { return position() > m_loaded * 8; }
    // At least 32 bits ready.
    void fill()
    {
        if (m_bits < 32)
            refill();
    }
    std::uint32_t peek(int count) const { return std::uint32_t(m_buffer >> (64 - count)); }
    void skip(int count)
    {
        m_buffer <<= count;
        m_bits -= count;
    }
    std::uint32_t take(int count)
    {
        const std::uint32_t bits = peek(count);
        skip(count);
        return bits;
    }
    // The next symbol of `table`, or -1 (reading nothing) for a code it does not have.
    int decode(const DecodeTable& table)
    {
        const std::uint16_t entry = table.fast[peek(kFastBits)];
        if (entry != 0) {
            skip(entry >> 8);
            return entry & 0xFF;
        }
        for (int l = kFastBits + 1; l <= 16; ++l) {
            const auto code = std::int32_t(peek(l));
            if (code <= table.maxCode[std::size_t(l)]) {
                skip(l);
                return table.values[std::size_t(code + table.valueOffset[std::size_t(l)])];
            }
        }
        return -1;
    }

private:
    void refill()
    {
        while (m_bits <= 56) {
            if (m_bits <= 32 && m_next + 4 <= m_end) {
                std::uint32_t word;
                std::memcpy(&word, m_data + m_next, 4);
                const std::uint32_t inverse = ~word; // a zero byte where word has 0xFF
                if (((inverse - 0x01010101u) & ~inverse & 0x80808080u) == 0) {
                    m_buffer |= std::uint64_t(qFromBigEndian(word)) << (32 - m_bits);
                    m_bits += 32;
                    m_next += 4;
                    m_loaded += 4;
                    continue;
                }
            }
            if (m_next < m_end) {
                const uchar byte = m_data[m_next++];
                // Before the scan's end every 0xFF is followed by a stuffed zero.
                if (byte == 0xFF)
                    ++m_next;
                m_buffer |= std::uint64_t(byte) << (56 - m_bits);
                ++m_loaded;
            } else {
                ++m_zeros;
            }
            m_bits += 8;
        }
    }

    const uchar* m_data = nullptr;
    std::int64_t m_next = 0;
    std::int64_t m_end = 0;
    std::uint64_t m_buffer = 0; // the next bits, most significant first
    int m_bits = 0;
    std::int64_t m_loaded = 0; // data bytes put in the buffer
    std::int64_t m_zeros = 0; // zero bytes put in after the data
};

struct Tables
{
    std::vector<std::uint8_t> blockComponent;
    int components = 0;
    std::array<DecodeTable, JpegEntropyLayout::kMaxComponents> dc, ac;
};

int extend(std::uint32_t bits, int count)
{
    return bits < (1u << (count - 1)) ? int(bits) - (1 << count) + 1 : int(bits);
}

// Decodes one MCU as the library does (a block ends at an end-of-band code or when its
// run passes the 63rd coefficient), adding the DC differences to `dc`. False when a code
// is not in its table.
bool decodeMcu(BitReader* shared, const Tables& tables, std::int16_t* dc)
{
    // A copy the compiler can keep in registers: the decode is a chain of look-ups, each
    // waiting on the bits the last one left.
    BitReader local = *shared;
    BitReader* reader = &local;
    bool good = true;
    for (const std::uint8_t c : tables.blockComponent) {
        reader->fill();
        int s = reader->decode(tables.dc[c]);
        if (s < 0) {
            good = false;
            s = 0;
        }
        const int difference = s ? extend(reader->take(s), s) : 0;
        dc[c] = std::int16_t(std::uint16_t(dc[c]) + std::uint16_t(difference));
        const DecodeTable& ac = tables.ac[c];
        for (int k = 1; k < 64;) {
            reader->fill();
            // Most codes are short: one look-up takes the code and its extra bits.
            if (const std::uint16_t step = ac.step[reader->peek(kFastBits)]) {
                reader->skip(step >> 8);
                k += step & 0xFF;
                continue;
            }
            int symbol = reader->decode(ac);
            if (symbol < 0) {
                good = false;
                symbol = 0;
            }
            const int run = symbol >> 4;
            const int size = symbol & 15;
            if (size) {
                reader->skip(size);
                k += run + 1;
            } else if (run == 15) {
                k += 16;
            } else {
                break;
            }
        }
    }
    *shared = local;
    return good;
}

// One piece of the scan and what its decoder found.
struct Piece
{
    std::int64_t from = 0, to = 0; // its bytes in the file
    std::int64_t dataBytes = 0; // from `from` to `to`, stuffed zeros left out
    std::int64_t dataBase = 0; // data bytes before `from`
    BitReader reader; // standing at the start of the MCU after the last recorded one
    std::array<std::int16_t, JpegEntropyLayout::kMaxComponents> dc {}; // predictions there
    // Per MCU: its length, then how far it moved each component's prediction; those of the
    // first pass, then those of the second, which the next piece's reads while this one's
    // grows.
    std::vector<std::uint16_t> records, tail;
    std::int64_t firstMcus = 0; // in `records`
    std::int64_t mcus = 0; // in both
    std::vector<std::int64_t> bad; // the MCUs with a code their table lacks, in order
    std::int64_t overrunAt = -1; // the first MCU that read past the data, or read nothing
    // Where this piece's decoder met a later one's: that piece (-1 for none: this one read
    // to the end of the data), its MCU there, and its predictions there.
    bool metAny = false; // the second pass met a piece or read to the end
    std::int64_t meetTarget = -1;
    std::int64_t meetAt = 0;
    std::array<std::int16_t, JpegEntropyLayout::kMaxComponents> meetDc {};
    std::int64_t decodedBits = 0;
};

std::int64_t countStuffed(const uchar* data, std::int64_t from, std::int64_t to)
{
    // A stuffed zero at i follows the 0xFF at i - 1.
    std::int64_t count = 0;
    const uchar* p = data + from - 1;
    const uchar* const end = data + to - 1;
    while (p < end) {
        const void* hit = std::memchr(p, 0xFF, std::size_t(end - p));
        if (!hit)
            break;
        ++count;
        p = static_cast<const uchar*>(hit) + 2;
    }
    return count;
}

void recordMcu(Piece* piece, const Tables& tables, const std::int16_t* before, std::int64_t length,
    bool second)
{
    std::vector<std::uint16_t>& records = second ? piece->tail : piece->records;
    records.push_back(std::uint16_t(length));
    for (int c = 0; c < tables.components; ++c)
        records.push_back(std::uint16_t(piece->dc[std::size_t(c)] - before[c]));
    ++piece->mcus;
}

// Decodes one MCU of the piece's decoder and records it; false when it read past the data
// or is stuck. A code no table has reads no bits, so an MCU that starts with one reads
// none, and the decoder would read the same nothing for ever: its piece decodes no
// further. Such an MCU is bad, so no chain passes through it, except as the one the
// padding after the scan's last MCU reads (all ones, which no code is): that one, like an
// MCU read past the data, is not among the scan's.
bool stepPiece(Piece* piece, const Tables& tables, bool second)
{
    std::array<std::int16_t, JpegEntropyLayout::kMaxComponents> before = piece->dc;
    const std::int64_t start = piece->reader.position();
    if (!decodeMcu(&piece->reader, tables, piece->dc.data()))
        piece->bad.push_back(piece->mcus);
    const std::int64_t length = piece->reader.position() - start;
    piece->decodedBits += length;
    const bool overran = piece->reader.overran();
    const bool stuck = length == 0;
    if ((overran || stuck) && piece->overrunAt < 0)
        piece->overrunAt = piece->mcus;
    recordMcu(piece, tables, before.data(), length, second);
    return !overran && !stuck;
}

// The first pass of a piece: every MCU that starts within its bytes.
void decodePiece(Piece* piece, const uchar* data, std::int64_t scanEnd, const Tables& tables,
    std::int64_t reserve)
{
    piece->dataBytes = piece->to - piece->from - countStuffed(data, piece->from, piece->to);
    piece->reader = BitReader(data, piece->from, scanEnd);
    piece->records.reserve(std::size_t(reserve));
    const std::int64_t bits = piece->dataBytes * 8;
    while (piece->reader.position() < bits && stepPiece(piece, tables, false)) { }
    piece->firstMcus = piece->mcus;
}

// A piece's decoder may not find its step within the next piece (a flat stretch of the
// picture codes the same few short codes over and over, and a decoder a few bits off
// may keep reading them a few bits off): the decoder before it then goes on into the
// pieces after, up to this many.
constexpr std::size_t kMaxPiecesPassed = 3;

// The second pass: piece k's decoder goes on into the pieces after it until it starts an
// MCU at the bit where one of theirs started one. False when it meets none (or reads a
// code its table lacks) within kMaxPiecesPassed + 1 pieces; true, with no piece met, when
// it reads to the end of the data.
bool meetNext(std::vector<Piece>* pieces, std::size_t k, const Tables& tables)
{
    const int stride = 1 + tables.components;
    Piece* piece = &(*pieces)[k];
    std::int64_t at = piece->dataBase * 8 + piece->reader.position();
    for (std::size_t t = k + 1; t < pieces->size() && t <= k + 1 + kMaxPiecesPassed; ++t) {
        const Piece& next = (*pieces)[t];
        std::int64_t theirs = next.dataBase * 8; // where `next`'s MCU j starts
        std::array<std::int16_t, JpegEntropyLayout::kMaxComponents> dc {};
        std::int64_t j = 0;
        const std::uint16_t* records = next.records.data();
        for (;;) {
            while (j < next.firstMcus && theirs < at) {
                const std::uint16_t* r = records + j * stride;
                theirs += r[0];
                for (int c = 0; c < tables.components; ++c)
                    dc[std::size_t(c)] = std::int16_t(dc[std::size_t(c)] + r[1 + c]);
                ++j;
            }
            if (theirs == at) {
                piece->meetTarget = std::int64_t(t);
                piece->meetAt = j;
                piece->meetDc = dc;
                return true;
            }
            if (theirs < at)
                break; // past the end of `next`'s first pass without meeting it
            const std::size_t bad = piece->bad.size();
            const std::int64_t before = piece->reader.position();
            const bool inData = stepPiece(piece, tables, true);
            if (piece->bad.size() != bad)
                return false;
            if (!inData)
                return true;
            at += piece->reader.position() - before;
        }
    }
    return false;
}

// A piece on the way through the scan: its MCUs from `first` on are the scan's, MCU
// `base` + i being its i-th, with predictions `offset` more than its own.
struct Link
{
    std::size_t piece = 0;
    std::int64_t first = 0;
    std::int64_t base = 0;
    std::array<std::int16_t, JpegEntropyLayout::kMaxComponents> offset {};
};

// The pieces the scan's decoder passes through, from the first, each to where it met the
// next; nothing when a piece on the way met none.
std::optional<std::vector<Link>> chainOf(const std::vector<Piece>& pieces, const Tables& tables)
{
    std::vector<Link> chain { Link {} };
    for (;;) {
        const Link& link = chain.back();
        const Piece& piece = pieces[link.piece];
        if (!piece.metAny)
            return std::nullopt;
        if (piece.meetTarget < 0)
            return chain; // read to the end of the data
        Link next;
        next.piece = std::size_t(piece.meetTarget);
        next.first = piece.meetAt;
        next.base = link.base + piece.mcus - piece.meetAt;
        for (int c = 0; c < tables.components; ++c) {
            const std::size_t i = std::size_t(c);
            next.offset[i] = std::int16_t(link.offset[i] + piece.dc[i] - piece.meetDc[i]);
        }
        chain.push_back(next);
    }
}

// The link that holds MCU `mcu` of the scan, or null.
const Link* linkOf(
    const std::vector<Link>& chain, const std::vector<Piece>& pieces, std::int64_t mcu)
{
    for (const Link& link : chain)
        if (mcu >= link.base + link.first && mcu < link.base + pieces[link.piece].mcus)
            return &link;
    return nullptr;
}

// Where MCU `mcu` of the scan starts, and the predictions there.
std::optional<JpegMcuStart> mcuStart(const std::vector<Link>& chain,
    const std::vector<Piece>& pieces, const Tables& tables, std::int64_t mcu)
{
    const Link* link = linkOf(chain, pieces, mcu);
    if (!link)
        return std::nullopt;
    const Piece& piece = pieces[link->piece];
    const int stride = 1 + tables.components;
    JpegMcuStart start;
    start.bit = piece.dataBase * 8;
    start.dc = link->offset;
    for (std::int64_t m = 0; m < mcu - link->base; ++m) {
        const std::uint16_t* r = m < piece.firstMcus
            ? piece.records.data() + m * stride
            : piece.tail.data() + (m - piece.firstMcus) * stride;
        start.bit += r[0];
        for (int c = 0; c < tables.components; ++c)
            start.dc[std::size_t(c)] = std::int16_t(start.dc[std::size_t(c)] + r[1 + c]);
    }
    return start;
}

// Whether the scan's decoder, through `chain`, reads exactly the scan's MCUs from its data,
// with codes its tables have: its last MCU within the data is the scan's last. A chain
// that counts fewer MCUs (the data ends early) or more (the header declares fewer rows
// than the scan codes, or bytes follow the last MCU) has lost count somewhere.
bool chainDecodesScan(
    const std::vector<Link>& chain, const std::vector<Piece>& pieces, std::int64_t mcus)
{
    for (const Link& link : chain)
        for (const std::int64_t mcu : pieces[link.piece].bad)
            if (mcu >= link.first && link.base + mcu < mcus)
                return false;
    const Link& last = chain.back();
    const Piece& piece = pieces[last.piece];
    // An MCU read from the padding bits after the last reads past the data, or nothing.
    const std::int64_t inData = piece.overrunAt < 0 ? piece.mcus : piece.overrunAt;
    return inData >= last.first && last.base + inData == mcus;
}

// Whether each link's first MCU, found where the link before it met it, starts at the same
// bit with the same predictions by that link's records as by its own: the records the
// bands are cut by agree with the meeting the chain was built from.
bool chainAgrees(const std::vector<Link>& chain, const std::vector<Piece>& pieces, int components)
{
    const int stride = 1 + components;
    // Where the MCU after `count` of a piece's records starts, and its predictions, by the
    // records from the piece's start and `offset`.
    const auto walk = [&](const Link& link, std::int64_t count) {
        const Piece& piece = pieces[link.piece];
        JpegMcuStart at;
        at.bit = piece.dataBase * 8;
        at.dc = link.offset;
        for (std::int64_t m = 0; m < count; ++m) {
            const std::uint16_t* r = m < piece.firstMcus
                ? piece.records.data() + m * stride
                : piece.tail.data() + (m - piece.firstMcus) * stride;
            at.bit += r[0];
            for (int c = 0; c < components; ++c)
                at.dc[std::size_t(c)] = std::int16_t(at.dc[std::size_t(c)] + r[1 + c]);
        }
        return at;
    };
    for (std::size_t i = 1; i < chain.size(); ++i) {
        const Link& before = chain[i - 1];
        const Link& link = chain[i];
        const JpegMcuStart met = walk(before, pieces[before.piece].mcus);
        const JpegMcuStart own = walk(link, link.first);
        if (met.bit != own.bit || met.dc != own.dc
            || before.base + pieces[before.piece].mcus != link.base + link.first)
            return false;
    }
    return true;
}

std::optional<Tables> decodeTables(const JpegEntropyLayout& layout)
{
    Tables tables;
    tables.blockComponent = layout.blockComponent;
    tables.components = layout.components;
    if (layout.components < 1 || layout.components > JpegEntropyLayout::kMaxComponents
        || tables.blockComponent.empty())
        return std::nullopt;
    for (const std::uint8_t c : tables.blockComponent)
        if (c >= layout.components)
            return std::nullopt;
    // A decoder a few blocks off an MCU's start may keep that step for ever when every
    // block of the MCU reads the same tables (as in an RGB scan with one pair of tables):
    // such a scan is not cut.
    const auto sameTables = [&](int a, int b) {
        const JpegHuffmanTable& dcA = layout.dc[std::size_t(a)];
        const JpegHuffmanTable& dcB = layout.dc[std::size_t(b)];
        const JpegHuffmanTable& acA = layout.ac[std::size_t(a)];
        const JpegHuffmanTable& acB = layout.ac[std::size_t(b)];
        return dcA.counts == dcB.counts && dcA.symbols == dcB.symbols && acA.counts == acB.counts
            && acA.symbols == acB.symbols;
    };
    const std::size_t blocks = tables.blockComponent.size();
    for (std::size_t step = 1; step < blocks; ++step) {
        bool alike = true;
        for (std::size_t b = 0; b < blocks && alike; ++b)
            alike
                = sameTables(tables.blockComponent[b], tables.blockComponent[(b + step) % blocks]);
        if (alike)
            return std::nullopt;
    }
    for (int c = 0; c < layout.components; ++c)
        if (!buildTable(layout.dc[std::size_t(c)], true, &tables.dc[std::size_t(c)])
            || !buildTable(layout.ac[std::size_t(c)], false, &tables.ac[std::size_t(c)]))
            return std::nullopt;
    return tables;
}

// Where the scan's data ends: its first marker, or the file's end.
std::int64_t scanEndOf(const QByteArray& file, std::int64_t start)
{
    const qsizetype at = referenceNextJpegMarker(
        reinterpret_cast<const uchar*>(file.constData()), start, file.size());
    return at < 0 ? file.size() : at;
}

} // namespace

std::optional<JpegScanSync> referenceSyncJpegScan(const QByteArray& file,
    const JpegEntropyLayout& layout, int pieceCount, const std::vector<std::int64_t>& wanted)
{
    const std::optional<Tables> tables = decodeTables(layout);
    if (!tables || pieceCount < 1 || layout.scanStart <= 0 || layout.scanStart >= file.size()
        || layout.mcus <= 0)
        return std::nullopt;
    for (const std::int64_t mcu : wanted)
        if (mcu < 0 || mcu >= layout.mcus)
            return std::nullopt;
    const auto* data = reinterpret_cast<const uchar*>(file.constData());
    const std::int64_t scanEnd = scanEndOf(file, layout.scanStart);
    const std::int64_t scanBytes = scanEnd - layout.scanStart;
    // A decoder finds its step within a few dozen bytes, nearly always; a piece much
    // shorter than this might not.
    constexpr std::int64_t kMinPieceBytes = 1024;
    pieceCount = int(std::clamp<std::int64_t>(scanBytes / kMinPieceBytes, 1, pieceCount));

    try {
        std::vector<Piece> pieces;
        pieces.resize(std::size_t(pieceCount));
        for (int k = 0; k < pieceCount; ++k) {
            std::int64_t from = layout.scanStart + scanBytes * k / pieceCount;
            // A piece starts on a data byte, never on a stuffed zero.
            if (k > 0 && data[from] == 0x00 && data[from - 1] == 0xFF)
                ++from;
            pieces[std::size_t(k)].from = from;
            if (k > 0)
                pieces[std::size_t(k - 1)].to = from;
        }
        pieces.back().to = scanEnd;
        const std::int64_t reserve = layout.mcus / pieceCount + 64;
        const int stride = 1 + tables->components;
        for (Piece& piece : pieces)
            decodePiece(&piece, data, scanEnd, *tables, reserve * stride);
        for (std::size_t k = 1; k < pieces.size(); ++k)
            pieces[k].dataBase = pieces[k - 1].dataBase + pieces[k - 1].dataBytes;
        // Each piece's second pass reads only the first passes of those after it.
        for (std::size_t k = 0; k + 1 < pieces.size(); ++k)
            pieces[k].metAny = meetNext(&pieces, k, *tables);
        pieces.back().metAny = true; // the last piece reads to the end of the data
        const std::optional<std::vector<Link>> chain = chainOf(pieces, *tables);
        if (!chain || !chainDecodesScan(*chain, pieces, layout.mcus)
            || !chainAgrees(*chain, pieces, tables->components))
            return std::nullopt;

        JpegScanSync sync;
        sync.scanEnd = scanEnd;
        sync.dataBits = (pieces.back().dataBase + pieces.back().dataBytes) * 8;
        for (const Piece& piece : pieces) {
            sync.anchorOffsets.push_back(piece.from);
            sync.anchorDataBytes.push_back(piece.dataBase);
            sync.speculativeBits += piece.decodedBits;
        }
        for (const std::int64_t mcu : wanted) {
            const std::optional<JpegMcuStart> start = mcuStart(*chain, pieces, *tables, mcu);
            if (!start)
                return std::nullopt;
            sync.starts.push_back(*start);
        }
        return sync;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

QString describeJpegScanSync(const std::optional<JpegScanSync>& sync)
{
    if (!sync)
        return QStringLiteral("none");
    QString text = QStringLiteral("end %1, %2 bits, %3 decoded; anchors")
                       .arg(sync->scanEnd)
                       .arg(sync->dataBits)
                       .arg(sync->speculativeBits);
    for (std::size_t i = 0; i < sync->anchorOffsets.size(); ++i)
        text += QStringLiteral(" %1/%2").arg(sync->anchorOffsets[i]).arg(sync->anchorDataBytes[i]);
    text += QStringLiteral("; starts");
    for (const JpegMcuStart& start : sync->starts)
        text += QStringLiteral(" %1:%2,%3,%4,%5")
                    .arg(start.bit)
                    .arg(start.dc[0])
                    .arg(start.dc[1])
                    .arg(start.dc[2])
                    .arg(start.dc[3]);
    return text;
}
