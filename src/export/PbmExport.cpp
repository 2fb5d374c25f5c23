// SPDX-License-Identifier: MIT
#include "export/PbmExport.h"

// Packs the bits of each group of equal rows once and writes the same bytes for every row from y1
// up to, not including, y2.
void writePbm(const ExportSource& source, ExportFile* out)
{
    const int width = source.size.width();
    out->write("P4\n");
    out->writeNumber(width);
    out->write(' ');
    out->writeNumber(source.size.height());
    out->write('\n');
    std::vector<ExportSpan> spans;
    std::vector<unsigned char> bits;
    forEachRowGroup(source, &spans, [&](int y1, int y2, const std::vector<ExportSpan>& band) {
        packRowBits(band, width, false, &bits);
        // Borrows the bytes of `bits`, so it is made after each packing.
        const std::string_view row(reinterpret_cast<const char*>(bits.data()), bits.size());
        for (int y = y1; y < y2; ++y)
            out->write(row);
    });
}
