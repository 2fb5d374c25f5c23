// SPDX-License-Identifier: MIT
#include "export/FixedDeflate.h"

#include <cassert>

// A symbol with its extra bits and its distance is at most 31 bits, a run's whole code in
// one put at most 56, and a piece is handed over once full, checked by the caller after
// each put and here after each piece of a long copy: no put starts past the end, and the
// 16 bytes of room beyond it hold what one writes.

FixedDeflate::FixedDeflate(DeflateSink* sink, DeflatePlace place)
    : m_sink(sink)
    , m_place(place)
{
    if (place.first) {
        // CMF 0x78: deflate with a 32 KiB window; FLG 0x01: the fastest level's mark, no
        // dictionary, and the check bits that make 0x7801 a multiple of 31.
        m_out[0] = 0x78;
        m_out[1] = 0x01;
        m_used = 2;
    }
    m_bits = (place.last ? 1u : 0u) | 1u << 1; // the block's final mark, the fixed codes
    m_bitCount = 3;
}

void FixedDeflate::handOver(Cursor* cursor)
{
    m_sink->take(m_out.data(), std::size_t(cursor->at - m_out.data()));
    cursor->at = m_out.data();
}

void FixedDeflate::takeBack(const Cursor& cursor)
{
    m_used = std::size_t(cursor.at - m_out.data());
    m_bits = cursor.bits;
    m_bitCount = cursor.count;
}

// Whole pieces of 258 while more than 260 are left, then one that leaves 3 .. 258, then
// the rest.
void FixedDeflate::putCopy(Cursor* c, std::uint32_t distance, long long left)
{
    assert(distance >= 1 && distance <= 32768 && left >= 3);
    const FixedCodes::Code from = FixedCodes::distance(distance);
    const auto put = [&](long long length) {
        const FixedCodes::Code& copy = FixedCodes::kLengths[std::size_t(length)];
        c->put(copy.bits | std::uint64_t(from.bits) << copy.count, copy.count + from.count);
        if (c->at >= limit())
            handOver(c);
    };
    while (left > 258 + 2) {
        put(258);
        left -= 258;
    }
    if (left > 258) {
        put(left - 3);
        left = 3;
    }
    put(left);
}

void FixedDeflate::putLongRun(Cursor* c, std::uint32_t distance, long long length, long long units)
{
    putCopy(c, distance, length);
    if (units > 0)
        putCopy(c, 4, 4 * units);
}

void FixedDeflate::literal(unsigned char byte)
{
    Cursor c = lend();
    c.putLiteral(byte);
    if (c.at >= limit())
        handOver(&c);
    takeBack(c);
}

void FixedDeflate::copy(std::uint32_t distance, long long length, long long units)
{
    Cursor c = lend();
    putLongRun(&c, distance, length, units);
    takeBack(c);
}

FixedDeflate::Cursor FixedDeflate::endBlock()
{
    Cursor c = lend();
    c.put(0, 7); // the end of the block, symbol 256: seven 0 bits
    // A part followed by others ends with an empty stored block, which is byte-aligned:
    // its 3 header bits (not final, stored), the byte's rest, then LEN 0 and NLEN 0xFFFF.
    if (!m_place.last)
        c.put(0, 3);
    if (c.count > 0)
        *c.at++ = (unsigned char)c.bits;
    if (!m_place.last) {
        for (unsigned char byte : { 0x00, 0x00, 0xFF, 0xFF })
            *c.at++ = byte;
    }
    m_used = 0;
    m_bits = 0;
    m_bitCount = 0;
    return c;
}

void FixedDeflate::finish()
{
    const Cursor c = endBlock();
    m_sink->take(m_out.data(), std::size_t(c.at - m_out.data()));
}

void FixedDeflate::finish(std::uint32_t adler)
{
    assert(m_place.first && m_place.last);
    Cursor c = endBlock();
    // The checksum, most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8)
        *c.at++ = (unsigned char)(adler >> shift);
    m_sink->take(m_out.data(), std::size_t(c.at - m_out.data()));
}
