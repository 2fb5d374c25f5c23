// SPDX-License-Identifier: MIT
#include "TestSupport.h"

#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <cstring>

// Gives tests their GDI+ session, their input pixels and readable results. Character drawings
// become images, and images become raw pixel blocks in a chosen row order. Differences and region
// scans come back as text, so that a failed comparison shows where it failed. Apart from the
// session, which holds its token from construction to destruction, the helpers keep no state
// between calls.
GdiplusSession::GdiplusSession()
{
    Gdiplus::GdiplusStartupInput input;
    Gdiplus::GdiplusStartup(&m_token, &input, nullptr);
}

// GDI+ objects must be gone before this runs, so declare the session ahead of them.
GdiplusSession::~GdiplusSession()
{
    Gdiplus::GdiplusShutdown(m_token);
}

QImage imageFromArt(const QStringList& art)
{
    const int height = int(art.size());
    // Empty art gives a 0 by 0 image; otherwise the first row's length is used for all rows.
    const int width = height ? int(art.first().size()) : 0;
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, artColor(art[y][x]));
    return image;
}

// A fixed pattern, the same on every call, with the top left pixel forced to background. Elsewhere
// a remainder of 0 or 1 modulo 5 makes shape: at y = 0, x = 3 gives 21 % 5 = 1 and 'o', x = 5
// gives 0 and '#', so eight columns read "...o.#..".
QStringList patternArt(QSize size)
{
    QStringList art;
    for (int y = 0; y < size.height(); ++y) {
        QString row;
        for (int x = 0; x < size.width(); ++x)
            row += (x == 0 && y == 0) || (x * 7 + y * 3) % 5 >= 2 ? '.' : (x + y) % 3 ? '#' : 'o';
        art << row;
    }
    return art;
}

PixelBlock pixelBlock(const QImage& source, RowOrder order)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    PixelBlock block;
    block.width = image.width();
    block.height = image.height();
    const int rowBytes = block.width * 4;
    // Three pixels take 12 bytes, so a padded row is 24 bytes from the next.
    const int distance = order == RowOrder::Padded ? rowBytes + 12 : rowBytes;
    // Fill the padding with the shape colour, so a scan that reads it shows up.
    block.memory.assign(std::size_t(distance) * std::max(block.height, 1), 0x5A);
    for (int y = 0; y < block.height; ++y) {
        const int row = order == RowOrder::BottomUp ? block.height - 1 - y : y;
        std::memcpy(
            block.memory.data() + std::size_t(row) * distance, image.constScanLine(y), rowBytes);
    }
    if (order == RowOrder::BottomUp) {
        // The first image row is stored last and the stride steps back: with 2 by 3 pixels, scan0
        // is at byte 16 and the stride is -8. In either order scan0 points into block.memory and
        // holds only while that buffer lives.
        block.stride = -distance;
        block.scan0 = block.memory.data() + std::size_t(block.height - 1) * distance;
    } else {
        block.stride = distance;
        block.scan0 = block.memory.data();
    }
    return block;
}

QString wrongPixel(const QString& what, int x, int y, QRgb seen, QRgb expected)
{
    return QStringLiteral("%1 pixel %2,%3 is %4, not %5")
        .arg(what)
        .arg(x)
        .arg(y)
        .arg(seen, 8, 16)
        .arg(expected, 8, 16);
}

// An empty string means no pixel differs by more than the tolerance, which applies to each
// channel, alpha included. FF102030 against FD112030 differs by 2, so it passes at 2 and is
// reported at 1.
QString firstDifference(const QImage& a, const QImage& b, int tolerance)
{
    if (a.size() != b.size() || a.format() != b.format())
        return QStringLiteral("size or format differs");
    // 32-bit pixels as stored; any other format (a grey decode) as Qt reads it out.
    const bool stored = a.depth() == 32;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p
                = stored ? reinterpret_cast<const QRgb*>(a.constScanLine(y))[x] : a.pixel(x, y);
            const QRgb q
                = stored ? reinterpret_cast<const QRgb*>(b.constScanLine(y))[x] : b.pixel(x, y);
            const int d = std::max(channelDistance(p, q), std::abs(qAlpha(p) - qAlpha(q)));
            if (d > tolerance)
                return QStringLiteral("%1,%2: #%3 against #%4")
                    .arg(x)
                    .arg(y)
                    .arg(p, 8, 16, QLatin1Char('0'))
                    .arg(q, 8, 16, QLatin1Char('0'));
        }
    }
    return {};
}

int channelDistance(QRgb a, QRgb b)
{
    return std::max({ std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
        std::abs(qBlue(a) - qBlue(b)) });
}

// The field needs its colon: with "VmHWM:" the rest of the line trims to a number and "kB", and
// the number is returned. An absent field gives 0, as does a system without this file.
long long procStatusKiB(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // Read whole, because /proc files report a size of zero.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(qsizetype(qstrlen(field))).trimmed().split(' ').first().toLongLong();
    return 0;
}

QStringList scans(const Gdiplus::TGPRegion& region)
{
    std::vector<Gdiplus::TGPRect> rects(region.GetRegionScansCount());
    Gdiplus::INT count = Gdiplus::INT(rects.size());
    QStringList out;
    if (region.GetRegionScans(rects.data(), &count) != Gdiplus::Ok)
        return { "GetRegionScans failed" };
    // Bounded by the count as the call left it, not by the vector's size.
    for (int i = 0; i < count; ++i)
        out << QStringLiteral("%1,%2 %3x%4")
                   .arg(rects[i].X)
                   .arg(rects[i].Y)
                   .arg(rects[i].Width)
                   .arg(rects[i].Height);
    return out;
}

int countPixels(const QImage& image, QRgb color)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) == color;
    return count;
}

// Everything but '.' counts, so coloured characters are shape too.
int shapeArea(const QStringList& art)
{
    int count = 0;
    for (const QString& row : art)
        count += int(row.size() - row.count(u'.'));
    return count;
}

QList<FolderName> folderNamesOfEveryKind()
{
    // The first two are not valid UTF-8: E9 opens a sequence that the name's end cuts short, and
    // FF and FE never occur in it.
    return {
        { "0xE9", QByteArray("caf\xE9") },
        { "0xFF 0xFE", QByteArray("\xFF\xFE") },
        { "valid multi-byte", QByteArray("\xE7\x94\xBB\xE5\x83\x8F") },
    };
}
