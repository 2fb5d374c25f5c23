// SPDX-License-Identifier: MIT
// Writes the fuzzer's seed corpora, one folder per format: a valid file of every layout
// each decoder reads, from our own writers, and small files of the shapes the decoders'
// bounds on work stop (floods of records, data past what the pixels warrant, dense or
// refining JPEG scans), so that the fuzzer starts next to those bounds. The folders are
// named by the format table's short names, which it prints one a line for `make fuzz` to
// run the fuzzer on.

#include "GifWriter.h"
#include "JpegEntropyWriter.h"
#include "PngWriter.h"
#include "SeedFiles.h"
#include "imaging/FormatTable.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

namespace {

// Joins count copies of the pattern; a count of zero gives an empty array.
QByteArray repeated(const QByteArray& pattern, int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += pattern;
    return out;
}

// Small files that make a decoder do much work for few pixels. Formats without such seeds get an
// empty list, so the caller can append the result without a special case.
QList<QByteArray> hostileSeeds(Imaging::ImageFormat format)
{
    using Imaging::ImageFormat;
    const QList<QRgb> two { qRgb(0, 0, 0), qRgb(255, 255, 255) };
    // A complete 2x2 frame with its trailer, put after a flood of records so that a decoder that
    // gets through them still finds a picture.
    const QByteArray tinyFrame = gifFrameDescriptor(QRect(0, 0, 2, 2), {}, false)
        + gifLiteralData(QByteArray::fromHex("00010100")) + gifTrailer();
    // Despite the name, the screen and frame are 2x2. It stops after the frame descriptor, so each
    // seed using it must add its own code size byte and sub-blocks.
    const QByteArray oneByOne
        = gifScreen(QSize(2, 2), two) + gifFrameDescriptor(QRect(0, 0, 2, 2), {}, false);
    switch (format) {
    case ImageFormat::Gif:
        // A sub-block's length byte has to match the data behind it: in the first seed, 28 copies
        // of 9 bytes plus 3 more make 255.
        return {
            // Clear codes only, at 9 bits and at 2; the pixels, then 1-byte sub-blocks.
            oneByOne + char(8)
                + repeated(char(255) + repeated(QByteArray::fromHex("000102040810204080"), 28)
                        + QByteArray(3, 0),
                    8),
            oneByOne + char(1) + repeated(char(255) + QByteArray(255, char(0xAA)), 8),
            oneByOne + char(8) + QByteArray::fromHex("0400020400")
                + repeated(QByteArray::fromHex("0100"), 2000),
            gifScreen(QSize(2, 2), two) + repeated(QByteArray::fromHex("21fe00"), 2000) + tinyFrame,
            gifScreen(QSize(2, 2), two) + QByteArray::fromHex("21fe")
                + repeated(QByteArray::fromHex("0141"), 2000) + char(0) + tinyFrame,
        };
    case ImageFormat::Png: {
        const QByteArray header = pngSignature() + pngIhdr(2, 2, 8, 0);
        // Two rows, each a filter byte and two 8-bit grey pixels, make the 6 bytes.
        const QByteArray rows
            = pngChunk("IDAT", zlibCompressed(QByteArray(6, 0))) + pngChunk("IEND", {});
        // Written out by hand because the repeated blocks have to appear in the stream exactly as
        // given, which a compressor would not do.
        const QByteArray emptyBlocks = QByteArray::fromHex("7801")
            + repeated(QByteArray::fromHex("0208208000"), 2000)
            + QByteArray::fromHex("010600f9ff000000000000") + QByteArray::fromHex("00060001");
        // The first two seeds put their 2000 chunks ahead of valid rows. The lower-case first
        // letter of quIt marks the chunk as ancillary, so a decoder may skip it without knowing
        // it.
        return {
            header + repeated(pngChunk("quIt", {}), 2000) + rows,
            header + repeated(pngChunk("IDAT", {}), 2000) + rows,
            header + pngChunk("IDAT", emptyBlocks) + pngChunk("IEND", {}),
        };
    }
    case ImageFormat::Jpeg:
        return { writeDenseCmykJpeg(QSize(24, 16), 10), writeDenseCmykJpeg(QSize(8, 8), 63),
            writeRefiningJpeg(QSize(16, 16), 32, 13, 8),
            writeRefiningJpeg(QSize(24, 8), 63, 2, 5) };
    default:
        return {};
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
        return 2;
    }
    for (const Imaging::FormatEntry& format : Imaging::formatTable()) {
        const char* name = format.shortName;
        const QDir out(QDir(QString::fromLocal8Bit(argv[1])).filePath(QString::fromLatin1(name)));
        QDir().mkpath(out.path());
        int n = 0;
        for (const QByteArray& bytes : seedFiles(format.format) + hostileSeeds(format.format)) {
            QFile file(out.filePath(QStringLiteral("seed-%1").arg(n++, 2, 10, QChar('0'))));
            if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) < 0) {
                std::fprintf(
                    stderr, "make_corpus: cannot write a %s seed into %s\n", name, argv[1]);
                return 1;
            }
        }
        std::printf("%s\n", name);
    }
    return 0;
}
