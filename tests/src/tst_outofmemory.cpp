// SPDX-License-Identifier: MIT
// Running out of memory in the middle of a repaint: every operation that cannot get its
// memory fails with OutOfMemory, a failed union leaves the region as it was and the scan
// goes on, and the panel paints on without an exception reaching the event loop.
//
// This suite replaces the global operator new, so that allocations from a given size up
// fail on demand.

#include "BmpWriter.h"
#include "PanelHarness.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "gdiplus/TGPGraphics.h"
#include "gdiplus/TGPSolidBrush.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

std::size_t failFrom = std::numeric_limits<std::size_t>::max();

// Allocations of `bytes` or more fail while this lives.
class FailingAllocations
{
public:
    explicit FailingAllocations(std::size_t bytes) { failFrom = bytes; }
    ~FailingAllocations() { failFrom = std::numeric_limits<std::size_t>::max(); }
    FailingAllocations(const FailingAllocations&) = delete;
    FailingAllocations& operator=(const FailingAllocations&) = delete;
};

void* allocate(std::size_t size)
{
    if (size >= failFrom)
        throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return allocate(size);
}
void* operator new[](std::size_t size)
{
    return allocate(size);
}
void operator delete(void* p) noexcept
{
    std::free(p);
}
void operator delete[](void* p) noexcept
{
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

using namespace Gdiplus;

namespace {

// Alternating key and shape pixels: every other pixel is a run of its own.
QStringList alternating(int width, int height)
{
    QStringList art;
    for (int y = 0; y < height; ++y) {
        QString row;
        for (int x = 0; x < width; ++x)
            row += (x + y) % 2 ? '#' : '.';
        art << row;
    }
    return art;
}

// The program's panel, painting with allocations from `failFrom` bytes up failing, as a
// repaint would when memory runs out under it.
class StarvedPanel : public TMyPanel
{
public:
    using TMyPanel::TMyPanel;
    std::size_t failFrom = std::numeric_limits<std::size_t>::max();

protected:
    void Paint() override
    {
        const FailingAllocations failing(failFrom);
        TMyPanel::Paint();
    }
};

} // namespace

class tst_OutOfMemory : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void failedUnionLeavesTheRegionAsItWas();
    void scanGoesOnPastAFailedUnion();
    void drawingCallsFailWithOutOfMemory();
    void panelPaintsOnWhenMemoryRunsOut();

private:
    GdiplusSession m_session;
    QTemporaryDir m_folder;
};

void tst_OutOfMemory::initTestCase()
{
    QVERIFY(m_folder.isValid());
    QDir::setCurrent(m_folder.path());
}

void tst_OutOfMemory::failedUnionLeavesTheRegionAsItWas()
{
    TGPRegion region;
    region.MakeEmpty();
    // Spans of one band, then new bands below: both ways of growing the region.
    for (int x = 0; x < 64; x += 2)
        QCOMPARE(region.Union({ x, 0, 1, 1 }), Ok);
    for (int y = 2; y < 66; y += 2)
        QCOMPARE(region.Union({ 0, y, 1, 1 }), Ok);
    const QStringList before = scans(region);
    {
        const FailingAllocations failing(1);
        QCOMPARE(region.Union({ 100, 66, 1, 1 }), OutOfMemory); // a new band
        QCOMPARE(region.Union({ 0, 0, 200, 200 }), OutOfMemory); // a general union
    }
    QCOMPARE(region.GetLastStatus(), OutOfMemory);
    QVERIFY(region.validate());
    QCOMPARE(scans(region), before);
    QCOMPARE(region.Union({ 100, 66, 1, 1 }), Ok);
    QCOMPARE(scans(region).size(), before.size() + 1);
}

void tst_OutOfMemory::scanGoesOnPastAFailedUnion()
{
    const QImage image = imageFromArt(alternating(512, 8));
    PixelBlock block = pixelBlock(image, RowOrder::TopDown);
    TGPBitmap bitmap(block.width, block.height, block.stride, PixelFormat32bppARGB, block.scan0);
    TGPRegion whole;
    QVERIFY(TMyPanel::BitmapToRegion(&bitmap, artColor('.'), &whole));
    const QStringList all = scans(whole);
    QCOMPARE(all.size(), 512 * 8 / 2);

    TGPRegion region;
    bool read = false;
    {
        // The region's arrays can grow to a few hundred spans, then no further.
        const FailingAllocations failing(4096);
        read = TMyPanel::BitmapToRegion(&bitmap, artColor('.'), &region);
    }
    QVERIFY(read);
    QCOMPARE(region.GetLastStatus(), OutOfMemory);
    QVERIFY(region.validate());
    // What the region holds is exactly the runs before the first union that failed.
    const QStringList held = scans(region);
    QVERIFY(held.size() > 0 && held.size() < all.size());
    QCOMPARE(held, all.mid(0, held.size()));
}

void tst_OutOfMemory::drawingCallsFailWithOutOfMemory()
{
    QImage canvas(64, 48, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    QPainter painter(&canvas);
    TGPGraphics graphics(&painter);
    const TGPSolidBrush brush(kSilhouetteGreen);
    TGPRegion region;
    region.MakeEmpty();
    for (int y = 0; y < 48; y += 2)
        region.Union({ 0, y, 64, 1 });
    // Written straight into the image's rows, an opaque fill needs no memory of its own.
    {
        const FailingAllocations failing(1024);
        QCOMPARE(graphics.FillRegion(&brush, &region), Ok);
    }
    QCOMPARE(canvas.pixel(0, 0), kSilhouetteGreen);
    // Through the painter (here because of the painter's own clip) it batches rectangles.
    canvas.fill(Qt::white);
    painter.setClipRect(0, 0, 64, 48);
    const QTransform transformBefore = painter.transform();
    {
        const FailingAllocations failing(1024);
        QCOMPARE(graphics.FillRegion(&brush, &region), OutOfMemory);
    }
    QCOMPARE(painter.transform(), transformBefore);
    QCOMPARE(graphics.FillRegion(&brush, &region), Ok);
    QCOMPARE(canvas.pixel(0, 0), kSilhouetteGreen);
}

void tst_OutOfMemory::panelPaintsOnWhenMemoryRunsOut()
{
    QFile bitmap("503.bmp");
    QVERIFY(bitmap.open(QIODevice::WriteOnly));
    bitmap.write(writeBmp(alternating(64, 64), { 24 }));
    bitmap.close();

    QWidget form;
    StarvedPanel panel(nullptr);
    panel.SetParent(&form);
    panel.SetWidth(100);
    panel.SetHeight(80);
    panel.SetColor(clWhite);
    panel.SetBevelOuter(bvNone);
    panel.SetParentBackground(false);
    QImage painted(100, 80, QImage::Format_RGB32);
    for (const std::size_t limit : { 1, 256, 4096, 65536 }) {
        panel.failFrom = limit;
        panel.render(&painted); // returns, whatever could not be drawn
    }
    // And once memory is there again, the silhouette is whole.
    panel.failFrom = std::numeric_limits<std::size_t>::max();
    panel.render(&painted);
    int green = 0;
    for (int y = 0; y < painted.height(); ++y)
        for (int x = 0; x < painted.width(); ++x)
            green += painted.pixel(x, y) == kSilhouetteGreen;
    QCOMPARE(green, 64 * 64 / 2);
}

QTEST_MAIN(tst_OutOfMemory)
#include "tst_outofmemory.moc"
