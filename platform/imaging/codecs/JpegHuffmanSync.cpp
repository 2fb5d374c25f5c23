// SPDX-License-Identifier: MIT
#include "imaging/codecs/JpegHuffmanSync.h"

#include "imaging/PoolBands.h"
#include "imaging/codecs/JpegMarkerScan.h"

#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

// A Huffman code synchronises itself: a decoder started at a bit that is not a code's
// first soon reads the same codes as one that started right, and a JPEG decoder that
// reads the codes right soon stands at the start of a block and then of an MCU. Whether
// an MCU starts at a bit is all the state the entropy decoder has, besides the DC
// predictions, which only add up the differences the MCUs code. So two decoders that
// both start an MCU at the same bit decode alike from there on, their predictions apart
// by a constant.
//
// Each piece keeps one record per MCU it decoded: the MCU's length in bits (an MCU of ten
// blocks of 64 codes of at most 31 bits takes under 2^16) and how much it moved each
// component's prediction. Where an MCU starts is the sum of the lengths before it. The
// records of a piece are the scan's own from the MCU where the previous piece's decoder
// met it; the ones before are the noise of the decoder finding its step.
//
// Positions are counted in the scan's data bits, the stuffed zero after each 0xFF left
// out, so that the pieces' counts add up; each piece counts its own stuffed zeros.
//
// The pieces' decoders read the codes by skip tables: the pass needs the DC differences,
// but of the AC codes only where each ends with its extra bits and how far it moves the
// coefficient index, so one look-up on the next 12 bits takes all the AC codes that start
// there (two on average in a photo), and one the DC code with its difference. The index
// moves as in the library's decoder, an entry being taken whole only where the library
// would read all its codes in the same block; near a block's end, and for a code longer
// than the window, the codes are read one at a time as before (decodeMcu, which also
// serves the bands' first MCUs). tests/support keeps the pass as it was, a code a look-up,
// and the tests and the fuzzer compare the two on every input.

namespace Imaging {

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
    // At least 56 bits ready, whatever is there: a refill on every call, whose test is
    // then as good as always the same.
    void fillUp() { refill(); }
    std::uint32_t peek(int count) const { return std::uint32_t(m_buffer >> (64 - count)); }
    void skip(int count)
    {
        m_buffer <<= count;
        m_bits -= count;
    }
    // Skips the count in the low 6 bits of `entry`: the shift takes no other bits.
    void skipBy(std::uint32_t entry)
    {
        m_buffer <<= entry & 63;
        m_bits -= int(entry & 63);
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
    // Inline, as are the decodes below, so that a decoder's reader stays in registers:
    // one that escaped to a call would go through memory at every code.
    [[gnu::always_inline]] void refill()
    {
        // Nearly always: as many whole bytes as the buffer takes, from 8 with no 0xFF.
        // The bits of the next byte that come in too are the ones it will bring. (A full
        // buffer may hold 64 bits, past what the shift below takes.)
        if (m_bits <= 56 && m_next + 8 <= m_end) {
            std::uint64_t word;
            std::memcpy(&word, m_data + m_next, 8);
            const std::uint64_t inverse = ~word; // a zero byte where word has 0xFF
            if (((inverse - 0x0101010101010101u) & ~inverse & 0x8080808080808080u) == 0) {
                const int bytes = (63 - m_bits) >> 3;
                m_buffer |= qFromBigEndian(word) >> m_bits;
                m_bits += bytes * 8;
                m_next += bytes;
                m_loaded += bytes;
                return;
            }
        }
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

int extend(std::uint32_t bits, int count)
{
    return bits < (1u << (count - 1)) ? int(bits) - (1 << count) + 1 : int(bits);
}

// The window of a skip table: 2 x 8 KiB a pair of tables, in the first level of cache.
constexpr int kSkipBits = 12;

// The symbol whose code starts `at` bits into the kSkipBits bits `window`, and the code's
// length; length 0 when no code of `table` ends within the window.
struct WindowCode
{
    int symbol = 0, length = 0;
};
WindowCode codeInWindow(const DecodeTable& table, std::uint32_t window, int at)
{
    const int left = kSkipBits - at; // bits of the window from `at` on
    const std::uint32_t bits = window & ((1u << left) - 1);
    // The codes of up to kFastBits by the decode table's look-up: with fewer bits left,
    // zeros after them find the code they begin, if it is no longer than they are.
    const std::uint16_t fast
        = table.fast[left >= kFastBits ? bits >> (left - kFastBits) : bits << (kFastBits - left)];
    if (fast != 0)
        return (fast >> 8) <= left ? WindowCode { fast & 0xFF, fast >> 8 } : WindowCode {};
    for (int l = kFastBits + 1; l <= left && l <= 16; ++l) {
        const auto code = std::int32_t(bits >> (left - l));
        if (code <= table.maxCode[std::size_t(l)])
            return { table.values[std::size_t(code + table.valueOffset[std::size_t(l)])], l };
    }
    return {};
}

// Entries of an AC look-up: the bits the codes take with their extra bits (bits 0 to 5),
// how far they move the coefficient index (bits 6 to 11, kSkipSlow for none), and whether
// the last of them ends the band (bit 12). An entry is taken whole only where the index
// plus its move stays under 64, so that the library would read each of its codes in the
// same block; an end of band's own move is not in it.
constexpr int kSkipSlow = 63;
constexpr std::uint16_t kSkipEnd = 1 << 12;

// A DC entry: the DC code with its extra bits and the AC codes after it, as in an AC entry
// (bits 0 to 12: 0 when the DC code and its extra bits do not fit the window) but with the
// index they leave (from 1, for the DC code), and the difference (bits 16 to 31).
struct SkipTable
{
    std::array<std::uint16_t, 1 << kSkipBits> ac {};
    std::array<std::uint32_t, 1 << kSkipBits> dc {};
};

// The AC codes of `window` from bit `at` on, as an AC entry: what they read from the
// window's start, and how far they move the index. `none` when no code is whole there.
std::uint32_t acCodesFrom(const DecodeTable& ac, std::uint32_t window, int at, std::uint32_t none)
{
    int move = 0;
    std::uint32_t entry = none;
    for (;;) {
        const WindowCode code = codeInWindow(ac, window, at);
        if (code.length == 0)
            break;
        const int size = code.symbol & 15, run = code.symbol >> 4;
        const bool end = size == 0 && run != 15;
        const int step = end ? 0 : size ? run + 1 : 16;
        // The index is at least 1: a move of 63 would never be taken.
        if (move + step > kSkipSlow - 1)
            break;
        at += code.length + size;
        move += step;
        entry = std::uint32_t(at | move << 6 | (end ? kSkipEnd : 0));
        // The next code starts past the end of a band or past the window.
        if (end || at >= kSkipBits)
            break;
    }
    return entry;
}

void buildSkipTable(const DecodeTable& dc, const DecodeTable& ac, SkipTable* out)
{
    for (std::uint32_t window = 0; window < (1u << kSkipBits); ++window) {
        out->ac[window] = std::uint16_t(acCodesFrom(ac, window, 0, kSkipSlow << 6));
        const WindowCode code = codeInWindow(dc, window, 0);
        const int size = code.symbol;
        if (code.length == 0 || code.length + size > kSkipBits)
            continue;
        const std::uint32_t bits = window >> (kSkipBits - code.length - size) & ((1u << size) - 1);
        const int difference = size ? extend(bits, size) : 0;
        // The AC codes after it move the index from 1, so all are taken.
        const std::uint32_t codes
            = acCodesFrom(ac, window, code.length + size, std::uint32_t(code.length + size));
        out->dc[window] = (codes + (1 << 6)) | std::uint32_t(difference) << 16;
    }
}

struct Tables
{
    std::vector<std::uint8_t> blockComponent;
    int components = 0;
    std::array<DecodeTable, JpegEntropyLayout::kMaxComponents> dc, ac;
    // For the sync pass: one skip table for each pair of tables the components use, and
    // each component's.
    std::vector<SkipTable> skip;
    std::array<std::uint8_t, JpegEntropyLayout::kMaxComponents> skipOf {};
};

// The difference the next DC code of `table` and its extra bits give; 0, reading nothing
// and clearing `good`, for a code the table lacks.
[[gnu::always_inline]] inline int decodeDc(BitReader* reader, const DecodeTable& table, bool* good)
{
    int s = reader->decode(table);
    if (s < 0) {
        *good = false;
        s = 0;
    }
    return s ? extend(reader->take(s), s) : 0;
}

// Reads the next AC code of `table` and its extra bits, moving the coefficient index `k`
// on as the library does; false when the block ends there: at an end of band, a code the
// table lacks (read as one, reading nothing, clearing `good`), or an index past 63.
[[gnu::always_inline]] inline bool stepAc(
    BitReader* reader, const DecodeTable& table, int* k, bool* good)
{
    // Most codes are short: one look-up takes the code and its extra bits.
    if (const std::uint16_t step = table.step[reader->peek(kFastBits)]) {
        reader->skip(step >> 8);
        *k += step & 0xFF;
        return *k < 64;
    }
    int symbol = reader->decode(table);
    if (symbol < 0) {
        *good = false;
        symbol = 0;
    }
    const int run = symbol >> 4;
    const int size = symbol & 15;
    if (size) {
        reader->skip(size);
        *k += run + 1;
    } else if (run == 15) {
        *k += 16;
    } else {
        return false;
    }
    return *k < 64;
}

// Decodes one MCU as the library does (a block ends at an end-of-band code or when its
// run passes the 63rd coefficient), adding the DC differences to `dc`. `codes`, when
// given, hears of each block's DC code. False when a code is not in its table.
bool decodeMcu(BitReader* shared, const Tables& tables, std::int16_t* dc,
    std::vector<JpegDcCode>* codes = nullptr)
{
    // A copy the compiler can keep in registers: the decode is a chain of look-ups, each
    // waiting on the bits the last one left.
    BitReader local = *shared;
    BitReader* reader = &local;
    bool good = true;
    for (const std::uint8_t c : tables.blockComponent) {
        reader->fill();
        const std::int64_t begin = reader->position();
        const int difference = decodeDc(reader, tables.dc[c], &good);
        dc[c] = std::int16_t(std::uint16_t(dc[c]) + std::uint16_t(difference));
        if (codes)
            codes->push_back({ begin, reader->position(), difference });
        int k = 1;
        do
            reader->fill();
        while (stepAc(reader, tables.ac[c], &k, &good));
    }
    *shared = local;
    return good;
}

// What taking the AC entry at the reader did: read its codes, the block going on; read
// them to the end of the band; or read nothing, the index being too near the block's end.
enum class EntryStep
{
    Next,
    End,
    Slow,
};

[[gnu::always_inline]] inline EntryStep takeEntry(BitReader* reader, const SkipTable& skip, int* k)
{
    const std::uint16_t entry = skip.ac[reader->peek(kSkipBits)];
    const int moved = *k + (entry >> 6 & 63);
    if (moved >= 64)
        return EntryStep::Slow;
    reader->skipBy(entry);
    *k = moved;
    return entry & kSkipEnd ? EntryStep::End : EntryStep::Next;
}

// The same MCU as decodeMcu, read by the components' skip tables: the same bits, the same
// differences, the same verdict.
bool skipMcu(BitReader* shared, const Tables& tables, std::int16_t* dc)
{
    BitReader local = *shared;
    BitReader* reader = &local;
    bool good = true;
    for (const std::uint8_t c : tables.blockComponent) {
        const SkipTable& skip = tables.skip[tables.skipOf[c]];
        reader->fill();
        const std::uint32_t first = skip.dc[reader->peek(kSkipBits)];
        int k = 1;
        int difference;
        if (first & 63) {
            reader->skipBy(first);
            difference = std::int32_t(first) >> 16;
            k = int(first >> 6 & 63);
        } else {
            difference = decodeDc(reader, tables.dc[c], &good);
        }
        dc[c] = std::int16_t(std::uint16_t(dc[c]) + std::uint16_t(difference));
        if (first & kSkipEnd)
            continue;
        // At the top of the loop k < 64 is the index of the block's next coefficient, as in
        // the library's decoder, and the reader stands at its code. An entry is taken whole
        // when the index after its codes is still under 64: the library then reads all of
        // them in this block, as the entry holds only codes that move the index on (the
        // last may end the band). Otherwise the next code alone, as the library reads it.
        // A fill leaves at least 56 bits and an entry reads at most 27: two entries a fill.
        for (;;) {
            reader->fillUp();
            EntryStep step = takeEntry(reader, skip, &k);
            if (step == EntryStep::Next)
                step = takeEntry(reader, skip, &k);
            if (step == EntryStep::End)
                break;
            if (step == EntryStep::Slow) {
                reader->fill();
                if (!stepAc(reader, tables.ac[c], &k, &good))
                    break;
            }
        }
    }
    *shared = local;
    return good;
}

// One piece of the scan and what its decoder found. Each decoder writes its piece's
// state at every MCU: a cache line of its own for each piece, so that two threads do not
// pass one line between them.
struct alignas(64) Piece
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
    if (!skipMcu(&piece->reader, tables, piece->dc.data()))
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

// The tables to decode the scan by; with `skip`, the skip tables of the sync pass too.
std::optional<Tables> decodeTables(const JpegEntropyLayout& layout, bool skip)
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
    for (int c = 0; skip && c < layout.components; ++c) {
        int other = 0;
        while (other < c && !sameTables(c, other))
            ++other;
        if (other < c) {
            tables.skipOf[std::size_t(c)] = tables.skipOf[std::size_t(other)];
            continue;
        }
        tables.skipOf[std::size_t(c)] = std::uint8_t(tables.skip.size());
        buildSkipTable(
            tables.dc[std::size_t(c)], tables.ac[std::size_t(c)], &tables.skip.emplace_back());
    }
    return tables;
}

// Where the scan's data ends: its first marker, or the file's end.
std::int64_t scanEndOf(const QByteArray& file, std::int64_t start)
{
    const qsizetype at
        = nextJpegMarker(reinterpret_cast<const uchar*>(file.constData()), start, file.size());
    return at < 0 ? file.size() : at;
}

} // namespace

std::optional<JpegScanSync> syncJpegScan(const QByteArray& file, const JpegEntropyLayout& layout,
    int pieceCount, const std::vector<std::int64_t>& wanted)
{
    const std::optional<Tables> tables = decodeTables(layout, true);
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
        std::atomic<bool> failed { false };
        runPoolBands(pieceCount, [&](int k) {
            try {
                decodePiece(&pieces[std::size_t(k)], data, scanEnd, *tables, reserve * stride);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
        });
        if (failed)
            return std::nullopt;
        for (std::size_t k = 1; k < pieces.size(); ++k)
            pieces[k].dataBase = pieces[k - 1].dataBase + pieces[k - 1].dataBytes;
        runPoolBands(pieceCount - 1, [&](int k) {
            try {
                pieces[std::size_t(k)].metAny = meetNext(&pieces, std::size_t(k), *tables);
            } catch (const std::bad_alloc&) {
                failed = true;
            }
        });
        pieces.back().metAny = true; // the last piece reads to the end of the data
        const std::optional<std::vector<Link>> chain
            = failed ? std::nullopt : chainOf(pieces, *tables);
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

void JpegBitWriter::write(std::uint64_t bits, int count)
{
    if (count <= 0)
        return;
    // The bits not yet written are the low m_bits of m_buffer, fewer than 8 between calls.
    m_buffer = m_buffer << count | (bits & ((std::uint64_t(1) << count) - 1));
    m_bits += count;
    if (m_used + 16 > int(m_block.size()))
        appendBlock();
    const int bytes = m_bits >> 3;
    if (bytes == 0)
        return;
    // The whole bytes at the top of a word, the rest zero: all at once when none is 0xFF,
    // as nearly always.
    const std::uint64_t word = m_buffer << (64 - m_bits) & ~(~std::uint64_t(0) >> (8 * bytes));
    const std::uint64_t inverse = ~word;
    if (((inverse - 0x0101010101010101u) & ~inverse & 0x8080808080808080u) == 0) {
        const std::uint64_t bigEndian = qToBigEndian(word);
        std::memcpy(m_block.data() + m_used, &bigEndian, 8);
        m_used += bytes;
        m_bits -= 8 * bytes;
        return;
    }
    while (m_bits >= 8) {
        m_bits -= 8;
        const auto byte = char(m_buffer >> m_bits);
        m_block[std::size_t(m_used++)] = byte;
        if (byte == char(0xFF))
            m_block[std::size_t(m_used++)] = 0x00;
    }
}

const uchar* JpegBitWriter::writeStuffed(const uchar* stuffed, std::int64_t count)
{
    const auto noFF = [](std::uint64_t word) {
        const std::uint64_t inverse = ~word; // a zero byte where word has 0xFF
        return ((inverse - 0x0101010101010101u) & ~inverse & 0x8080808080808080u) == 0;
    };
    // Whole bytes in, whole bytes out: the m_bits bits waiting stay as many. Kept here, so
    // that the loop goes through no memory but the data.
    std::uint64_t buffer = m_buffer;
    const int waiting = m_bits;
    int used = m_used;
    char* const block = m_block.data();
    const auto put = [&](char byte) {
        block[used++] = byte;
        if (byte == char(0xFF))
            block[used++] = 0x00;
    };
    while (count > 0) {
        if (used + 32 > int(m_block.size())) {
            m_used = used;
            appendBlock();
            used = 0;
        }
        std::uint64_t raw;
        if (count >= 8 && (std::memcpy(&raw, stuffed, 8), noFF(raw))) {
            // Eight data bytes: the eight bytes they end, the bits waiting first.
            const std::uint64_t bits = qFromBigEndian(raw);
            const std::uint64_t out = waiting ? buffer << (64 - waiting) | bits >> waiting : bits;
            if (noFF(out)) {
                const std::uint64_t bigEndian = qToBigEndian(out);
                std::memcpy(block + used, &bigEndian, 8);
                used += 8;
            } else {
                for (int shift = 56; shift >= 0; shift -= 8)
                    put(char(out >> shift));
            }
            buffer = bits;
            stuffed += 8;
            count -= 8;
            continue;
        }
        // A 0xFF among the next 8 bytes, or fewer left: one byte, its stuffed zero left
        // behind.
        const uchar byte = *stuffed++;
        if (byte == 0xFF)
            ++stuffed;
        buffer = buffer << 8 | byte;
        put(char(buffer >> waiting));
        --count;
    }
    m_buffer = buffer;
    m_used = used;
    return stuffed;
}

void JpegBitWriter::appendBlock()
{
    m_out->append(m_block.data(), m_used);
    m_used = 0;
}

void JpegBitWriter::flush()
{
    if (m_bits > 0)
        write((1u << (8 - m_bits)) - 1, 8 - m_bits);
    appendBlock();
}

std::int64_t jpegDataByteOffset(
    const QByteArray& file, const JpegScanSync& sync, std::int64_t dataByte, JpegDataCursor* cursor)
{
    const auto anchor
        = std::upper_bound(sync.anchorDataBytes.begin(), sync.anchorDataBytes.end(), dataByte) - 1;
    const auto* data = reinterpret_cast<const uchar*>(file.constData());
    std::int64_t at = sync.anchorOffsets[std::size_t(anchor - sync.anchorDataBytes.begin())];
    std::int64_t left = dataByte - *anchor;
    if (cursor && cursor->dataByte >= *anchor && cursor->dataByte <= dataByte) {
        at = cursor->offset;
        left = dataByte - cursor->dataByte;
    }
    for (;;) {
        const void* hit = std::memchr(data + at, 0xFF, std::size_t(sync.scanEnd - at));
        // Up to the 0xFF and with it, every byte is data; the zero after it is not.
        const std::int64_t run
            = hit ? static_cast<const uchar*>(hit) - data - at + 1 : sync.scanEnd - at;
        if (left < run || !hit) {
            if (cursor)
                *cursor = { dataByte, at + left };
            return at + left;
        }
        left -= run;
        at += run + 1;
    }
}

void copyJpegDataBits(const QByteArray& file, const JpegScanSync& sync, std::int64_t from,
    std::int64_t to, JpegBitWriter* writer, JpegDataCursor* cursor)
{
    if (to <= from)
        return;
    const auto* data = reinterpret_cast<const uchar*>(file.constData());
    // The bits before the first whole byte, the whole bytes as the file has them, then the
    // bits of the last byte.
    const std::int64_t first = (from + 7) / 8, last = to / 8;
    if (first > last) {
        const uchar byte = data[jpegDataByteOffset(file, sync, from / 8, cursor)];
        writer->write(byte >> (8 - to % 8), int(to - from));
        return;
    }
    if (from % 8) {
        const uchar byte = data[jpegDataByteOffset(file, sync, from / 8, cursor)];
        writer->write(byte, int(8 - from % 8));
    }
    const uchar* next
        = writer->writeStuffed(data + jpegDataByteOffset(file, sync, first, cursor), last - first);
    if (cursor)
        *cursor = { last, next - data };
    if (to % 8)
        writer->write(*next >> (8 - to % 8), int(to % 8));
}

bool jpegMcuDcCodes(const QByteArray& file, const JpegEntropyLayout& layout,
    const JpegScanSync& sync, const JpegMcuStart& start, std::vector<JpegDcCode>* codes,
    JpegDataCursor* cursor)
{
    const std::optional<Tables> tables = decodeTables(layout, false);
    if (!tables)
        return false;
    BitReader reader(reinterpret_cast<const uchar*>(file.constData()),
        jpegDataByteOffset(file, sync, start.bit / 8, cursor), sync.scanEnd);
    reader.fill();
    reader.skip(int(start.bit % 8));
    const std::int64_t origin = start.bit - reader.position();
    std::array<std::int16_t, JpegEntropyLayout::kMaxComponents> dc {};
    codes->clear();
    if (!decodeMcu(&reader, *tables, dc.data(), codes) || reader.overran())
        return false;
    for (JpegDcCode& code : *codes) {
        code.begin += origin;
        code.end += origin;
    }
    return true;
}

} // namespace Imaging
