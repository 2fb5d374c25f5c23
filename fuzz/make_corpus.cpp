// SPDX-License-Identifier: MIT
// Writes the fuzzer's seed corpora, one folder per format: a valid file of every layout
// each decoder reads, from our own writers.

#include "SeedFiles.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char* argv[])
{
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
        return 2;
    }
    using Imaging::ImageFormat;
    const std::pair<ImageFormat, const char*> formats[] { { ImageFormat::Bmp, "bmp" },
        { ImageFormat::Jpeg, "jpeg" }, { ImageFormat::Png, "png" }, { ImageFormat::Gif, "gif" },
        { ImageFormat::Ico, "ico" }, { ImageFormat::Cur, "cur" } };
    for (const auto& [format, name] : formats) {
        const QDir out(QDir(QString::fromLocal8Bit(argv[1])).filePath(QString::fromLatin1(name)));
        QDir().mkpath(out.path());
        int n = 0;
        for (const QByteArray& bytes : seedFiles(format)) {
            QFile file(out.filePath(QStringLiteral("seed-%1").arg(n++, 2, 10, QChar('0'))));
            if (bytes.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(bytes) < 0) {
                std::fprintf(
                    stderr, "make_corpus: cannot write a %s seed into %s\n", name, argv[1]);
                return 1;
            }
        }
    }
    return 0;
}
