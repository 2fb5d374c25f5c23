// SPDX-License-Identifier: MIT
#include "export/ExportSource.h"

#include <cstring>

void packRowBits(const std::vector<ExportSpan>& spans, int width, bool leastSignificantFirst,
    std::vector<unsigned char>* row)
{
    row->assign(std::size_t(width + 7) / 8, 0);
    unsigned char* bytes = row->data();
    // The bits of pixels a .. e - 1 of one byte (0 <= a < e <= 8).
    auto bits = [leastSignificantFirst](int a, int e) {
        const unsigned from = leastSignificantFirst ? 0xFFu << a : 0xFFu >> a;
        const unsigned to = leastSignificantFirst ? 0xFFu >> (8 - e) : 0xFFu << (8 - e);
        return (unsigned char)(from & to);
    };
    // A run costs its bytes, not its pixels: a mask at each end, whole bytes between.
    for (const ExportSpan& span : spans) {
        const int first = span.x1 >> 3;
        const int last = (span.x2 - 1) >> 3;
        if (first == last) {
            bytes[first] |= bits(span.x1 & 7, ((span.x2 - 1) & 7) + 1);
            continue;
        }
        bytes[first] |= bits(span.x1 & 7, 8);
        if (last > first + 1)
            std::memset(bytes + first + 1, 0xFF, std::size_t(last - first - 1));
        bytes[last] |= bits(0, ((span.x2 - 1) & 7) + 1);
    }
}
