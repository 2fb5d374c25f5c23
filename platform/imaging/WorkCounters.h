// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

namespace Imaging {

// How much work the decoding has done since the last reset, so that tests can bound it by
// counting rather than timing. A repaint decodes its two files on two threads at once, so
// the counts are kept in atomics and read back as one snapshot.
struct WorkCounters
{
    std::int64_t bytesRead = 0; // file bytes read by the file snapshot
    std::int64_t pixelsAllocated = 0; // pixels of every image buffer a decoder allocated
    // The most working memory (bytes) one decoder library held at once, besides the pixels.
    std::int64_t decoderBytesPeak = 0;
    // File bytes a decoder library was handed, so that a test can see it stopped early.
    std::int64_t decoderBytesRead = 0;
    // Pixels a DIB's run-length commands stepped through, so that a test can see that a
    // run past the right edge costs no more than the pixels it leaves inside.
    std::int64_t runLengthSteps = 0;
    // Bands of restart-marked JPEG scans decoded side by side. Each band's decompressor
    // reads a header of its own, written from the tables the file's decompressor parsed;
    // those count here and in the two below, not in headersParsed.
    std::int64_t jpegBands = 0;
    // Bytes of JPEG table segments (DQT, DHT, DAC) handed to a decompressor to parse: the
    // file's for each decompressor made on it, a band header's for each band.
    std::int64_t jpegTableBytes = 0;
    // Bytes the band decode copied for its bands: each band's header (its entropy-coded
    // data is read where it lies in the file).
    std::int64_t jpegBandBytes = 0;
    // Decodes of a JPEG's scan data begun: a sequential decode, or one band decode of all
    // its bands, so that a test can see that no scan is decoded twice.
    std::int64_t jpegScanDecodes = 0;
    // Bands of markerless baseline JPEG scans decoded side by side, found by the sync pass;
    // the bits its pieces decoded (their overlaps included), and the bits of those scans.
    std::int64_t jpegSyncBands = 0;
    std::int64_t jpegSpeculativeBits = 0;
    std::int64_t jpegScanBits = 0;
    // Times a format's header was parsed (a JPEG decompressor made counts as one), so that
    // a test can see that recognition's parse is the only one.
    std::int64_t headersParsed = 0;
    // Bands of target rows a shrink started while the source was still being decoded.
    std::int64_t shrinkBandsAhead = 0;
};

// What has been counted since the last reset. Exact once the counting threads are done.
WorkCounters workCounters();
void resetWorkCounters();

void countBytesRead(std::int64_t bytes);
void countPixelsAllocated(std::int64_t pixels);
void countDecoderBytesRead(std::int64_t bytes);
void countRunLengthSteps(std::int64_t steps);
void countJpegBands(std::int64_t bands);
void countJpegTableBytes(std::int64_t bytes);
void countJpegBandBytes(std::int64_t bytes);
void countJpegScanDecode();
void countJpegSyncBands(std::int64_t bands);
void countJpegSyncBits(std::int64_t speculative, std::int64_t scan);
void countHeaderParsed();
void countShrinkBandsAhead(std::int64_t bands);
// Raises the peak to `bytes` if that is higher.
void countDecoderBytesPeak(std::int64_t bytes);

} // namespace Imaging
