// SPDX-License-Identifier: MIT
#include "export/AdlerRuns.h"

// Over bytes b[0] .. b[n - 1] the checksum's halves go from (a, b) to
//   a + S  and  b + n * a + n * S - I,  with S = sum b[i] and I = sum i * b[i],
// all modulo 65521 (the sum of (n - i) * b[i] is what each byte adds to b, once for each
// byte from it to the end); appendPixels, in the header, says what a run adds to S and I.
// k copies of a stretch take (a, b) to a + k * S and b + k * (n * a + W) + n * S * k (k - 1) / 2,
// with W = n * S - I.

namespace {

constexpr std::uint64_t kBase = 65521;

} // namespace

void AdlerRuns::appendReduced(std::uint64_t count, std::uint64_t sum, std::uint64_t byPlace)
{
    const std::uint64_t c = count % kBase;
    const std::uint64_t o = m_length % kBase;
    const std::uint64_t pairs = 2 * sum % kBase * c % kBase * ((count + kBase - 1) % kBase);
    m_weighted = (m_weighted % kBase + c * ((o * sum + byPlace) % kBase) + pairs) % kBase;
    m_length += 4 * count;
}

void AdlerRuns::appendByte(unsigned char byte)
{
    if (m_length + 1 < kExact)
        m_weighted += m_length * byte;
    else
        m_weighted = (m_weighted % kBase + m_length % kBase * byte) % kBase;
    m_sum += byte;
    m_length += 1;
}

std::uint32_t AdlerRuns::continued(std::uint32_t adler, long long times) const
{
    const std::uint64_t a = adler & 0xFFFF;
    const std::uint64_t b = adler >> 16;
    const std::uint64_t n = m_length % kBase;
    const std::uint64_t s = m_sum % kBase;
    const std::uint64_t w = (n * s + kBase - m_weighted % kBase) % kBase;
    const std::uint64_t k = std::uint64_t(times);
    const std::uint64_t pairs = k % 2 == 0 ? (k / 2) % kBase * ((k + kBase - 1) % kBase) % kBase
                                           : k % kBase * ((k - 1) / 2 % kBase) % kBase;
    const std::uint64_t kk = k % kBase;
    const std::uint64_t newB = (b + kk * ((n * a + w) % kBase) + n * s % kBase * pairs) % kBase;
    const std::uint64_t newA = (a + kk * s) % kBase;
    return std::uint32_t(newB << 16 | newA);
}
