// SPDX-License-Identifier: MIT
// Not a test: writes the costliest files each limit lets through, one folder per file and
// role, each with the sample picture in the other role, for repaint-cost to measure:
//   worst-files SAMPLES-FOLDER OUT-FOLDER
// The README's figures for the limits come from these.

#include "BmpWriter.h"
#include "GifWriter.h"
#include "JpegWriter.h"
#include "PngWriter.h"
#include "imaging/ImageLimits.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRandomGenerator>
#include <cstdio>

using namespace Imaging;

namespace {

// Every other pixel a shape pixel, each row shifted by one: a run per two pixels.
QStringList alternatingArt(QSize size)
{
    QStringList art;
    const QString even = QString(".#").repeated(size.width() / 2 + 1).left(size.width());
    const QString odd = QString("#.").repeated(size.width() / 2 + 1).left(size.width());
    for (int y = 0; y < size.height(); ++y)
        art << (y % 2 ? odd : even);
    return art;
}

QImage noise(QSize size, std::uint32_t seed)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(seed);
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            row[x] = random.generate() | 0xFF000000;
    }
    return image;
}

// A grey PNG of alternating black and white pixels.
QByteArray alternatingPng(QSize size)
{
    PngPicture picture;
    picture.size = size;
    picture.variant.colorType = 0;
    picture.variant.bitDepth = 8;
    picture.samples.resize(std::size_t(size.width()) * size.height());
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            picture.samples[std::size_t(y) * size.width() + x] = (x + y) % 2 ? 255 : 0;
    return writePng(picture);
}

QByteArray noisyGif(QSize size)
{
    GifPicture picture;
    picture.screen = size;
    picture.frame = QRect(QPoint(0, 0), size);
    for (int i = 0; i < 256; ++i)
        picture.globalColors << qRgb(i, 255 - i, (i * 7) % 256);
    picture.indices.resize(qsizetype(size.width()) * size.height());
    QRandomGenerator random(503);
    for (char& index : picture.indices)
        index = char(random.bounded(256));
    return writeGif(picture);
}

bool put(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SAMPLES-FOLDER OUT-FOLDER\n", argv[0]);
        return 2;
    }
    const QDir samples(QString::fromLocal8Bit(argv[1]));
    const QDir out(QString::fromLocal8Bit(argv[2]));
    const QSize square(4096, 4096); // kMaxPixels
    const int widest = int(kMaxSide);
    const int narrow = int(kMaxPixels / kMaxSide);
    const auto rgba16Rows = int(kMaxPngRowBytes / (2048 * 8));
    const QList<std::pair<const char*, QByteArray>> files {
        { "bmp-32bit-alternating-4096x4096", writeBmp(alternatingArt(square), { 32 }) },
        { "bmp-1bit-alternating-4096x4096", writeBmp(alternatingArt(square), { 1 }) },
        { "bmp-1bit-alternating-tallest", writeBmp(alternatingArt(QSize(narrow, widest)), { 1 }) },
        { "bmp-1bit-alternating-widest", writeBmp(alternatingArt(QSize(widest, narrow)), { 1 }) },
        { "png-grey-alternating-4096x4096", alternatingPng(square) },
        { "png-16bit-rgba-noise-48MiB-rows",
            writePng(noisyPngPicture(QSize(2048, rgba16Rows), { 6, 16 }, 51946)) },
        // Noise at the highest quality, as large as the file limits allow.
        { "jpeg-q100-noise-47MiB",
            writeJpeg(noise(QSize(3400, 3400), 1), { JpegVariant::YCbCr, 1, 1, 100 }) },
        { "jpeg-progressive-q100-noise-23MiB",
            writeJpeg(noise(QSize(2850, 2850), 2), { JpegVariant::YCbCr, 1, 1, 100, true }) },
        { "gif-noise-4096x4096", noisyGif(square) },
    };
    for (const auto& [name, bytes] : files) {
        for (const char* role : { "picture", "bitmap" }) {
            const QString folder = out.filePath(QStringLiteral("%1.%2").arg(name, role));
            QDir().mkpath(folder);
            const bool picture = qstrcmp(role, "picture") == 0;
            const QString other = picture ? "503.bmp" : "051946.jpg";
            QFile::remove(QDir(folder).filePath(other));
            if (!put(QDir(folder).filePath(picture ? "051946.jpg" : "503.bmp"), bytes)
                || !QFile::copy(samples.filePath(other), QDir(folder).filePath(other))) {
                std::fprintf(stderr, "worst-files: cannot write into %s\n", qPrintable(folder));
                return 1;
            }
        }
        std::printf("%s: %lld bytes\n", name, static_cast<long long>(bytes.size()));
    }
    return 0;
}
