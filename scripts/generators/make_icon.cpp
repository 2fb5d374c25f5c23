// SPDX-License-Identifier: MIT
// Draws the application icon, a green star on an evening sky, and writes it as an icon
// group: 256 x 256 stored as PNG, then 48, 32, 24 and 16 pixels as 32-bit bitmaps with
// their transparency masks.
//   make_icon OUTPUT.ico           the icon group (res/MAINICON.ico)
//   make_icon --png SIZE OUT.png   one size as PNG, for the desktop's icon theme; the
//                                  build makes each size of the group this way

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtEndian>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QImage drawIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);

    QPainterPath tile;
    tile.addRoundedRect(QRectF(8, 8, 240, 240), 44, 44);
    QLinearGradient sky(0, 8, 0, 248);
    sky.setColorAt(0, QColor(52, 96, 176));
    sky.setColorAt(1, QColor(250, 186, 120));
    p.fillPath(tile, sky);

    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 == 0 ? 104 : 44;
        const double angle = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(128 + radius * std::cos(angle), 136 + radius * std::sin(angle));
    }
    p.setPen(QPen(QColor(0, 70, 0), 6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(QColor(0, 128, 0));
    p.drawPolygon(star);
    return image;
}

void put16(QByteArray& out, quint16 v)
{
    v = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&v), 2);
}

void put32(QByteArray& out, quint32 v)
{
    v = qToLittleEndian(v);
    out.append(reinterpret_cast<const char*>(&v), 4);
}

QByteArray png(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A 32-bit icon bitmap: the header gives twice the height (colour rows, then mask rows),
// rows run bottom-up, and the 1-bit mask marks the fully transparent pixels.
QByteArray dib(const QImage& image)
{
    const int size = image.width();
    const int maskRow = (size + 31) / 32 * 4;
    QByteArray out;
    put32(out, 40);
    put32(out, size);
    put32(out, size * 2);
    put16(out, 1);
    put16(out, 32);
    put32(out, 0);
    put32(out, size * size * 4 + maskRow * size);
    for (int i = 0; i < 4; ++i)
        put32(out, 0);
    for (int y = size - 1; y >= 0; --y)
        out.append(reinterpret_cast<const char*>(image.constScanLine(y)), size * 4);
    for (int y = size - 1; y >= 0; --y) {
        QByteArray row(maskRow, '\0');
        for (int x = 0; x < size; ++x)
            if (qAlpha(image.pixel(x, y)) == 0)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        out += row;
    }
    return out;
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc == 4 && !std::strcmp(argv[1], "--png")) {
        const int size = std::atoi(argv[2]);
        if (size < 1 || size > 1024
            || !drawIcon(size).save(QString::fromLocal8Bit(argv[3]), "PNG")) {
            std::fprintf(stderr, "make_icon: cannot write %s at %s pixels\n", argv[3], argv[2]);
            return 1;
        }
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.ico | --png SIZE OUTPUT.png\n", argv[0]);
        return 2;
    }
    const int sizes[] = { 256, 48, 32, 24, 16 };
    QList<QByteArray> images;
    for (const int size : sizes)
        images << (size == 256 ? png(drawIcon(size)) : dib(drawIcon(size)));

    QByteArray ico;
    put16(ico, 0);
    put16(ico, 1); // icon, not cursor
    put16(ico, quint16(images.size()));
    quint32 offset = 6 + 16 * quint32(images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        ico.append(char(sizes[i] == 256 ? 0 : sizes[i])); // 0 stands for 256
        ico.append(char(sizes[i] == 256 ? 0 : sizes[i]));
        ico.append('\0'); // no palette
        ico.append('\0');
        put16(ico, 1); // planes
        put16(ico, 32); // bits per pixel
        put32(ico, quint32(images[i].size()));
        put32(ico, offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray& image : images)
        ico += image;

    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(ico) != ico.size()) {
        std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
