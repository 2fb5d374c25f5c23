// SPDX-License-Identifier: MIT
// Draws the program's two sample pictures: a landscape photo stand-in (051946.jpg) and a
// shape on a flat key colour (503.bmp). Everything is drawn from fixed numbers, so every
// run writes the same pictures.

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>
#include <cmath>
#include <cstdio>

namespace {

QImage landscape()
{
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, 300);
    sky.setColorAt(0, QColor(38, 84, 160));
    sky.setColorAt(0.7, QColor(246, 170, 110));
    sky.setColorAt(1, QColor(255, 214, 150));
    p.fillRect(image.rect(), sky);

    QRadialGradient sun(470, 230, 70);
    sun.setColorAt(0, QColor(255, 250, 220));
    sun.setColorAt(0.35, QColor(255, 236, 160));
    sun.setColorAt(1, QColor(255, 200, 120, 0));
    p.fillRect(image.rect(), sun);

    auto ridge = [&](int base, double amplitude, double wavelength, double phase, QColor near,
                     QColor far) {
        QPainterPath path(QPointF(0, 480));
        for (int x = 0; x <= 640; x += 4) {
            const double y = base - amplitude * std::sin(x / wavelength + phase)
                - amplitude * 0.4 * std::sin(x / (wavelength * 0.37) + 2 * phase);
            path.lineTo(x, y);
        }
        path.lineTo(640, 480);
        QLinearGradient shade(0, base - amplitude, 0, 480);
        shade.setColorAt(0, far);
        shade.setColorAt(1, near);
        p.fillPath(path, shade);
    };
    ridge(270, 40, 90, 0.3, QColor(92, 70, 110), QColor(150, 110, 140));
    ridge(320, 30, 60, 1.7, QColor(40, 60, 50), QColor(80, 100, 80));

    QLinearGradient lake(0, 360, 0, 480);
    lake.setColorAt(0, QColor(210, 150, 120));
    lake.setColorAt(1, QColor(30, 50, 90));
    p.fillRect(QRect(0, 360, 640, 120), lake);
    p.end();

    // Grain, as a camera sensor leaves it, so the picture compresses like a photo.
    QRandomGenerator grain(51946);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int n = int(grain.bounded(13)) - 6;
            line[x] = qRgb(qBound(0, qRed(line[x]) + n, 255), qBound(0, qGreen(line[x]) + n, 255),
                qBound(0, qBlue(line[x]) + n, 255));
        }
    }
    return image;
}

// A five-pointed star with a round hole and a loose dot, on magenta. Drawn without
// anti-aliasing, so the edge pixels are the shape's own colours and not blends with the key.
QImage shape()
{
    QImage image(160, 120, QImage::Format_RGB32);
    image.fill(QColor(255, 0, 255));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);

    QPolygonF star;
    for (int i = 0; i < 10; ++i) {
        const double radius = i % 2 == 0 ? 56 : 23;
        const double angle = -M_PI / 2 + i * M_PI / 5;
        star << QPointF(80 + radius * std::cos(angle), 62 + radius * std::sin(angle));
    }
    QLinearGradient fill(0, 6, 0, 118);
    fill.setColorAt(0, QColor(255, 200, 40));
    fill.setColorAt(1, QColor(220, 90, 20));
    p.setBrush(fill);
    p.drawPolygon(star);

    p.setBrush(QColor(255, 0, 255));
    p.drawEllipse(QPointF(80, 64), 10, 10);
    p.setBrush(QColor(30, 30, 160));
    p.drawEllipse(QPointF(140, 20), 8, 8);
    return image;
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT-FOLDER\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.exists() && !QDir().mkpath(out.path())) {
        std::fprintf(stderr, "make_samples: cannot create %s\n", argv[1]);
        return 1;
    }
    const bool ok = landscape().save(out.filePath("051946.jpg"), "JPEG", 88)
        && shape().save(out.filePath("503.bmp"), "BMP");
    if (!ok) {
        std::fprintf(stderr, "make_samples: cannot write the pictures into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
