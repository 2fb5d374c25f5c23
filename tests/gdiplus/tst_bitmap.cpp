// SPDX-License-Identifier: MIT
#include "TestSupport.h"
#include "gdiplus/TGPImage.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

using namespace Gdiplus;

namespace {

QByteArray encoded(const QImage& image, const char* format)
{
    // The buffer writes into bytes itself, so the encoded file is complete there as soon as save
    // returns.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // save returns false when Qt has no writer for the format. qFatal then ends the whole run, so
    // a test never goes on with an empty fixture and blames the bitmap class for it.
    if (!image.save(&buffer, format))
        qFatal("cannot encode a %s fixture", format);
    return bytes;
}

// A 2 x 1 GIF (Qt writes no GIF): colours red and blue, LZW codes clear, 0, 2, end at
// 3 bits each, packed from the low bit up.
QByteArray twoPixelGif()
{
    QByteArray gif("GIF89a");
    gif += QByteArray::fromHex("0200"
                               "0100"
                               "81"
                               "00"
                               "00");
    gif += QByteArray::fromHex("ff0000"
                               "00ff00"
                               "0000ff"
                               "000000");
    gif += QByteArray::fromHex("2c"
                               "0000"
                               "0000"
                               "0200"
                               "0100"
                               "00");
    // Four codes of 3 bits make 12 bits, so they fill one byte and half of the next; a change to
    // the pixels means packing these bytes again.
    gif += QByteArray::fromHex("02"
                               "02"
                               "840a"
                               "00"
                               "3b");
    return gif;
}

// A JPEG whose EXIF block says "rotate 90 degrees" (orientation 6).
QByteArray jpegWithOrientation(const QImage& image)
{
    QByteArray jpeg = encoded(image, "JPEG");
    QByteArray tiff = QByteArray::fromHex("49492a0008000000"
                                          "0100"
                                          "120103000100000006000000"
                                          "00000000");
    // The two zero bytes after "Exif" are added by count, because a literal converted to a
    // QByteArray would end at its first zero.
    QByteArray app1 = "Exif" + QByteArray(2, '\0') + tiff;
    // The segment length counts its own two bytes but not the marker. Here the TIFF part has 26
    // bytes and the "Exif" prefix 6, so the length is 32 + 2 = 34.
    const int length = int(app1.size()) + 2;
    // Each prepend goes in front of the one before, so the pieces are added last to first: low
    // length byte, high length byte, marker. In the file they read marker, high byte, low byte,
    // the big-endian order JPEG wants, although the TIFF data inside is little-endian.
    app1.prepend(char(length & 0xFF)).prepend(char(length >> 8)).prepend("\xFF\xE1", 2);
    // Offset 2 is just behind the two-byte start-of-image marker, which has to stay first in the
    // file.
    return jpeg.insert(2, app1);
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    // Opening with WriteOnly truncates, so writing a name again replaces the old content whole;
    // fileIsReadOnce relies on that. A short write ends the run just as a failed open does.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// The string is returned by value, and the tests call c_str() on that temporary, so the pointer is
// good only until the constructor it is passed to returns.
std::wstring wide(const QString& path)
{
    return path.toStdWString();
}

QImage twoByTwo()
{
    QImage image(2, 2, QImage::Format_RGB32);
    image.setPixel(0, 0, 0xFFFF0000);
    image.setPixel(1, 0, 0xFF00FF00);
    image.setPixel(0, 1, 0xFF0000FF);
    image.setPixel(1, 1, 0xFFFFFFFF);
    return image;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and calls a test that has a _data
// partner once for each row. Every test but the first opens a GdiplusSession before it makes a
// bitmap.
class tst_Bitmap : public QObject
{
    Q_OBJECT

private slots:
    void objectsFailBeforeStartup();
    void decodesByContent_data();
    void decodesByContent();
    void fileIsReadOnce();
    void keepsStoredOrientationAndColours();
    void getPixel_data();
    void getPixel();
    void memoryBitmapRejects_data();
    void memoryBitmapRejects();
    void lockBitsLendsThePixels_data();
    void lockBitsLendsThePixels();
    void lockBitsRejects();
    void lockDecodedAndFailedImages();

private:
    // One folder serves all the tests and is removed with the test object. Files stay in it from
    // test to test, so no fixture may be called missing.bmp or nothing.bmp: two tests need those
    // names to be absent.
    QTemporaryDir m_dir;
};

void tst_Bitmap::objectsFailBeforeStartup()
{
    // The file is a good one and is opened again at the end with success, which pins the first
    // failure on the missing startup and not on the fixture.
    const QString path = writeFile(m_dir, "early.bmp", encoded(twoByTwo(), "BMP"));
    TGPBitmap file(wide(path).c_str());
    QCOMPARE(file.GetLastStatus(), GdiplusNotInitialized);
    QCOMPARE(file.GetWidth(), 0u);
    PixelBlock block = pixelBlock(twoByTwo(), RowOrder::TopDown);
    TGPBitmap memory(2, 2, block.stride, PixelFormat32bppARGB, block.scan0);
    QCOMPARE(memory.GetLastStatus(), GdiplusNotInitialized);

    // Only objects made from here on work. The two made earlier are not tried again, and since
    // they were declared before the session they are destroyed after it.
    GdiplusSession session;
    TGPBitmap later(wide(path).c_str());
    QCOMPARE(later.GetLastStatus(), Ok);
    QCOMPARE(later.GetWidth(), 2u);
}

void tst_Bitmap::decodesByContent_data()
{
    // Status goes through the table as an int, and an invalid QSize() marks the rows where no
    // image is expected. Several names carry the wrong extension on purpose, so that a decoder
    // chosen by name would fail here.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("status");
    QTest::addColumn<QSize>("size");

    const QImage image = twoByTwo();
    QTest::newRow("bmp") << "a.bmp" << encoded(image, "BMP") << int(Ok) << QSize(2, 2);
    QTest::newRow("bmp named .jpg") << "b.jpg" << encoded(image, "BMP") << int(Ok) << QSize(2, 2);
    QTest::newRow("jpeg named .bmp") << "c.bmp" << encoded(image, "JPEG") << int(Ok) << QSize(2, 2);
    QTest::newRow("png") << "d.png" << encoded(image, "PNG") << int(Ok) << QSize(2, 2);
    QTest::newRow("gif") << "e.gif" << twoPixelGif() << int(Ok) << QSize(2, 1);
    QTest::newRow("ico") << "f.ico" << encoded(image, "ICO") << int(Ok) << QSize(2, 2);
    // Qt itself can write these three formats, so the fixtures are well formed; the rows check
    // that the bitmap class still turns them down.
    QTest::newRow("xpm is not read")
        << "g.bmp" << encoded(image, "XPM") << int(UnknownImageFormat) << QSize();
    QTest::newRow("xbm is not read")
        << "h.bmp" << encoded(image, "XBM") << int(UnknownImageFormat) << QSize();
    QTest::newRow("ppm is not read")
        << "i.bmp" << encoded(image, "PPM") << int(UnknownImageFormat) << QSize();
    QTest::newRow("text") << "j.bmp" << QByteArray("not a picture\n") << int(UnknownImageFormat)
                          << QSize();
    QTest::newRow("empty file") << "k.bmp" << QByteArray() << int(UnknownImageFormat) << QSize();
    // A BMP starts with a 14-byte file header and a 40-byte info header, 54 in all, so 30 bytes
    // break off inside the second one.
    QTest::newRow("bmp header only")
        << "l.bmp" << encoded(image, "BMP").left(30) << int(UnknownImageFormat) << QSize();
    // An empty name tells the test to write nothing and open a path that does not exist; "." in
    // the next row makes it open the temporary folder itself.
    QTest::newRow("missing") << "" << QByteArray() << int(FileNotFound) << QSize();
    QTest::newRow("folder") << "." << QByteArray() << int(FileNotFound) << QSize();
}

void tst_Bitmap::decodesByContent()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, status);
    QFETCH(QSize, size);
    GdiplusSession session;
    QString path = m_dir.filePath(name.isEmpty() ? "missing.bmp" : name);
    if (!name.isEmpty() && name != ".")
        path = writeFile(m_dir, name, content);

    TGPBitmap bitmap(wide(path).c_str());
    QCOMPARE(int(bitmap.GetLastStatus()), status);
    QCOMPARE(QSize(int(bitmap.GetWidth()), int(bitmap.GetHeight())),
        size.isValid() ? size : QSize(0, 0));
    // The odd starting value shows whether a failed GetPixel writes to its output: it must still
    // be there afterwards. For images that decode only the status is checked, as JPEG need not
    // give back the exact colour.
    ARGB color = 0x12345678;
    const Status pixel = bitmap.GetPixel(0, 0, &color);
    QCOMPARE(pixel, status == Ok ? Ok : InvalidParameter);
    if (status != Ok)
        QCOMPARE(color, 0x12345678u);
}

void tst_Bitmap::fileIsReadOnce()
{
    GdiplusSession session;
    QImage red(3, 3, QImage::Format_RGB32);
    red.fill(0xFFFF0000);
    const QString path = writeFile(m_dir, "once.bmp", encoded(red, "BMP"));
    TGPBitmap bitmap(wide(path).c_str());
    QImage blue(5, 5, QImage::Format_RGB32);
    blue.fill(0xFF0000FF);
    // The replacement differs in both size and colour, and the bitmap has not been asked for
    // anything yet. A class that put off reading until first use would answer blue and 5 here, not
    // red and 3.
    writeFile(m_dir, "once.bmp", encoded(blue, "BMP"));

    ARGB color = 0;
    QCOMPARE(bitmap.GetPixel(2, 2, &color), Ok);
    QCOMPARE(color, 0xFFFF0000u);
    QCOMPARE(bitmap.GetWidth(), 3u);
}

void tst_Bitmap::keepsStoredOrientationAndColours()
{
    GdiplusSession session;
    QImage wide4x2(4, 2, QImage::Format_RGB32);
    wide4x2.fill(0xFF808080);
    const QString rotated = writeFile(m_dir, "rotated.jpg", jpegWithOrientation(wide4x2));
    // Qt's reader with auto-transform acts as the control: it turns 4 x 2 into 2 x 4, so the 4 x 2
    // expected from the bitmap means the tag was ignored, not that it was absent.
    QImageReader check(rotated);
    check.setAutoTransform(true);
    QCOMPARE(check.read().size(), QSize(2, 4)); // the fixture really asks for a rotation
    TGPBitmap jpeg(wide(rotated).c_str());
    QCOMPARE(QSize(int(jpeg.GetWidth()), int(jpeg.GetHeight())), QSize(4, 2));

    QImage tagged(1, 1, QImage::Format_RGB32);
    tagged.fill(0xFF20A040);
    // The profile makes the same numbers mean another colour. A conversion to sRGB would change
    // them, so reading back exactly 0xFF20A040 proves that none took place.
    tagged.setColorSpace(QColorSpace::DisplayP3);
    const QString path = writeFile(m_dir, "p3.png", encoded(tagged, "PNG"));
    ARGB stored = 0;
    TGPBitmap plain(wide(path).c_str(), false);
    QCOMPARE(plain.GetPixel(0, 0, &stored), Ok);
    QCOMPARE(stored, 0xFF20A040u);
    // Managing the colours would take the profile the decoders drop; asking for it fails
    // rather than giving the unmanaged colours.
    TGPBitmap colourManaged(wide(path).c_str(), true);
    QCOMPARE(colourManaged.GetLastStatus(), NotImplemented);
    QCOMPARE(colourManaged.GetWidth(), 0u);
}

void tst_Bitmap::getPixel_data()
{
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("status");
    QTest::addColumn<uint>("color");
    QTest::newRow("top left") << QPoint(0, 0) << int(Ok) << 0xFFFF00FFu;
    // This pixel has the background's red, green and blue but alpha 0, so the row also checks that
    // alpha comes back as stored.
    QTest::newRow("bottom right") << QPoint(2, 1) << int(Ok) << 0x00FF00FFu;
    QTest::newRow("shape pixel") << QPoint(1, 0) << int(Ok) << 0xFF000000u;
    // The image is 3 x 2, so x = 3 and y = 2 are the first positions outside. The expected 0 is
    // the test's own starting value, left untouched by the failure.
    QTest::newRow("x past the edge") << QPoint(3, 0) << int(InvalidParameter) << 0u;
    QTest::newRow("y past the edge") << QPoint(0, 2) << int(InvalidParameter) << 0u;
    QTest::newRow("negative") << QPoint(-1, 0) << int(InvalidParameter) << 0u;
}

void tst_Bitmap::getPixel()
{
    QFETCH(QPoint, at);
    QFETCH(int, status);
    QFETCH(uint, color);
    GdiplusSession session;
    // With the rows stored bottom-up, a mix-up of row order would show: (1, 0) would give the
    // background in place of the shape pixel. The block is declared before the bitmap because it
    // holds the memory the bitmap reads, and so must outlive it.
    PixelBlock block = pixelBlock(imageFromArt({ ".#.", "o.a" }), RowOrder::BottomUp);
    TGPBitmap bitmap(block.width, block.height, block.stride, PixelFormat32bppARGB, block.scan0);
    ARGB read = 0;
    QCOMPARE(int(bitmap.GetPixel(at.x(), at.y(), &read)), status);
    QCOMPARE(read, color);
}

void tst_Bitmap::memoryBitmapRejects_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("stride");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("nullScan0");
    // Each row breaks one rule and keeps the rest valid. For example, 4 pixels need 16 bytes, so a
    // stride of 12 or -12 is too short, while 10 is enough for 2 pixels (8 bytes) and fails only
    // for not being a multiple of 4.
    QTest::newRow("zero width") << 0 << 2 << 16 << PixelFormat32bppARGB << false;
    QTest::newRow("negative height") << 2 << -1 << 16 << PixelFormat32bppARGB << false;
    QTest::newRow("stride shorter than a row") << 4 << 2 << 12 << PixelFormat32bppARGB << false;
    QTest::newRow("negative stride shorter than a row")
        << 4 << 2 << -12 << PixelFormat32bppARGB << false;
    QTest::newRow("stride not a multiple of 4") << 2 << 2 << 10 << PixelFormat32bppARGB << false;
    QTest::newRow("24-bit format") << 2 << 2 << 16 << 0x21808 << false;
    QTest::newRow("no memory") << 2 << 2 << 16 << PixelFormat32bppARGB << true;
}

void tst_Bitmap::memoryBitmapRejects()
{
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, stride);
    QFETCH(int, format);
    QFETCH(bool, nullScan0);
    GdiplusSession session;
    // 64 bytes are more than the largest shape in the table needs, 2 rows of 16 bytes.
    std::vector<BYTE> memory(64);
    TGPBitmap bitmap(width, height, stride, format, nullScan0 ? nullptr : memory.data());
    QCOMPARE(bitmap.GetLastStatus(), InvalidParameter);
    QCOMPARE(bitmap.GetWidth(), 0u);
    BitmapData data;
    QCOMPARE(
        bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), InvalidParameter);
}

void tst_Bitmap::lockBitsLendsThePixels_data()
{
    QTest::addColumn<int>("order");
    QTest::newRow("top-down") << int(RowOrder::TopDown);
    QTest::newRow("padded rows") << int(RowOrder::Padded);
    QTest::newRow("bottom-up") << int(RowOrder::BottomUp);
}

void tst_Bitmap::lockBitsLendsThePixels()
{
    QFETCH(int, order);
    GdiplusSession session;
    PixelBlock block = pixelBlock(imageFromArt({ ".#..", "..o.", "a..#" }), RowOrder(order));
    TGPBitmap bitmap(block.width, block.height, block.stride, PixelFormat32bppARGB, block.scan0);

    BitmapData whole;
    QCOMPARE(bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &whole), Ok);
    // The same address and stride as the caller's block mean that the pixels are lent in place,
    // not copied.
    QCOMPARE(whole.Scan0, static_cast<void*>(block.scan0));
    QCOMPARE(whole.Stride, block.stride);
    QCOMPARE(whole.Width, 4u);
    QCOMPARE(whole.Height, 3u);
    QCOMPARE(whole.PixelFormat, PixelFormat32bppARGB);
    // A bitmap takes one lock at a time, so the whole-image lock has to go before the part can be
    // locked.
    QCOMPARE(bitmap.UnlockBits(&whole), Ok);

    // Left 2, top 1, 2 wide and 2 high: the part ends exactly at the right and bottom edges of the
    // 4 x 3 image, the furthest a valid rectangle can reach.
    const TGPRect part { 2, 1, 2, 2 };
    BitmapData data;
    QCOMPARE(bitmap.LockBits(&part, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
    const BYTE* pixel = static_cast<const BYTE*>(data.Scan0);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(pixel), 4),
        QByteArray::fromHex("00c0e0ff")); // 'o'
    // One stride down and one 4-byte pixel right leads from (2, 1), the 'o', to (3, 2), the '#'.
    // Stride is added as given, sign included, so the same step works for every row order.
    pixel += data.Stride + 4;
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(pixel), 4),
        QByteArray::fromHex("000000ff")); // '#'
    QCOMPARE(bitmap.UnlockBits(&data), Ok);
}

void tst_Bitmap::lockBitsRejects()
{
    GdiplusSession session;
    PixelBlock block = pixelBlock(imageFromArt({ "..", ".." }), RowOrder::TopDown);
    TGPBitmap bitmap(2, 2, block.stride, PixelFormat32bppARGB, block.scan0);
    BitmapData data;
    // Its corner is inside, but 1 + 2 = 3 runs past the width of 2; a rectangle that overlaps only
    // partly is refused, not clipped.
    const TGPRect outside { 1, 1, 2, 1 };
    const TGPRect empty { 0, 0, 0, 1 };
    QCOMPARE(bitmap.LockBits(&outside, ImageLockModeRead, PixelFormat32bppARGB, &data),
        InvalidParameter);
    QCOMPARE(
        bitmap.LockBits(&empty, ImageLockModeRead, PixelFormat32bppARGB, &data), InvalidParameter);
    QCOMPARE(bitmap.LockBits(nullptr, ImageLockModeRead, 0x21808, &data), InvalidParameter);
    constexpr UINT kWrite = 0x0002;
    QCOMPARE(bitmap.LockBits(nullptr, kWrite, PixelFormat32bppARGB, &data), InvalidParameter);
    // None of the refused locks may leave the bitmap marked as locked, so there is nothing to
    // unlock here.
    QCOMPARE(bitmap.UnlockBits(&data), WrongState);

    QCOMPARE(bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
    BitmapData second;
    QCOMPARE(
        bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &second), WrongState);
    QCOMPARE(bitmap.GetLastStatus(), WrongState);
    // The refused second lock must not have disturbed the first, which still unlocks normally;
    // after that the bitmap can be locked again.
    QCOMPARE(bitmap.UnlockBits(&data), Ok);
    QCOMPARE(bitmap.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &second), Ok);
}

// A decoded 8-bit palette file is lent as 32-bit ARGB in blue, green, red, alpha order.
void tst_Bitmap::lockDecodedAndFailedImages()
{
    GdiplusSession session;
    QImage indexed(3, 1, QImage::Format_Indexed8);
    indexed.setColorTable({ 0xFF102030, 0xFFA0B0C0 });
    // The pixels use indices 1, 0, 1. Index 1 is 0xFFA0B0C0, which lies in memory as c0 b0 a0 ff,
    // and index 0 gives 30 20 10 ff, so the three pixels make the 12 bytes compared below.
    indexed.setPixel(0, 0, 1);
    indexed.setPixel(1, 0, 0);
    indexed.setPixel(2, 0, 1);
    const QString path = writeFile(m_dir, "palette.bmp", encoded(indexed, "BMP"));
    TGPBitmap palette(wide(path).c_str());
    BitmapData data;
    QCOMPARE(palette.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data), Ok);
    QCOMPARE(QByteArray(static_cast<const char*>(data.Scan0), 12),
        QByteArray::fromHex("c0b0a0ff302010ffc0b0a0ff"));
    palette.UnlockBits(&data);

    TGPBitmap missing(wide(m_dir.filePath("nothing.bmp")).c_str());
    QCOMPARE(missing.LockBits(nullptr, ImageLockModeRead, PixelFormat32bppARGB, &data),
        InvalidParameter);
    // A bitmap that failed to load answers InvalidParameter even to an unlock, whereas a good one
    // that is not locked answers WrongState.
    QCOMPARE(missing.UnlockBits(&data), InvalidParameter);
}

// The guiless main creates only a QCoreApplication, so the test needs no display. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_Bitmap)
#include "tst_bitmap.moc"
