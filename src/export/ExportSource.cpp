// SPDX-License-Identifier: MIT
#include "export/ExportSource.h"

#include <cstring>

void packRowBits(const std::vector<ExportSpan>& spans, int width, bool leastSignificantFirst,
    std::vector<unsigned char>* row)
{
    row->assign(std::size_t(width + 7) / 8, 0);
    unsigned char* bytes = row->data();
    auto bit = [leastSignificantFirst](int x) {
        return (unsigned char)(leastSignificantFirst ? 1u << (x & 7) : 0x80u >> (x & 7));
    };
    for (const ExportSpan& span : spans) {
        int x = span.x1;
        // The partial byte at each end bit by bit, the whole bytes between at once: a
        // wide run costs its bytes, not its pixels.
        for (; x < span.x2 && (x & 7) != 0; ++x)
            bytes[x >> 3] |= bit(x);
        const int wholeEnd = span.x2 & ~7;
        if (x < wholeEnd) {
            std::memset(bytes + (x >> 3), 0xFF, std::size_t(wholeEnd - x) >> 3);
            x = wholeEnd;
        }
        for (; x < span.x2; ++x)
            bytes[x >> 3] |= bit(x);
    }
}
