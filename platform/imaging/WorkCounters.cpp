// SPDX-License-Identifier: MIT
#include "imaging/WorkCounters.h"

#include <atomic>

namespace Imaging {

namespace {

// Only sums and a maximum: nothing orders one count against another, so relaxed
// operations suffice; a reader sees the finished counts after joining the threads.
struct Counts
{
    std::atomic<std::int64_t> bytesRead { 0 };
    std::atomic<std::int64_t> pixelsAllocated { 0 };
    // Unlike its neighbours this holds a maximum, so countDecoderBytesPeak raises it by
    // compare-and-swap and nothing is added to it.
    std::atomic<std::int64_t> decoderBytesPeak { 0 };
    std::atomic<std::int64_t> decoderBytesRead { 0 };
    std::atomic<std::int64_t> runLengthSteps { 0 };
    std::atomic<std::int64_t> jpegBands { 0 };
    std::atomic<std::int64_t> jpegTableBytes { 0 };
    std::atomic<std::int64_t> jpegBandBytes { 0 };
    std::atomic<std::int64_t> jpegScanDecodes { 0 };
    std::atomic<std::int64_t> jpegSyncBands { 0 };
    std::atomic<std::int64_t> jpegSpeculativeBits { 0 };
    std::atomic<std::int64_t> jpegScanBits { 0 };
    std::atomic<std::int64_t> headersParsed { 0 };
    std::atomic<std::int64_t> shrinkBandsAhead { 0 };
};

// The static is built on the first call, once even when several threads call together, so a count
// made during another file's static initialisation still finds a constructed object.
Counts& counts()
{
    static Counts c;
    return c;
}

} // namespace

// Loads the fields one after another with no lock, so while threads still count, the result can
// mix values from different moments.
WorkCounters workCounters()
{
    const Counts& c = counts();
    // These values fill WorkCounters by position, so they must keep the order of its members. All
    // are 64-bit integers, so a swapped pair would compile and report one count under another's
    // name.
    return { c.bytesRead.load(std::memory_order_relaxed),
        c.pixelsAllocated.load(std::memory_order_relaxed),
        c.decoderBytesPeak.load(std::memory_order_relaxed),
        c.decoderBytesRead.load(std::memory_order_relaxed),
        c.runLengthSteps.load(std::memory_order_relaxed),
        c.jpegBands.load(std::memory_order_relaxed),
        c.jpegTableBytes.load(std::memory_order_relaxed),
        c.jpegBandBytes.load(std::memory_order_relaxed),
        c.jpegScanDecodes.load(std::memory_order_relaxed),
        c.jpegSyncBands.load(std::memory_order_relaxed),
        c.jpegSpeculativeBits.load(std::memory_order_relaxed),
        c.jpegScanBits.load(std::memory_order_relaxed),
        c.headersParsed.load(std::memory_order_relaxed),
        c.shrinkBandsAhead.load(std::memory_order_relaxed) };
}

// Clears field by field: an addition made meanwhile survives or is lost depending on which side of
// that field's store it falls, so the counting threads should be done first.
void resetWorkCounters()
{
    Counts& c = counts();
    c.bytesRead.store(0, std::memory_order_relaxed);
    c.pixelsAllocated.store(0, std::memory_order_relaxed);
    c.decoderBytesPeak.store(0, std::memory_order_relaxed);
    c.decoderBytesRead.store(0, std::memory_order_relaxed);
    c.runLengthSteps.store(0, std::memory_order_relaxed);
    c.jpegBands.store(0, std::memory_order_relaxed);
    c.jpegTableBytes.store(0, std::memory_order_relaxed);
    c.jpegBandBytes.store(0, std::memory_order_relaxed);
    c.jpegScanDecodes.store(0, std::memory_order_relaxed);
    c.jpegSyncBands.store(0, std::memory_order_relaxed);
    c.jpegSpeculativeBits.store(0, std::memory_order_relaxed);
    c.jpegScanBits.store(0, std::memory_order_relaxed);
    c.headersParsed.store(0, std::memory_order_relaxed);
    c.shrinkBandsAhead.store(0, std::memory_order_relaxed);
}

void countBytesRead(std::int64_t bytes)
{
    counts().bytesRead.fetch_add(bytes, std::memory_order_relaxed);
}

void countPixelsAllocated(std::int64_t pixels)
{
    counts().pixelsAllocated.fetch_add(pixels, std::memory_order_relaxed);
}

void countDecoderBytesRead(std::int64_t bytes)
{
    counts().decoderBytesRead.fetch_add(bytes, std::memory_order_relaxed);
}

// decodeRunLengths sums its steps in a local and calls this once as it returns, so its pixel loops
// touch no atomic.
void countRunLengthSteps(std::int64_t steps)
{
    counts().runLengthSteps.fetch_add(steps, std::memory_order_relaxed);
}

void countJpegBands(std::int64_t bands)
{
    counts().jpegBands.fetch_add(bands, std::memory_order_relaxed);
}

void countJpegTableBytes(std::int64_t bytes)
{
    counts().jpegTableBytes.fetch_add(bytes, std::memory_order_relaxed);
}

void countJpegBandBytes(std::int64_t bytes)
{
    counts().jpegBandBytes.fetch_add(bytes, std::memory_order_relaxed);
}

void countJpegScanDecode()
{
    counts().jpegScanDecodes.fetch_add(1, std::memory_order_relaxed);
}

void countHeaderParsed()
{
    counts().headersParsed.fetch_add(1, std::memory_order_relaxed);
}

void countShrinkBandsAhead(std::int64_t bands)
{
    counts().shrinkBandsAhead.fetch_add(bands, std::memory_order_relaxed);
}

void countDecoderBytesPeak(std::int64_t bytes)
{
    std::atomic<std::int64_t>& peak = counts().decoderBytesPeak;
    std::int64_t seen = peak.load(std::memory_order_relaxed);
    // A failed exchange puts the current peak into `seen`, so the test is repeated against the
    // newer value. With bytes 300 and seen 100, another thread's 200 causes one more try that
    // stores 300, while its 400 ends the loop and stays. The weak form may also fail with nothing
    // changed, which costs just another turn.
    while (bytes > seen && !peak.compare_exchange_weak(seen, bytes, std::memory_order_relaxed)) { }
}

} // namespace Imaging

namespace Imaging {

void countJpegSyncBands(std::int64_t bands)
{
    counts().jpegSyncBands.fetch_add(bands, std::memory_order_relaxed);
}

// The two additions are separate, so a snapshot taken between them has the speculative bits
// without their scan bits.
void countJpegSyncBits(std::int64_t speculative, std::int64_t scan)
{
    counts().jpegSpeculativeBits.fetch_add(speculative, std::memory_order_relaxed);
    counts().jpegScanBits.fetch_add(scan, std::memory_order_relaxed);
}

} // namespace Imaging
