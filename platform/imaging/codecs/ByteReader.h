// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

#include <algorithm>
#include <cstdint>

namespace Imaging {

// A bounded view of a file, or of a part of one (an icon's image), or of only its
// beginning: size() is the whole file's (or part's), and a read past the bytes there are
// marks the view as short, so that the caller can read the rest and ask again. Every
// read is checked by has() first; the fields are read little-endian unless named
// otherwise.
class ByteReader
{
public:
    explicit ByteReader(const QByteArray& data, qint64 fileSize = -1)
        : m_data(reinterpret_cast<const std::uint8_t*>(data.constData()))
        , m_have(data.size())
        , m_size(fileSize < 0 ? data.size() : fileSize)
    {
    }
    // The `size` bytes from `offset`, of which only those this view holds are there.
    ByteReader part(qint64 offset, qint64 size) const
    {
        const qint64 have = std::clamp<qint64>(m_have - offset, 0, size);
        return ByteReader(m_data + std::min(offset, m_have), have, size);
    }

    qint64 size() const { return m_size; }
    qint64 available() const { return m_have; }
    bool has(qint64 at, qint64 count) const
    {
        if (at < 0 || count < 0 || at > m_size - count)
            return false;
        if (at > m_have - count) {
            m_short = true;
            return false;
        }
        return true;
    }
    bool isShort() const { return m_short; }
    // Whether the bytes there begin with `prefix` (all of it, or as much as this view
    // holds: a view too short to tell is marked short).
    bool startsWith(QByteArrayView prefix) const
    {
        const qint64 n = std::min<qint64>(prefix.size(), m_have);
        if (!std::equal(m_data, m_data + n, reinterpret_cast<const std::uint8_t*>(prefix.data())))
            return false;
        return has(0, prefix.size());
    }

    std::uint8_t u8(qint64 at) const { return m_data[at]; }
    std::uint16_t u16(qint64 at) const { return std::uint16_t(m_data[at] | m_data[at + 1] << 8); }
    std::uint32_t u32(qint64 at) const
    {
        return std::uint32_t(u16(at)) | std::uint32_t(u16(at + 2)) << 16;
    }
    std::int32_t i32(qint64 at) const { return std::int32_t(u32(at)); }
    std::uint32_t u32BigEndian(qint64 at) const
    {
        return std::uint32_t(m_data[at]) << 24 | std::uint32_t(m_data[at + 1]) << 16
            | std::uint32_t(m_data[at + 2]) << 8 | std::uint32_t(m_data[at + 3]);
    }
    const std::uint8_t* at(qint64 offset) const { return m_data + offset; }

private:
    ByteReader(const std::uint8_t* data, qint64 have, qint64 size)
        : m_data(data)
        , m_have(have)
        , m_size(size)
    {
    }

    const std::uint8_t* m_data;
    qint64 m_have;
    qint64 m_size;
    mutable bool m_short = false;
};

} // namespace Imaging
