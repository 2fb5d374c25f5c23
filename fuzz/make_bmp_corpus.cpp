// SPDX-License-Identifier: MIT
// Writes the fuzzer's seed corpus: one file of every bitmap layout the decoder reads.

#include "BmpWriter.h"

#include <QDir>
#include <QFile>
#include <cstdio>

// Returns 2 for wrong usage, 1 when a file cannot be written and 0 on success. The first failure
// stops the run.
int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS-FOLDER\n", argv[0]);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QDir().mkpath(out.path());
    // Thirteen pixels a row, so rows below 32 bits need padding: at 24 bits, 39 bytes become 40.
    // The picture has nine different characters, too many for one bit, hence the separate
    // two-colour picture.
    const QStringList art { ".....#######.", "..rr..g..bb..", ".y.........c.", "..w#######w..",
        "......t......" };
    const QStringList twoColours { "..#", "#.#" };
    using M = std::array<std::uint32_t, 4>;
    const QList<std::pair<QStringList, BmpVariant>> variants {
        { twoColours, { 1 } },
        { art, { 4 } },
        { art, { 8, 0, 40, false, 9 } },
        { art, { 16 } },
        { art, { 16, 3, 40, false, 0, M { 0xF800, 0x07E0, 0x001F, 0 } } },
        { art, { 16, 6, 40, false, 0, M { 0x0F00, 0x00F0, 0x000F, 0xF000 } } },
        { art, { 24 } },
        { art, { 24, 0, 40, true } },
        { art, { 32 } },
        { art, { 32, 3, 124, false, 0, M { 0xFF00, 0xFF0000, 0xFF000000, 0xFF } } },
        { art, { 32, 3, 56, false, 0, M { 0x3FF00000, 0xFFC00, 0x3FF, 0 } } },
        { art, { 8, 1 } },
        { art, { 4, 2 } },
        { art, { 8, 0, 12 } },
        { art, { 24, 0, 108 } },
        { art, { 4, 0, 64 } },
    };
    int n = 0;
    for (const auto& [picture, variant] : variants) {
        // Numbers are padded to two digits, so the sixteen variants become seed-00.bmp to
        // seed-15.bmp in list order. Inserting a variant in the middle renumbers those after it.
        QFile file(out.filePath(QStringLiteral("seed-%1.bmp").arg(n++, 2, 10, QChar('0'))));
        if (!file.open(QIODevice::WriteOnly) || file.write(writeBmp(picture, variant)) < 0) {
            std::fprintf(stderr, "make_bmp_corpus: cannot write into %s\n", argv[1]);
            return 1;
        }
    }
    return 0;
}
