// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <cstdint>

// Deflate's fixed Huffman codes (RFC 1951, 3.2.6) as tables a coder can or into its bit
// buffer. Huffman codes are defined most significant bit first, while deflate packs bits
// from the lowest place of each byte up: every code here is stored reversed, ready to be
// placed above the pending bits, with its extra bits (kept lowest first) after it.
namespace FixedCodes {

struct Code
{
    std::uint32_t bits; // the symbol's code, then its extra bits, the first bit lowest
    std::uint32_t count;
};

constexpr std::uint32_t reversed(std::uint32_t code, std::uint32_t count)
{
    std::uint32_t out = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        out |= ((code >> i) & 1u) << (count - 1 - i);
    return out;
}

// The literal/length code: 0 .. 143 in 8 bits from 0x30, 144 .. 255 in 9 bits from
// 0x190, 256 .. 279 in 7 bits from 0, 280 .. 287 in 8 bits from 0xC0.
constexpr std::uint32_t symbolLength(int symbol)
{
    return symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
}

constexpr std::uint32_t symbolCode(int symbol)
{
    const std::uint32_t code = symbol < 144 ? 0x30 + symbol
        : symbol < 256                      ? 0x190 + (symbol - 144)
        : symbol < 280                      ? std::uint32_t(symbol - 256)
                                            : 0xC0 + (symbol - 280);
    return reversed(code, symbolLength(symbol));
}

constexpr std::array<Code, 256> makeLiterals()
{
    std::array<Code, 256> codes {};
    for (int byte = 0; byte < 256; ++byte)
        codes[std::size_t(byte)] = { symbolCode(byte), symbolLength(byte) };
    return codes;
}

inline constexpr std::array<Code, 256> kLiterals = makeLiterals();

// Lengths 3 .. 258: symbols 257 .. 285, with the base lengths and extra bits of RFC 1951.
constexpr std::array<Code, 259> makeLengths()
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
            const std::uint32_t n = symbolLength(symbol);
            codes[std::size_t(length)]
                = { symbolCode(symbol) | std::uint32_t(length - base[i]) << n, n + extra[i] };
        }
    }
    return codes;
}

inline constexpr std::array<Code, 259> kLengths = makeLengths();

constexpr std::array<std::uint32_t, 30> makeDistanceSymbols()
{
    std::array<std::uint32_t, 30> codes {};
    for (std::uint32_t code = 0; code < 30; ++code)
        codes[code] = reversed(code, 5);
    return codes;
}

inline constexpr std::array<std::uint32_t, 30> kDistanceSymbols = makeDistanceSymbols();

// Distances 1 .. 32768: codes 0 .. 3 for 1 .. 4, then two codes for each power of two,
// with one extra bit more every two codes; all codes 5 bits.
inline Code distance(std::uint32_t distance)
{
    const std::uint32_t d = distance - 1;
    if (d < 4)
        return { kDistanceSymbols[d], 5 };
    const std::uint32_t top = 31u - std::uint32_t(__builtin_clz(d));
    const std::uint32_t extra = top - 1;
    const std::uint32_t code = 2 * top + ((d >> extra) & 1u);
    return { kDistanceSymbols[code] | (d & ((1u << extra) - 1)) << 5, 5 + extra };
}

// A copy of `units` 4-byte units from 4 back, for up to 64 of them (256 bytes, one
// symbol), with its distance code; none for 0, which adds no bits.
constexpr std::array<Code, 65> makeUnitCopies()
{
    std::array<Code, 65> copies {};
    for (std::size_t units = 1; units < copies.size(); ++units) {
        const Code length = kLengths[4 * units];
        copies[units] = { length.bits | kDistanceSymbols[3] << length.count, length.count + 5 };
    }
    return copies;
}

inline constexpr std::array<Code, 65> kUnitCopies = makeUnitCopies();

} // namespace FixedCodes
