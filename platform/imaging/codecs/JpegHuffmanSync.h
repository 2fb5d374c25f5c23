// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace Imaging {

// A Huffman table as a DHT segment gives it: how many codes of each length 1 to 16
// (`counts[0]` unused), then the symbols in code order.
struct JpegHuffmanTable
{
    std::array<std::uint8_t, 17> counts {};
    std::vector<std::uint8_t> symbols;
};

// What the entropy sync pass needs to know of a baseline, Huffman-coded, single scan: the
// blocks of an MCU, in order, with the component each belongs to, and the tables.
struct JpegEntropyLayout
{
    static constexpr int kMaxComponents = 4;
    int components = 0; // in the scan, at most kMaxComponents
    std::vector<std::uint8_t> blockComponent; // of each block of an MCU, in scan order
    std::array<JpegHuffmanTable, kMaxComponents> dc; // each component's DC table
    std::array<JpegHuffmanTable, kMaxComponents> ac; // and its AC table
    std::int64_t mcus = 0; // in the scan
    std::int64_t scanStart = 0; // the file offset of the first entropy-coded byte
};

// Where the decoder of the whole scan stands as it starts an MCU: the bit it reads next,
// counted in the scan's data (stuffed zeros left out), and each component's DC prediction,
// kept as the 16 bits a coefficient holds (all a decoder keeps of it).
struct JpegMcuStart
{
    std::int64_t bit = 0;
    std::array<std::int16_t, JpegEntropyLayout::kMaxComponents> dc {};
};

// What the sync pass found: the scan's extent and the states at the MCUs asked for.
struct JpegScanSync
{
    std::int64_t scanEnd = 0; // file offset of the marker that ends the scan
    std::int64_t dataBits = 0; // bits of data in the scan, from its start to scanEnd
    std::vector<JpegMcuStart> starts; // at each of the wanted MCUs, in the order asked
    // Where each piece began, as a file offset and a count of data bytes before it, so
    // that a bit can be found in the file without walking the scan from its start.
    std::vector<std::int64_t> anchorOffsets, anchorDataBytes;
    std::int64_t speculativeBits = 0; // bits the pieces decoded, their overlaps included
};

// Cuts the scan that starts at layout.scanStart into `pieces` runs of bytes and decodes
// each on the global pool from its first byte, as if an MCU started there, keeping where
// every MCU it decoded started. Then each piece's decoder goes on into the next piece
// until both stand at the start of an MCU at the same bit: from there on the two decode
// alike, so the next piece's MCUs are the scan's, counted on from the first piece's. So
// the starts of all the scan's MCUs, and the DC predictions there, are known.
// - `wanted`: the MCUs whose starts to give back, each below layout.mcus.
// - Nothing when a piece's decoder never meets the next one's within that piece, when the
//   data holds a code its table does not have in any MCU of the scan, when the data ends
//   (at the first marker) before the last MCU is complete, when MCUs are coded after the
//   last one (more than layout.mcus), when the records of two pieces disagree on where
//   the MCU they met at starts, or when the file is too short. A damaged scan thus fails
//   here, or in the library's decode of the band after.
// - The MCUs' starts take 2 bytes a component and 2 more an MCU while the pass runs.
std::optional<JpegScanSync> syncJpegScan(const QByteArray& file, const JpegEntropyLayout& layout,
    int pieces, const std::vector<std::int64_t>& wanted);

// Writes entropy-coded bits, stuffing a zero after every 0xFF byte.
class JpegBitWriter
{
public:
    explicit JpegBitWriter(QByteArray* out)
        : m_out(out)
    {
    }
    // The low `count` bits of `bits` (count at most 56), the first one most significant.
    void write(std::uint64_t bits, int count);
    // The `count` data bytes of a scan from `stuffed` on, each 0xFF there followed by the
    // zero stuffed after it, which is not written for itself; the same as writing them
    // 8 bits at a time, eight bytes at once where they hold no 0xFF. Gives where the data
    // after them starts.
    const uchar* writeStuffed(const uchar* stuffed, std::int64_t count);
    // Fills the last byte with 1 bits, as an encoder pads the end of its data, and
    // appends all that is written. Nothing reaches `out` before.
    void flush();

private:
    void appendBlock();

    QByteArray* m_out;
    std::uint64_t m_buffer = 0;
    int m_bits = 0;
    // Whole bytes wait here, stuffed, to be appended a block at a time.
    std::array<char, 4096> m_block {};
    int m_used = 0;
};

// A data byte of a scan and its file offset, where a walk through the scan's data last
// stopped, so that a later one is found from there rather than from an anchor.
struct JpegDataCursor
{
    std::int64_t dataByte = -1; // none yet
    std::int64_t offset = 0;
};

// The file offset of the scan's data byte `dataByte` (counted from the scan's start, with
// stuffed zeros left out), found from the nearest anchor of `sync`, or from `cursor` when
// it stands between that anchor and `dataByte`; `cursor`, when given, moves there.
std::int64_t jpegDataByteOffset(const QByteArray& file, const JpegScanSync& sync,
    std::int64_t dataByte, JpegDataCursor* cursor = nullptr);

// Copies the scan's data bits [from, to) to `writer`. `cursor`, when given, is where the
// walks start if they can (as in jpegDataByteOffset), and moves to the byte after `to`'s
// last whole byte.
void copyJpegDataBits(const QByteArray& file, const JpegScanSync& sync, std::int64_t from,
    std::int64_t to, JpegBitWriter* writer, JpegDataCursor* cursor = nullptr);

// The DC code of each block of the MCU that starts at `start` (a state from
// syncJpegScan): where its code begins and its extra bits end, and the difference it
// codes. False when a code is not in its table or the data ends within the MCU. `cursor`
// as in jpegDataByteOffset, for the MCU's first byte.
struct JpegDcCode
{
    std::int64_t begin = 0, end = 0;
    int difference = 0;
};
bool jpegMcuDcCodes(const QByteArray& file, const JpegEntropyLayout& layout,
    const JpegScanSync& sync, const JpegMcuStart& start, std::vector<JpegDcCode>* codes,
    JpegDataCursor* cursor = nullptr);

} // namespace Imaging
