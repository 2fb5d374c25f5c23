// SPDX-License-Identifier: MIT
#include "imaging/ShrinkStream.h"

#include "imaging/ShrinkRows.h"
#include "imaging/WorkCounters.h"

#include <QMutex>
#include <QSemaphore>
#include <QThreadPool>
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <vector>

// The target is cut into bands of whole rows, in order. A band is ready once the source
// row its last target row reads is decoded; it is then handed to the pool, and whoever
// claims it first (a pool thread, or the caller in finish() or abandon()) runs it or, in
// abandon(), drops it: the claim is the band's one atomic, so no band runs twice and none
// is lost when a pool thread is slow to start. A target row reads only its own source
// rows, so the pixels do not depend on the split.
//
// A band that runs first keeps what its target rows held, so that abandon() can put them
// back: each row as up to kSavedRuns runs of one colour (a panel's background, its bevel
// at either end), or else as a copy. The copies' memory is allocated for every row but
// written only for the rows that need it, which a panel's rows do not.
// The caller's state (`State`) outlives every task: finish(), abandon() and the
// destructor all wait for the tasks started.

namespace Imaging {

namespace {

// About 64 K target pixels a band, and at least 8 bands: a band is small enough that the
// one left when the decode ends costs little, and large enough that the cost of handing
// it to the pool does not show.
constexpr qsizetype kBandPixels = 64 * 1024;
constexpr int kMinBands = 8;
constexpr int kSavedRuns = 8;

// A run of one colour in a saved row.
struct SavedRun
{
    QRgb colour = 0;
    int length = 0;
};

struct StreamBand
{
    int top = 0;
    int bottom = 0; // exclusive
    int lastSourceRow = 0; // the last source row the band reads
    std::atomic<bool> claimed { false };
    // Set by the claimer that ran the band, read after it is done.
    bool written = false;
};

} // namespace

struct ShrinkStream::State
{
    State(const QImage& image, QSize target, ResamplePath path, int poolThreads)
        : source(image)
        , sourceBits(image.constBits())
        , sourceStride(image.bytesPerLine())
        , plan(image.size(), target, false, path)
        , width(target.width())
        , savedRuns(std::size_t(target.height()) * kSavedRuns)
        , runCount(std::size_t(target.height()), 0)
        , saved(std::make_unique_for_overwrite<QRgb[]>(
              std::size_t(target.width()) * std::size_t(target.height())))
    {
        const int height = target.height();
        const qsizetype fromPixels = (kBandPixels + width - 1) / width;
        const int rows = int(std::max<qsizetype>(
            1, std::min<qsizetype>(fromPixels, (height + kMinBands - 1) / kMinBands)));
        bandCount = (height + rows - 1) / rows;
        bands = std::make_unique<StreamBand[]>(std::size_t(bandCount));
        for (int b = 0; b < bandCount; ++b) {
            StreamBand& band = bands[std::size_t(b)];
            band.top = b * rows;
            band.bottom = std::min(height, band.top + rows);
            band.lastSourceRow = plan.lastSourceRow(band.bottom - 1);
            // Bands are launched in order as rows arrive: each needs no fewer rows than
            // the one above it, and the last needs the source's last row.
            Q_ASSERT(b == 0 || band.lastSourceRow >= bands[std::size_t(b - 1)].lastSourceRow);
        }
        Q_ASSERT(bands[std::size_t(bandCount - 1)].bottom == height);
        Q_ASSERT(bands[std::size_t(bandCount - 1)].lastSourceRow == image.height() - 1);
        // As much working memory as bands can run at once: one a pool thread, one the
        // caller's.
        const int scratchCount = std::min(bandCount, std::max(1, poolThreads) + 1);
        for (int r = 0; r < scratchCount; ++r) {
            scratches.push_back(std::make_unique<ShrinkScratch>(plan));
            freeScratch.push_back(scratches.back().get());
        }
        scratchFree.release(scratchCount);
    }

    ShrinkScratch* takeScratch()
    {
        scratchFree.acquire();
        const QMutexLocker lock(&scratchLock);
        ShrinkScratch* scratch = freeScratch.back();
        freeScratch.pop_back();
        return scratch;
    }

    void giveScratch(ShrinkScratch* scratch)
    {
        {
            const QMutexLocker lock(&scratchLock);
            freeScratch.push_back(scratch);
        }
        scratchFree.release();
    }

    // Keeps what band's target rows hold now.
    void save(const StreamBand& band, const uchar* bits, qsizetype stride)
    {
        for (int y = band.top; y < band.bottom; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(bits + y * stride);
            SavedRun* runs = &savedRuns[std::size_t(y) * kSavedRuns];
            int count = 0;
            for (int x = 0; x < width && count <= kSavedRuns;) {
                const QRgb colour = row[x];
                const int start = x;
                while (x < width && row[x] == colour)
                    ++x;
                if (count < kSavedRuns)
                    runs[count] = { colour, x - start };
                ++count;
            }
            if (count > kSavedRuns) {
                std::memcpy(
                    &saved[std::size_t(y) * std::size_t(width)], row, std::size_t(width) * 4);
                count = -1;
            }
            runCount[std::size_t(y)] = count;
        }
    }

    void restore(const StreamBand& band, uchar* bits, qsizetype stride) const
    {
        for (int y = band.top; y < band.bottom; ++y) {
            auto* row = reinterpret_cast<QRgb*>(bits + y * stride);
            const int count = runCount[std::size_t(y)];
            if (count < 0) {
                std::memcpy(
                    row, &saved[std::size_t(y) * std::size_t(width)], std::size_t(width) * 4);
                continue;
            }
            const SavedRun* runs = &savedRuns[std::size_t(y) * kSavedRuns];
            for (int r = 0; r < count; ++r)
                row = std::fill_n(row, runs[r].length, runs[r].colour);
        }
    }

    // Runs band b unless someone claimed it first.
    void run(int b, uchar* bits, qsizetype stride)
    {
        StreamBand& band = bands[std::size_t(b)];
        if (band.claimed.exchange(true, std::memory_order_acq_rel))
            return;
        save(band, bits, stride);
        if (testHooks.bandWriting)
            testHooks.bandWriting(b);
        ShrinkScratch* scratch = takeScratch();
        shrinkTargetRows(
            plan, sourceBits, sourceStride, band.top, band.bottom, scratch, bits, stride);
        giveScratch(scratch);
        band.written = true;
    }

    QImage source; // shares the decoder's pixels, and keeps them while bands read them
    const uchar* sourceBits;
    qsizetype sourceStride;
    ShrinkPlan plan;
    int width;
    int bandCount = 0;
    std::unique_ptr<StreamBand[]> bands;
    int rowsTold = 0; // source rows known to be final
    int launched = 0; // bands [0, launched) are handed to the pool
    int tasks = 0; // pool tasks started; each releases `done` once, run or not
    QSemaphore done;
    std::vector<std::unique_ptr<ShrinkScratch>> scratches;
    std::vector<ShrinkScratch*> freeScratch;
    QMutex scratchLock;
    QSemaphore scratchFree;
    // What the target rows held: per row its runs, their number (-1: copied instead), and
    // the copies, left unwritten (so never faulted in) for the rows kept as runs.
    std::vector<SavedRun> savedRuns;
    std::vector<int> runCount;
    std::unique_ptr<QRgb[]> saved;
};

ShrinkStream::TestHooks ShrinkStream::testHooks;

ShrinkStream::ShrinkStream(QSize target, uchar* bits, qsizetype stride, ResamplePath path)
    : m_target(target)
    , m_bits(bits)
    , m_stride(stride)
    , m_path(path)
{
}

ShrinkStream::~ShrinkStream()
{
    abandon();
}

bool ShrinkStream::isActive() const
{
    return m_state != nullptr;
}

void ShrinkStream::start(const QImage& image) noexcept
{
    if (image.format() != QImage::Format_RGB32 || !canShrink(image, m_target) || !m_bits)
        return;
    try {
        m_state = std::make_unique<State>(
            image, m_target, m_path, QThreadPool::globalInstance()->maxThreadCount());
    } catch (const std::bad_alloc&) {
        m_state.reset(); // the caller shrinks the whole picture after the decode instead
    }
}

void ShrinkStream::launchUpTo(int rows) noexcept
{
    State& s = *m_state;
    QThreadPool* pool = QThreadPool::globalInstance();
    while (s.launched < s.bandCount && s.bands[std::size_t(s.launched)].lastSourceRow < rows) {
        const int b = s.launched;
        try {
            pool->start([state = &s, b, bits = m_bits, stride = m_stride] {
                state->run(b, bits, stride);
                state->done.release();
            });
        } catch (const std::bad_alloc&) {
            return; // the band and those below it are run by finish()
        }
        ++s.launched;
        ++s.tasks;
        if (rows < s.source.height())
            countShrinkBandsAhead(1);
    }
}

void ShrinkStream::rowsDecoded(const QImage& image, int rows) noexcept
{
    if (m_finished || m_stopped)
        return;
    if (!m_state) {
        if (rows == 0)
            start(image);
        if (!m_state) {
            m_stopped = true;
            return;
        }
    }
    if (image.constBits() != m_state->sourceBits || image.size() != m_state->source.size()) {
        abandon();
        return;
    }
    // A decoder tells of its rows in order, and never of more than it has.
    Q_ASSERT(rows >= m_state->rowsTold && rows <= image.height());
    m_state->rowsTold = rows;
    launchUpTo(rows);
}

bool ShrinkStream::finish(const QImage& image)
{
    if (!m_state || image.constBits() != m_state->sourceBits
        || image.size() != m_state->source.size()) {
        abandon();
        return false;
    }
    State& s = *m_state;
    launchUpTo(image.height());
    // The bands handed out last are the likeliest to be waiting still: the caller takes
    // them from the bottom up while pool threads go on from the top.
    for (int b = s.bandCount - 1; b >= 0; --b)
        s.run(b, m_bits, m_stride);
    s.done.acquire(s.tasks);
    m_state.reset();
    m_finished = true;
    return true;
}

void ShrinkStream::abandon() noexcept
{
    m_stopped = true;
    if (!m_state)
        return;
    State& s = *m_state;
    for (int b = 0; b < s.bandCount; ++b)
        s.bands[std::size_t(b)].claimed.store(true, std::memory_order_release);
    if (testHooks.abandonWaiting)
        testHooks.abandonWaiting();
    s.done.acquire(s.tasks);
    for (int b = 0; b < s.bandCount; ++b)
        if (s.bands[std::size_t(b)].written)
            s.restore(s.bands[std::size_t(b)], m_bits, m_stride);
    m_state.reset();
}

} // namespace Imaging
