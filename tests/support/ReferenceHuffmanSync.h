// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/codecs/JpegHuffmanSync.h"

#include <QString>

// The sync pass in its plain form, one Huffman code a look-up and its pieces one after the
// other on the calling thread: what syncJpegScan gives, on any input, valid or damaged,
// with the same results (the same states, or nothing in the same cases). The engine's pass
// is checked against it.
std::optional<Imaging::JpegScanSync> referenceSyncJpegScan(const QByteArray& file,
    const Imaging::JpegEntropyLayout& layout, int pieces, const std::vector<std::int64_t>& wanted);

// What a sync pass gave, as text, so that two passes' results compare as strings and a
// difference shows where: "none", or the scan's extent, the bits decoded, the pieces'
// anchors and each state asked for (its bit and predictions).
QString describeJpegScanSync(const std::optional<Imaging::JpegScanSync>& sync);
