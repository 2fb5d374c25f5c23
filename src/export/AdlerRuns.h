// SPDX-License-Identifier: MIT
#pragma once

#include <cstdint>

// The Adler-32 (RFC 1950) contribution of a stretch of bytes built from runs of one
// 4-byte pixel, summed from the runs rather than the bytes: a run of any length costs a
// few multiplications, a run of zero bytes an addition, and the stretch repeated down a
// band is added in closed form. What the PNG writer checksums its rows with, since reading
// every byte of a row made of runs would cost more than coding it.
//
// Edges: an empty stretch (the default, or after clear()) leaves a checksum as it was; a
// count of 0 adds nothing; continued() with times 0 returns `adler` unchanged. Sums are
// kept exact while that costs nothing (a stretch under 16 MiB, a row of 4 million pixels)
// and modulo 65521 beyond, so nothing overflows for any stretch under 2^54 bytes.
class AdlerRuns
{
public:
    AdlerRuns() = default;

    long long length() const { return (long long)m_length; }

    // Appends the four bytes `pixel` repeated `count` times. Inline, so that a caller with
    // a constant pixel pays for its run a multiplication or two (none for zero bytes).
    void appendPixels(const unsigned char pixel[4], long long count)
    {
        // A pixel p[0..3] appended c times at offset o adds c * sum p[j] to the sum, and
        // the sum over k < c of sum p[j] * (o + 4k + j) to the weighted sum, which is
        // c * (o * sum p[j] + sum j * p[j]) + 2 * sum p[j] * c (c - 1).
        const std::uint64_t c = std::uint64_t(count);
        const std::uint64_t sum = std::uint64_t(pixel[0]) + pixel[1] + pixel[2] + pixel[3];
        if (sum == 0) {
            m_length += 4 * c;
            return;
        }
        const std::uint64_t byPlace = std::uint64_t(pixel[1]) + 2u * pixel[2] + 3u * pixel[3];
        m_sum += c * sum;
        if (m_length + 4 * c < kExact) {
            m_weighted += c * (m_length * sum + byPlace) + 2 * sum * c * (c - 1);
            m_length += 4 * c;
            return;
        }
        appendReduced(c, sum, byPlace);
    }
    // Appends one byte (a row's filter byte).
    void appendByte(unsigned char byte);
    void clear() { *this = AdlerRuns(); }

    // The checksum `adler` (zlib's convention: 1 for no bytes yet) continued over this
    // stretch, `times` times in a row.
    std::uint32_t continued(std::uint32_t adler, long long times = 1) const;

private:
    // Below 2^24 bytes the weighted sum, at most 255 n^2 / 2, is kept exact in 64 bits;
    // from there on it is kept modulo 65521.
    static constexpr std::uint64_t kExact = std::uint64_t(1) << 24;
    void appendReduced(std::uint64_t count, std::uint64_t sum, std::uint64_t byPlace);

    // For bytes b[0] .. b[n - 1]: n, the sum of b[i] and the sum of i * b[i].
    std::uint64_t m_length = 0;
    std::uint64_t m_sum = 0;
    std::uint64_t m_weighted = 0;
};
