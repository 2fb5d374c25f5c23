// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/codecs/JpegBands.h"
#include "imaging/codecs/JpegHuffmanSync.h"

#include <QByteArray>
#include <QImage>
#include <optional>
#include <vector>

struct jpeg_decompress_struct;

namespace Imaging {

// A baseline scan with no restart markers, as the band decode without markers needs it.
struct JpegSyncScan
{
    JpegScanLayout layout; // restartInterval 0
    JpegEntropyLayout entropy;
    std::vector<int> dcTableNumbers; // the DC table each of the scan's components names
};

// Whether a markerless baseline scan may be decoded in bands found by the sync pass
// (JpegHuffmanSync.h). On unless switched off here or by IMAGE_REGION_JPEG_SYNC=0 in the
// environment at start-up; off, every such scan is decoded sequentially.
bool jpegSyncBandsEnabled();
void setJpegSyncBandsEnabled(bool enabled);

// The scan `cinfo` stands before (after jpeg_read_header and the output size is set), when
// it is one the sync bands can take: baseline, Huffman-coded, one scan of every component,
// no restart interval, not CMYK or YCCK, every table given by the file. Nothing otherwise.
std::optional<JpegSyncScan> jpegSyncScan(
    const jpeg_decompress_struct& cinfo, const QByteArray& file, int eighths);

// Decodes the scan into `image` (of the decoded size) in bands of whole MCU rows on the
// global pool, to exactly the rows of a sequential decode. The sync pass, in as many
// pieces as there are bands, finds where each band's first MCU starts and its DC
// predictions; each band is then a file of its own:
// the header, with the band's height and a DC table that can code any prediction, the
// band's first MCU with its DC differences made whole values, the rest of its bits as the
// file has them, and EOI.
// - False, with `image` partly written, when the switch is off, the image is small, the
//   pool has fewer than 4 threads (the sync pass would cost more than it saves), the
//   sync pass fails (a damaged scan) or any band meets anything the library warns
//   about: the caller then decodes the file sequentially, as it always did.
bool decodeJpegSyncBands(const QByteArray& file, const JpegSyncScan& scan, QImage* image);

// The same with bands starting at MCU rows `tops`: 0 first, then rising rows below the
// last. Any band size, one MCU row included; `pieces` pieces for the sync pass. False when
// `tops` are not such rows, and as decodeJpegSyncBands (switch and size aside).
bool decodeJpegSyncBandsAt(const QByteArray& file, const JpegSyncScan& scan,
    const std::vector<int>& tops, int pieces, QImage* image);

} // namespace Imaging
