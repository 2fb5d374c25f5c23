// SPDX-License-Identifier: MIT
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Where FixedDeflate's finished bytes go, a piece at a time (about kPiece bytes each, the
// last one shorter).
class DeflateSink
{
public:
    virtual ~DeflateSink() = default;
    virtual void take(const unsigned char* bytes, std::size_t size) = 0;
};

// A zlib stream (RFC 1950) of one deflate block with the fixed Huffman codes (RFC 1951,
// 3.2.6), written from literals and copies the caller chooses: it never searches for
// matches, so its cost is the caller's count of operations, not of bytes. The caller
// knows the bytes it describes and gives their Adler-32 at the end.
//
// Operations are gathered, up to kOperations, and coded together in one loop. A copy of
// the same distance as the one before is merged with it (a copy from `distance` back is
// the same byte by byte however it is cut), and a copy is coded in pieces of at most 258
// bytes, the last never under 3. Output goes to the sink each time kPiece bytes are
// ready, and the rest at finish(); nothing else is buffered.
//
// Edges: a stream with no bytes at all is valid (header, empty block, checksum 1). The
// caller keeps the preconditions, checked only in debug builds: a distance of 1 .. 32768
// reaching no further back than the bytes so far, a copy of at least 3 bytes.
class FixedDeflate
{
public:
    static constexpr std::size_t kPiece = std::size_t(1) << 16;
    static constexpr std::size_t kOperations = 4096;

    // Writes the zlib header and the block's header.
    explicit FixedDeflate(DeflateSink* sink);

    void literal(unsigned char byte) { add(0, byte, 0); }
    // `length` bytes, each the one `distance` before it, then `units` 4-byte units each
    // the one before it (copy(4, 4 * units)): a run of pixels whose first is a copy costs
    // one operation of at most two symbols put together.
    void copy(std::uint32_t distance, long long length, long long units = 0)
    {
        Operation& last = m_operations[m_count - 1];
        if (last.distance == distance && last.then == 0) {
            last.length += length;
            last.then = units;
        } else {
            add(distance, length, units);
        }
    }
    // Ends the block, then the stream with `adler`, and hands over the rest.
    void finish(std::uint32_t adler);

private:
    struct Operation
    {
        std::uint32_t distance; // 0 for a literal, whose byte is `length`
        long long length;
        long long then; // 4-byte units copied from 4 back after it
    };
    struct Cursor;

    void add(std::uint32_t distance, long long length, long long then)
    {
        if (m_count == kOperations)
            codeAllButLast();
        m_operations[m_count++] = { distance, length, then };
    }
    void codeAllButLast();
    void code(const Operation* operations, std::size_t count);
    void flushOut();

    DeflateSink* m_sink;
    // The first entry is a stand-in (distance 0, nothing to code) so that copy() always
    // has one before it to look at.
    std::vector<Operation> m_operations = std::vector<Operation>(kOperations);
    std::size_t m_count = 1;
    std::vector<unsigned char> m_out = std::vector<unsigned char>(kPiece + 16);
    std::size_t m_used = 0;
    std::uint64_t m_bits = 0; // m_bitCount (< 8) pending bits, the first in the lowest place
    std::uint32_t m_bitCount = 0;
    long long m_coded = 0; // bytes described by the operations coded
};
