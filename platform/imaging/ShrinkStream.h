// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/DecodedRows.h"
#include "imaging/Shrink.h"

#include <QImage>
#include <QSize>
#include <memory>

namespace Imaging {

// shrinkOpaqueInto's shrink of an RGB32 picture, done while the picture is being decoded:
// each band of target rows is shrunk on Qt's global thread pool as soon as the decoder has
// made the source rows it reads, so that when the decode ends only the last band is left.
// The target rows get exactly shrinkOpaqueInto's pixels. Until finish() they can still be
// put back as they were (abandon()), for a decode that fails part of the way.
class ShrinkStream final : public DecodedRows
{
public:
    // A shrink to `target` into target.height() rows of 4 * target.width() bytes at
    // `bits`, `stride` bytes apart, of a source whose size comes with the first rows.
    // Nothing is written before rows arrive.
    ShrinkStream(
        QSize target, uchar* bits, qsizetype stride, ResamplePath path = ResamplePath::Best);
    // Abandons the shrink unless it was finished.
    ~ShrinkStream() override;
    ShrinkStream(const ShrinkStream&) = delete;
    ShrinkStream& operator=(const ShrinkStream&) = delete;

    // Whether the shrink is under way: a source came that canShrink takes to the target
    // (RGB32 only) and the shrink's memory was had. While it is not, rows are ignored and
    // nothing is ever written.
    bool isActive() const;

    // Starts on the pool every band of target rows that reads only rows [0, rows) of
    // `image`. The first call (rows 0) sets the source; a later image whose pixels are not
    // the first one's stops the shrink, with what it wrote put back.
    void rowsDecoded(const QImage& image, int rows) noexcept override;

    // The whole of `image`, the source of the calls before, is decoded: shrinks what is
    // left, on the calling thread and the pool together, and returns once every target row
    // is written. False, with nothing written and the rows as they were, when the shrink
    // is not active or `image` is not its source.
    bool finish(const QImage& image);

    // Waits for the bands under way, then puts every target row written back as it was.
    // After it, rows are ignored. Nothing happens once finish() returned true.
    void abandon() noexcept;

    // For tests only, null otherwise: called by a band between keeping its rows and
    // writing them (on the thread that runs it), and by abandon() just before it waits for
    // the bands under way, so that a test can hold a band mid-run and let it go only once
    // abandon() waits for it. Set before a stream starts and left alone while one runs.
    struct TestHooks
    {
        void (*bandWriting)(int band) = nullptr;
        void (*abandonWaiting)() = nullptr;
    };
    static TestHooks testHooks;

private:
    struct State;
    void start(const QImage& image) noexcept;
    void launchUpTo(int rows) noexcept;

    QSize m_target;
    uchar* m_bits;
    qsizetype m_stride;
    ResamplePath m_path;
    std::unique_ptr<State> m_state; // null until a source comes, and once abandoned
    bool m_finished = false;
    bool m_stopped = false; // abandoned, or no source it can shrink came first
};

} // namespace Imaging
