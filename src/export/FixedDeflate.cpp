// SPDX-License-Identifier: MIT
#include "export/FixedDeflate.h"

#include <array>
#include <bit>
#include <cassert>
#include <cstring>

// Huffman codes are defined most significant bit first, while deflate packs bits from the
// lowest place of each byte up: every code is stored here reversed, ready to be or-ed in
// above the pending bits, with its extra bits (kept lowest first) placed after it.

namespace {

constexpr std::uint32_t reversed(std::uint32_t code, std::uint32_t count)
{
    std::uint32_t out = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        out |= ((code >> i) & 1u) << (count - 1 - i);
    return out;
}

// The fixed literal/length code: 0 .. 143 in 8 bits from 0x30, 144 .. 255 in 9 bits from
// 0x190, 256 .. 279 in 7 bits from 0, 280 .. 287 in 8 bits from 0xC0.
constexpr std::uint32_t fixedLength(int symbol)
{
    return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
}

constexpr std::uint32_t fixedCode(int symbol)
{
    const std::uint32_t code = symbol < 144 ? 0x30 + symbol
        : symbol < 256                      ? 0x190 + (symbol - 144)
        : symbol < 280                      ? std::uint32_t(symbol - 256)
                                            : 0xC0 + (symbol - 280);
    return reversed(code, fixedLength(symbol));
}

struct Code
{
    std::uint32_t bits; // the symbol's code, then its extra bits, the first bit lowest
    std::uint32_t count;
};

// Lengths 3 .. 258: symbols 257 .. 285, with the base lengths and extra bits of RFC 1951.
constexpr std::array<Code, 259> makeLengthCodes()
{
    constexpr int base[29] = { 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51,
        59, 67, 83, 99, 115, 131, 163, 195, 227, 258 };
    constexpr int extra[29]
        = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0 };
    std::array<Code, 259> codes {};
    for (int i = 0; i < 29; ++i) {
        const int end = i + 1 < 29 ? base[i + 1] : 259;
        for (int length = base[i]; length < end && length <= 258; ++length) {
            const int symbol = 257 + i;
            const std::uint32_t n = fixedLength(symbol);
            codes[std::size_t(length)]
                = { fixedCode(symbol) | std::uint32_t(length - base[i]) << n, n + extra[i] };
        }
    }
    return codes;
}

constexpr std::array<Code, 259> kLengthCodes = makeLengthCodes();

constexpr std::array<std::uint32_t, 30> makeDistanceSymbols()
{
    std::array<std::uint32_t, 30> codes {};
    for (std::uint32_t code = 0; code < 30; ++code)
        codes[code] = reversed(code, 5);
    return codes;
}

constexpr std::array<std::uint32_t, 30> kDistanceSymbols = makeDistanceSymbols();

// Distances 1 .. 32768: codes 0 .. 3 for 1 .. 4, then two codes for each power of two,
// with one extra bit more every two codes; all codes 5 bits.
inline Code distanceCode(std::uint32_t distance)
{
    const std::uint32_t d = distance - 1;
    if (d < 4)
        return { kDistanceSymbols[d], 5 };
    const std::uint32_t top = 31u - std::uint32_t(__builtin_clz(d));
    const std::uint32_t extra = top - 1;
    const std::uint32_t code = 2 * top + ((d >> extra) & 1u);
    return { kDistanceSymbols[code] | (d & ((1u << extra) - 1)) << 5, 5 + extra };
}

// What follows a run's first unit: `then` units copied from 4 back, for up to 64 of them
// (256 bytes, one symbol), with its distance code; none for 0.
constexpr std::array<Code, 65> makeRunRests()
{
    std::array<Code, 65> rests {};
    for (std::size_t then = 1; then < rests.size(); ++then) {
        const Code length = kLengthCodes[4 * then];
        rests[then] = { length.bits | kDistanceSymbols[3] << length.count, length.count + 5 };
    }
    return rests;
}

constexpr std::array<Code, 65> kRunRests = makeRunRests();

constexpr std::array<Code, 256> makeLiteralCodes()
{
    std::array<Code, 256> codes {};
    for (int byte = 0; byte < 256; ++byte)
        codes[std::size_t(byte)] = { fixedCode(byte), fixedLength(byte) };
    return codes;
}

constexpr std::array<Code, 256> kLiterals = makeLiteralCodes();

} // namespace
// The bit buffer as locals while operations are coded: the bytes go out through an
// unsigned char pointer, which the compiler must assume may point at the coder's own
// members, which would otherwise be stored and reloaded around every byte.
struct FixedDeflate::Cursor
{
    std::uint64_t bits; // count (< 8) pending bits, the first in the lowest place
    std::uint32_t count;
    unsigned char* at;

    // Up to 56 bits. The whole 64-bit buffer is stored each time and only its whole
    // bytes kept, so that no branch depends on where the bytes end: one that went either
    // way at random, symbol after symbol, would cost more than the coding.
    void put(std::uint64_t more, std::uint32_t moreCount)
    {
        bits |= more << count;
        count += moreCount;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(at, &bits, 8);
        } else {
            for (int i = 0; i < 8; ++i)
                at[i] = (unsigned char)(bits >> (8 * i));
        }
        at += count >> 3;
        bits >>= count & ~7u; // at most 56: fewer than 8 bits were left before
        count &= 7;
    }
};

FixedDeflate::FixedDeflate(DeflateSink* sink)
    : m_sink(sink)
{
    m_operations[0] = { 0, -1, 0 };
    // CMF 0x78: deflate with a 32 KiB window; FLG 0x01: the fastest level's mark, no
    // dictionary, and the check bits that make 0x7801 a multiple of 31.
    m_out[0] = 0x78;
    m_out[1] = 0x01;
    m_used = 2;
    m_bits = 1 | 1u << 1; // the final block, with the fixed codes
    m_bitCount = 3;
}

void FixedDeflate::codeAllButLast()
{
    code(m_operations.data() + 1, m_count - 2);
    m_operations[1] = m_operations[m_count - 1];
    m_count = 2;
}

// A symbol with its extra bits and its distance is at most 31 bits, an operation's
// whole code when it goes in one put at most 49, and a piece is handed over once full,
// checked after each operation and after each piece of a long copy: no more than two
// symbols go past the end, which the 16 bytes of room beyond it hold.
void FixedDeflate::code(const Operation* operations, std::size_t count)
{
    Cursor c { m_bits, m_bitCount, m_out.data() + m_used };
    unsigned char* const full = m_out.data() + kPiece;
    const auto handOver = [&] {
        m_used = std::size_t(c.at - m_out.data());
        flushOut();
        c.at = m_out.data();
    };
    // Any length from any distance: whole pieces of 258 while more than 260 are left, then
    // one that leaves 3 .. 258, then the rest.
    const auto putCopy = [&](const Code& distance, long long left) {
        if (left > 258) {
            const Code& longest = kLengthCodes[258];
            const std::uint64_t piece
                = longest.bits | std::uint64_t(distance.bits) << longest.count;
            const std::uint32_t pieceCount = longest.count + distance.count;
            while (left > 258 + 2) {
                c.put(piece, pieceCount);
                left -= 258;
                if (c.at >= full)
                    handOver();
            }
            if (left > 258) {
                const Code& first = kLengthCodes[std::size_t(left - 3)];
                c.put(first.bits | std::uint64_t(distance.bits) << first.count,
                    first.count + distance.count);
                left = 3;
            }
        }
        const Code& last = kLengthCodes[std::size_t(left)];
        c.put(last.bits | std::uint64_t(distance.bits) << last.count, last.count + distance.count);
    };
    for (std::size_t i = 0; i < count; ++i) {
        const Operation op = operations[i];
        if (op.distance == 0) {
            const Code& literal = kLiterals[std::size_t(op.length)];
            c.put(literal.bits, literal.count);
            m_coded += 1;
        } else {
            assert(op.distance <= 32768 && op.distance <= m_coded && op.length >= 3);
            m_coded += op.length + 4 * op.then;
            const Code distance = distanceCode(op.distance);
            if (op.length <= 258 && op.then < std::int64_t(kRunRests.size())) {
                // The common run: its copy and its rest in one put, a rest of none
                // adding no bits, so that no branch asks how long the run was.
                const Code& length = kLengthCodes[std::size_t(op.length)];
                const Code& rest = kRunRests[std::size_t(op.then)];
                const std::uint32_t first = length.count + distance.count;
                c.put(length.bits | std::uint64_t(distance.bits) << length.count
                        | std::uint64_t(rest.bits) << first,
                    first + rest.count);
            } else {
                putCopy(distance, op.length);
                if (op.then > 0)
                    putCopy(distanceCode(4), 4 * op.then);
            }
        }
        if (c.at >= full)
            handOver();
    }
    m_used = std::size_t(c.at - m_out.data());
    m_bits = c.bits;
    m_bitCount = c.count;
}

void FixedDeflate::flushOut()
{
    m_sink->take(m_out.data(), m_used);
    m_used = 0;
}

void FixedDeflate::finish(std::uint32_t adler)
{
    code(m_operations.data() + 1, m_count - 1);
    m_count = 1;
    Cursor c { m_bits, m_bitCount, m_out.data() + m_used };
    c.put(0, 7); // the end of the block, symbol 256: seven 0 bits
    // Up to the byte boundary, then the checksum, most significant byte first.
    if (c.count > 0)
        *c.at++ = (unsigned char)c.bits;
    for (int shift = 24; shift >= 0; shift -= 8)
        *c.at++ = (unsigned char)(adler >> shift);
    m_used = std::size_t(c.at - m_out.data());
    m_bits = 0;
    m_bitCount = 0;
    flushOut();
}
