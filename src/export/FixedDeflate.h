// SPDX-License-Identifier: MIT
#pragma once

#include "export/FixedCodes.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

// Where FixedDeflate's finished bytes go, a piece at a time (about kPiece bytes each, the
// last one shorter).
class DeflateSink
{
public:
    virtual ~DeflateSink() = default;
    virtual void take(const unsigned char* bytes, std::size_t size) = 0;
};

// Where a part of a stream stands in it (FixedDeflate, below).
struct DeflatePlace
{
    bool first = true; // opens the stream: its header comes first
    bool last = true; // closes the stream: its block is the final one
};

// A zlib stream (RFC 1950) of one deflate block with the fixed Huffman codes (RFC 1951,
// 3.2.6), written from literals and copies the caller chooses: it never searches for
// matches, so its cost is the caller's count of operations, not of bytes. The caller
// knows the bytes it describes and gives their Adler-32 at the end.
//
// Each operation is coded as it comes. A caller with a loop of many lends the coder's bit
// state (a Cursor) to that loop, codes into it with the inline puts, hands over each time
// the cursor passes limit(), and gives the state back before anything else is coded.
// Output goes to the sink each time a piece is full, and the rest at finish(); nothing
// else is buffered.
//
// A stream may also be made in parts, each coded on its own (on threads of its own) and
// joined end to end: each part is a block of its own that ends on a byte boundary (a part
// that is not the last then adds an empty stored block, 5 bytes), the first part opens the
// stream with its header, and the last part's block is the final one; the checksum, known
// only once all parts are, is the caller's to append. A copy may reach back into earlier
// parts, whose bytes the inflater holds.
//
// Edges: a stream with no bytes at all is valid (header, empty block, checksum 1). The
// caller keeps the preconditions, which the coder cannot see: a distance of 1 .. 32768
// reaching no further back than the bytes so far, a copy of at least 3 bytes.
class FixedDeflate
{
public:
    static constexpr std::size_t kPiece = std::size_t(1) << 16;

    // The bit buffer, held in a loop's locals while it codes: the bytes go out through an
    // unsigned char pointer, which the compiler must assume may point at the coder's own
    // members, which would otherwise be stored and reloaded around every byte.
    struct Cursor
    {
        std::uint64_t bits; // count (< 8) pending bits, the first in the lowest place
        std::uint32_t count;
        unsigned char* at;

        // Up to 56 bits. The whole 64-bit buffer is stored each time and only its whole
        // bytes kept, so that no branch depends on where the bytes end: one that went
        // either way at random, symbol after symbol, would cost more than the coding.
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
        void putLiteral(unsigned char byte)
        {
            const FixedCodes::Code& code = FixedCodes::kLiterals[byte];
            put(code.bits, code.count);
        }
        // `length` (3 .. 258) bytes from `distance` back, then `units` (0 .. 64) 4-byte
        // units each the one before it: at most 56 bits, in one put.
        void putRun(std::uint32_t distance, std::uint32_t length, std::uint32_t units)
        {
            const FixedCodes::Code& copy = FixedCodes::kLengths[length];
            const FixedCodes::Code from = FixedCodes::distance(distance);
            const FixedCodes::Code& rest = FixedCodes::kUnitCopies[units];
            const std::uint32_t first = copy.count + from.count;
            put(copy.bits | std::uint64_t(from.bits) << copy.count
                    | std::uint64_t(rest.bits) << first,
                first + rest.count);
        }
    };

    // Writes the zlib header (in the first part) and the block's header.
    explicit FixedDeflate(DeflateSink* sink, DeflatePlace place = {});

    Cursor lend() { return { m_bits, m_bitCount, m_out.data() + m_used }; }
    // A cursor at or past this has a piece to hand over.
    const unsigned char* limit() const { return m_out.data() + kPiece; }
    void handOver(Cursor* cursor);
    void takeBack(const Cursor& cursor);
    // Any length from `distance`, then `units` 4-byte units from 4 back, handing over as
    // the pieces fill.
    void putLongRun(Cursor* cursor, std::uint32_t distance, long long length, long long units);

    void literal(unsigned char byte);
    // `length` bytes, each the one `distance` before it, then `units` 4-byte units each
    // the one before it (a copy of 4 * units from 4 back).
    void copy(std::uint32_t distance, long long length, long long units = 0);
    // Ends the part's block on a byte boundary and hands over the rest.
    void finish();
    // Ends the whole stream (one part, both first and last) with `adler`: finish(), then
    // the checksum.
    void finish(std::uint32_t adler);

private:
    void putCopy(Cursor* cursor, std::uint32_t distance, long long length);
    // Codes the end of the block and whatever aligns it, and empties the coder's state.
    Cursor endBlock();

    DeflateSink* m_sink;
    DeflatePlace m_place;
    // A piece and the room for what one put can write past its end.
    std::vector<unsigned char> m_out = std::vector<unsigned char>(kPiece + 16);
    std::size_t m_used = 0;
    std::uint64_t m_bits = 0; // m_bitCount (< 8) pending bits, the first in the lowest place
    std::uint32_t m_bitCount = 0;
};
