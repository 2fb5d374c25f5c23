// SPDX-License-Identifier: MIT
#include "JpegEntropyWriter.h"

#include "JpegWriter.h"

#include <QRandomGenerator>
#include <QtGlobal>
#include <algorithm>
#include <bit>
#include <cstdint>

namespace {

// Bits from the most significant down, with a zero byte stuffed after each 0xFF; the last
// byte is padded with ones, as the standard asks.
class BitWriter
{
public:
    explicit BitWriter(qsizetype reserve) { m_bytes.reserve(reserve); }
    void put(std::uint32_t bits, int count)
    {
        for (int i = count - 1; i >= 0; --i) {
            m_byte = m_byte << 1 | ((bits >> i) & 1);
            if (++m_count == 8)
                flushByte();
        }
    }
    QByteArray finish()
    {
        padToByte();
        return std::move(m_bytes);
    }
    // Ends the interval on a byte, as a restart marker needs, and writes RSTn.
    void restart(int n)
    {
        padToByte();
        m_bytes.append(char(0xFF)).append(char(0xD0 + n % 8));
    }

private:
    void padToByte()
    {
        while (m_count != 0)
            put(1, 1);
    }
    void flushByte()
    {
        m_bytes.append(char(m_byte));
        if (m_byte == 0xFF)
            m_bytes.append(char(0));
        m_byte = 0;
        m_count = 0;
    }
    QByteArray m_bytes;
    std::uint32_t m_byte = 0;
    int m_count = 0;
};

QByteArray word(int value)
{
    return QByteArray(1, char(value >> 8)) + char(value & 0xFF);
}

QByteArray quantisation()
{
    return jpegMarker(0xDB, QByteArray(1, 0) + QByteArray(64, 1));
}

QByteArray frame(int marker, QSize size, int components)
{
    QByteArray payload = QByteArray(1, 8) + word(size.height()) + word(size.width());
    payload += char(components);
    for (int c = 0; c < components; ++c)
        payload.append(char(c + 1)).append(char(0x11)).append(char(0));
    return jpegMarker(marker, payload);
}

// A Huffman table of `symbols`, the first `lengths[0]` of them 1 bit long, the next
// `lengths[1]` 2 bits, and so on: codes in the canonical order.
QByteArray huffman(int tableClass, int id, QList<int> lengths, const QByteArray& symbols)
{
    lengths.resize(16);
    QByteArray payload(1, char(tableClass << 4 | id));
    for (int n : lengths)
        payload += char(n);
    return jpegMarker(0xC4, payload + symbols);
}

QByteArray scanHeader(int components, int acTable, int ss, int se, int ah, int al)
{
    QByteArray payload(1, char(components));
    for (int c = 0; c < components; ++c)
        payload.append(char(c + 1)).append(char(acTable));
    payload.append(char(ss)).append(char(se)).append(char(ah << 4 | al));
    return jpegMarker(0xDA, payload);
}

qint64 blocksOf(QSize size)
{
    return qint64((size.width() + 7) / 8) * ((size.height() + 7) / 8);
}

// DC table 0: the difference category 0 as the 1-bit code 0. AC table 0: run 0 size 1 as
// the code 0, end of block (or a run of one, when progressive) as 10.
QByteArray firstScanTables()
{
    return huffman(0, 0, { 1 }, QByteArray(1, 0))
        + huffman(1, 0, { 1, 1 }, QByteArray("\x01\x00", 2));
}

// Every block: the DC difference 0, `count` coefficients of +1, end of block when the band
// is not full.
void putBlock(BitWriter& bits, int count, bool withDc)
{
    if (withDc)
        bits.put(0, 1);
    for (int i = 0; i < count; ++i)
        bits.put(0b01, 2);
    if (count < 63)
        bits.put(0b10, 2);
}

// A Huffman table as a list of symbols with the lengths of their codes, and what its
// DHT segment and the codes are.
struct CodeTable
{
    struct Code
    {
        int symbol, length;
        std::uint32_t bits = 0;
    };
    QList<Code> codes; // by length, in code order once complete() has run

    // Adds a symbol of each `fillers` for the code space the codes leave, all but the
    // all-ones code of 16 bits, as an encoder's table leaves it: a decoder then meets a
    // code its table lacks only where 16 bits are all ones. Then gives each its code.
    void complete(const QByteArray& fillers)
    {
        int used = 0; // in codes of 16 bits
        for (const Code& code : std::as_const(codes))
            used += 1 << (16 - code.length);
        const int left = 65535 - used;
        qsizetype filler = 0;
        for (int length = 1; length <= 16; ++length)
            if (left >> (16 - length) & 1)
                codes.append({ uchar(fillers.at(filler++)), length });
        std::stable_sort(codes.begin(), codes.end(),
            [](const Code& a, const Code& b) { return a.length < b.length; });
        std::uint32_t next = 0;
        int length = 0;
        for (Code& code : codes) {
            next <<= code.length - length;
            length = code.length;
            code.bits = next++;
        }
    }
    QByteArray segment(int tableClass) const
    {
        QList<int> lengths(16, 0);
        QByteArray symbols;
        for (const Code& code : codes) {
            ++lengths[code.length - 1];
            symbols.append(char(code.symbol));
        }
        return huffman(tableClass, 0, lengths, symbols);
    }
    const Code& of(int symbol) const
    {
        return *std::find_if(codes.begin(), codes.end(),
            [symbol](const Code& code) { return code.symbol == symbol; });
    }
};

// Extra bits of `size` that give a value pulling `prediction` back towards 0.
std::uint32_t towardsZero(int prediction, int size, QRandomGenerator& random)
{
    if (size == 0)
        return 0;
    const std::uint32_t low = random.bounded(1u << (size - 1));
    // A leading 1 codes a positive value, a leading 0 a negative one.
    return prediction > 0 ? low : (1u << (size - 1)) | low;
}

} // namespace

QByteArray writeDenseCmykJpeg(QSize size, int acCoefficients)
{
    Q_ASSERT(acCoefficients >= 0 && acCoefficients <= 63);
    const qint64 blocks = blocksOf(size) * 4;
    QByteArray adobe("Adobe");
    adobe += word(100) + word(0) + word(0) + char(0); // no transform: CMYK as stored
    QByteArray file = QByteArray("\xFF\xD8", 2) + jpegMarker(0xEE, adobe) + quantisation()
        + frame(0xC0, size, 4) + firstScanTables() + scanHeader(4, 0, 0, 63, 0, 0);
    BitWriter bits(blocks * (3 + 2 * acCoefficients) / 8 + 16);
    for (qint64 b = 0; b < blocks; ++b)
        putBlock(bits, acCoefficients, true);
    return file + bits.finish() + QByteArray("\xFF\xD9", 2);
}

QByteArray writeDenseRestartJpeg(QSize size, int acCoefficients, int restartInterval)
{
    Q_ASSERT(acCoefficients >= 0 && acCoefficients <= 63 && restartInterval >= 1);
    const qint64 blocks = blocksOf(size);
    QByteArray file = QByteArray("\xFF\xD8", 2) + quantisation() + frame(0xC0, size, 1)
        + firstScanTables() + jpegMarker(0xDD, word(restartInterval))
        + scanHeader(1, 0, 0, 63, 0, 0);
    const qint64 bitsPerBlock = 3 + 2 * acCoefficients;
    BitWriter bits(blocks * bitsPerBlock / 8 + blocks / restartInterval * 3 + 16);
    for (qint64 b = 0; b < blocks; ++b) {
        if (b > 0 && b % restartInterval == 0)
            bits.restart(int(b / restartInterval - 1));
        putBlock(bits, acCoefficients, true);
    }
    return file + bits.finish() + QByteArray("\xFF\xD9", 2);
}

QByteArray writeRefiningJpeg(QSize size, int acCoefficients, int acRefinements, int dcRefinements)
{
    Q_ASSERT(acCoefficients >= 1 && acCoefficients <= 63);
    Q_ASSERT(acRefinements <= 13 && dcRefinements <= 13);
    const qint64 blocks = blocksOf(size);
    QByteArray file
        = QByteArray("\xFF\xD8", 2) + quantisation() + frame(0xC2, size, 1) + firstScanTables();
    // AC table 1, for the refinements: a run of 2^r blocks (r from 0 to 14) as the 4-bit
    // code r, followed by r bits of how many more.
    QByteArray runs;
    for (int r = 0; r <= 14; ++r)
        runs += char(r << 4);
    file += huffman(1, 1, { 0, 0, 0, 15 }, runs);

    BitWriter dc(blocks / 8 + 16);
    for (qint64 b = 0; b < blocks; ++b)
        dc.put(0, 1);
    file += scanHeader(1, 0x00, 0, 0, 0, dcRefinements) + dc.finish();
    BitWriter ac(blocks * (2 + 2 * acCoefficients) / 8 + 16);
    for (qint64 b = 0; b < blocks; ++b)
        putBlock(ac, acCoefficients, false);
    file += scanHeader(1, 0x00, 1, 63, 0, acRefinements) + ac.finish();
    for (int bit = acRefinements; bit >= 1; --bit) {
        BitWriter refine(blocks * acCoefficients / 8 + 16);
        for (qint64 b = 0; b < blocks;) {
            const qint64 run = std::min<qint64>(blocks - b, 32767);
            const int r = std::bit_width(std::uint64_t(run)) - 1;
            refine.put(std::uint32_t(r), 4);
            refine.put(std::uint32_t(run - (qint64(1) << r)), r);
            for (qint64 i = 0; i < run * acCoefficients; ++i)
                refine.put(std::uint32_t(i & 1), 1); // corrections, half of them set
            b += run;
        }
        file += scanHeader(1, 0x01, 1, 63, bit, bit - 1) + refine.finish();
    }
    for (int bit = dcRefinements; bit >= 1; --bit) {
        BitWriter refine(blocks / 8 + 16);
        for (qint64 b = 0; b < blocks; ++b)
            refine.put(std::uint32_t(b & 1), 1);
        file += scanHeader(1, 0x00, 0, 0, bit, bit - 1) + refine.finish();
    }
    return file + QByteArray("\xFF\xD9", 2);
}

QByteArray writeLongRunJpeg(QSize size, quint32 seed)
{
    // DC: category c (0 to 15) in c + 1 bits, which leaves only the all-ones code free.
    CodeTable dc;
    for (int c = 0; c < 16; ++c)
        dc.codes.append({ c, c + 1 });
    dc.complete({});
    // AC: 0/1 and end of band in 2 bits, then 0/2, 1/1, 0/3, 2/1, ZRL, 3/1, 15/1 (a run of
    // 15 and a coefficient: 16 on), 5/2, 0/10, 15/5 in 13 bits and 3/10 in 16; the rest of
    // the code space for symbols never written. Each with how often it is drawn.
    struct Drawn
    {
        int symbol, length, weight;
    };
    const Drawn drawn[] = { { 0x01, 2, 30 }, { 0x00, 2, 12 }, { 0x02, 3, 12 }, { 0x11, 3, 10 },
        { 0x03, 4, 8 }, { 0x21, 4, 6 }, { 0xF0, 5, 6 }, { 0x31, 5, 5 }, { 0xF1, 6, 5 },
        { 0x52, 7, 3 }, { 0x0A, 9, 2 }, { 0xF5, 13, 1 }, { 0x3A, 16, 1 } };
    CodeTable ac;
    int total = 0;
    for (const Drawn& d : drawn) {
        ac.codes.append({ d.symbol, d.length });
        total += d.weight;
    }
    ac.complete(QByteArray("\x04\x05\x06\x07\x08\x09\x12\x13\x14\x15\x16\x22\x23\x24"));

    QByteArray file = QByteArray("\xFF\xD8", 2) + quantisation() + frame(0xC0, size, 1)
        + dc.segment(0) + ac.segment(1) + scanHeader(1, 0, 0, 63, 0, 0);
    QRandomGenerator random(seed);
    const qint64 blocks = blocksOf(size);
    BitWriter bits(blocks * 16);
    int prediction = 0;
    for (qint64 b = 0; b < blocks; ++b) {
        // Small differences mostly, now and then one of 11 bits.
        const int category = int(random.bounded(8) == 0 ? random.bounded(12) : random.bounded(4));
        const std::uint32_t extra = towardsZero(prediction, category, random);
        bits.put(dc.of(category).bits, category + 1);
        bits.put(extra, category);
        if (category > 0)
            prediction += extra >> (category - 1) ? int(extra) : int(extra) - (1 << category) + 1;
        for (int k = 1; k < 64;) {
            int pick = int(random.bounded(total));
            const Drawn* d = drawn;
            while (pick >= d->weight)
                pick -= (d++)->weight;
            const CodeTable::Code& code = ac.of(d->symbol);
            bits.put(code.bits, code.length);
            const int run = d->symbol >> 4, acSize = d->symbol & 15;
            if (acSize == 0 && run != 15)
                break; // end of band
            bits.put(random.bounded(1u << acSize), acSize);
            k += acSize ? run + 1 : 16;
        }
    }
    return file + bits.finish() + QByteArray("\xFF\xD9", 2);
}
