// SPDX-License-Identifier: MIT
#include "BmpWriter.h"
#include "IcoWriter.h"
#include "PngWriter.h"
#include "imaging/ImageLimits.h"
#include "imaging/Recognition.h"
#include "imaging/WorkCounters.h"

#include <QTest>

using namespace Imaging;

namespace {

// Every format that holds a bitmap or a PNG, the same image in each: the limits must not
// depend on the container.
enum class Container
{
    Bmp,
    Png,
    IconBitmap,
    IconPng,
    CursorBitmap,
    CursorPng
};

// One pixel row or column of the art's first colour, `size` long.
QStringList plainArt(QSize size)
{
    return QStringList(size.height(), QString(size.width(), u'#'));
}

QByteArray plainPng(QSize size)
{
    QByteArray rows;
    const QByteArray row = QByteArray(1 + size.width(), '\0');
    for (int y = 0; y < size.height(); ++y)
        rows += row;
    return pngSignature() + pngIhdr(std::uint32_t(size.width()), std::uint32_t(size.height()), 8, 0)
        + pngChunk("IDAT", zlibCompressed(rows)) + pngChunk("IEND", {});
}

// The file for `size`; `rows` of it written as art, and the header's height then set to
// size.height(), so that a file over the pixel limit needs only a few rows of data (the
// limits are checked before the data is).
QByteArray writeImage(Container container, QSize size, int rows)
{
    const QSize written(size.width(), rows);
    const bool cursor = container == Container::CursorBitmap || container == Container::CursorPng;
    QByteArray file;
    switch (container) {
    case Container::Bmp:
        file = writeBmp(plainArt(written), { 1 });
        putU32(&file, 22, std::uint32_t(size.height()));
        return file;
    case Container::Png:
        return plainPng(size);
    case Container::IconBitmap:
    case Container::CursorBitmap:
        file = writeIco({ { icoBitmapImage(plainArt(written), { 1 }), 0, 0, 1 } }, cursor ? 2 : 1);
        putU32(&file, 6 + 16 + 8, std::uint32_t(2 * size.height())); // the doubled height
        return file;
    case Container::IconPng:
    case Container::CursorPng:
        return writeIco({ { plainPng(size), 0, 0, 8 } }, cursor ? 2 : 1);
    }
    return {};
}

} // namespace

class tst_ImageLimits : public QObject
{
    Q_OBJECT

private slots:
    void sameLimitsInEveryContainer_data();
    void sameLimitsInEveryContainer();
};

void tst_ImageLimits::sameLimitsInEveryContainer_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("status");
    QTest::addColumn<QSize>("size");

    const std::pair<Container, const char*> containers[] { { Container::Bmp, "BMP" },
        { Container::Png, "PNG" }, { Container::IconBitmap, "icon bitmap" },
        { Container::IconPng, "icon PNG" }, { Container::CursorBitmap, "cursor bitmap" },
        { Container::CursorPng, "cursor PNG" } };
    const int side = int(kMaxSide);
    const int square = 4096; // kMaxPixels is 4096 x 4096
    static_assert(kMaxPixels == std::int64_t(4096) * 4096);
    struct Case
    {
        const char* name;
        QSize size;
        int rows; // written as data; the rest only declared
        Status status;
    };
    const Case cases[] {
        { "70000 x 1, over the side", { 70000, 1 }, 1, OutOfMemory },
        { "1 x 70000, over the side", { 1, 70000 }, 70000, OutOfMemory },
        { "widest side", { side, 1 }, 1, Ok },
        { "tallest side", { 1, side }, side, Ok },
        { "one row over the pixels", { square, square + 1 }, 1, OutOfMemory },
    };
    for (const auto& [container, containerName] : containers)
        for (const Case& c : cases)
            QTest::addRow("%s %s", containerName, c.name)
                << writeImage(container, c.size, c.rows) << int(c.status) << c.size;
}

// Recognition refuses an image over a limit from its header, with no pixel memory; one
// at a limit is recognised and decodes whole, in every container.
void tst_ImageLimits::sameLimitsInEveryContainer()
{
    QFETCH(QByteArray, file);
    QFETCH(int, status);
    QFETCH(QSize, size);

    resetWorkCounters();
    EncodedImage encoded;
    QCOMPARE(int(recogniseImage(file, &encoded)), status);
    QCOMPARE(workCounters().pixelsAllocated, 0);
    if (status != Ok)
        return;
    QCOMPARE(encoded.size(), size);
    QImage decoded;
    QCOMPARE(int(decodeImage(encoded, 8, &decoded)), int(Ok));
    QCOMPARE(decoded.size(), size);
}

QTEST_APPLESS_MAIN(tst_ImageLimits)
#include "tst_imagelimits.moc"
