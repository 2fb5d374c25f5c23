// SPDX-License-Identifier: MIT
#include "JpegWriter.h"
#include "SeedFiles.h"
#include "imaging/DecodeScale.h"
#include "imaging/Recognition.h"
#include "imaging/WorkCounters.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace Imaging;

Q_DECLARE_METATYPE(Imaging::ImageFormat)

namespace {

// Noise, so that the JPEG of it is larger than the first read of a file (64 KiB) and its
// decode goes on past the bytes its header was read from.
QImage noise(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    QRandomGenerator random(17);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, random.generate() | 0xFF000000u);
    return image;
}

} // namespace

class tst_Recognition : public QObject
{
    Q_OBJECT

private slots:
    void headerParsedOnceARepaint_data();
    void headerParsedOnceARepaint();
};

void tst_Recognition::headerParsedOnceARepaint_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<ImageFormat>("format");
    QTest::addColumn<QSize>("target");

    const std::pair<ImageFormat, const char*> formats[] { { ImageFormat::Bmp, "BMP" },
        { ImageFormat::Jpeg, "JPEG" }, { ImageFormat::Png, "PNG" }, { ImageFormat::Gif, "GIF" },
        { ImageFormat::Ico, "ICO" }, { ImageFormat::Cur, "CUR" } };
    for (const auto& [format, name] : formats) {
        int n = 0;
        for (const QByteArray& seed : seedFiles(format))
            QTest::addRow("%s seed %d", name, n++) << seed << format << QSize(202, 165);
    }
    const QByteArray large = writeJpeg(noise(QSize(640, 480)), {});
    QVERIFY(large.size() > 64 * 1024);
    QTest::newRow("JPEG past the first read, reduced")
        << large << ImageFormat::Jpeg << QSize(160, 120);
    QTest::newRow("JPEG past the first read, whole")
        << large << ImageFormat::Jpeg << QSize(640, 480);
}

// What a repaint does with a file: read and recognise it, then decode it at the scale the
// engine picks for the panel. Recognition's parse of the header is the only one: the
// decode goes on from its record (for JPEG, with the decompressor that read the markers).
void tst_Recognition::headerParsedOnceARepaint()
{
    QFETCH(QByteArray, file);
    QFETCH(ImageFormat, format);
    QFETCH(QSize, target);

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("picture"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    QCOMPARE(out.write(file), file.size());
    out.close();

    resetWorkCounters();
    EncodedImage encoded;
    QCOMPARE(int(readImageFile(path, &encoded)), int(Ok));
    QCOMPARE(encoded.format, format);
    const int eighths = drawScaleEighths(encoded, target);
    QImage decoded;
    QCOMPARE(int(decodeImage(encoded, eighths, &decoded)), int(Ok));
    QCOMPARE(decoded.size(), scaledSize(encoded, eighths));
    QCOMPARE(workCounters().headersParsed, 1);
}

QTEST_GUILESS_MAIN(tst_Recognition)
#include "tst_recognition.moc"
