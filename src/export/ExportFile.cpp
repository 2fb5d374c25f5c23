// SPDX-License-Identifier: MIT
#include "export/ExportFile.h"

#include "imaging/FileName.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

ExportFile::~ExportFile()
{
    discard();
}

bool ExportFile::open(const QByteArray& path)
{
    m_path = path;
    if (path == "-") {
        m_fd = STDOUT_FILENO;
        return true;
    }
    // Beside the name, so that the rename stays within one file system and one folder; a
    // dot first keeps it out of a plain listing while it is written.
    const qsizetype slash = path.lastIndexOf('/');
    const QByteArray folder = path.left(slash + 1);
    const QByteArray name = path.mid(slash + 1);
    std::random_device seed;
    std::minstd_rand random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temporary
            = folder + '.' + name + ".export-" + QByteArray::number(std::uint32_t(random()), 36);
        // 0666 under the umask is the mode any program's new file gets.
        const int fd = ::open(
            temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_ownsFd = true;
            m_temporary = temporary;
            return true;
        }
        if (errno != EEXIST) {
            fail("cannot be written", errno);
            return false;
        }
    }
    fail("cannot be written", EEXIST);
    return false;
}

void ExportFile::append(std::string_view bytes)
{
    // An empty view may hold a null pointer, which memcpy must not be given.
    if (bytes.empty())
        return;
    std::memcpy(m_buffer.data() + m_used, bytes.data(), bytes.size());
    m_used += bytes.size();
}

void ExportFile::flushAnd(std::string_view bytes)
{
    if (ok() && m_used > 0 && writeOut(m_buffer.data(), m_used))
        m_written += (long long)m_used;
    m_used = 0;
    if (bytes.size() <= m_buffer.size()) {
        append(bytes);
    } else if (ok() && writeOut(bytes.data(), bytes.size())) {
        m_written += (long long)bytes.size();
    }
}

bool ExportFile::writeOut(const char* data, std::size_t size)
{
    if (!ok())
        return false;
    while (size > 0) {
        const ssize_t done = ::write(m_fd, data, size);
        if (done < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot be written", errno);
            return false;
        }
        data += done;
        size -= std::size_t(done);
    }
    return true;
}

bool ExportFile::commit()
{
    if (m_fd < 0 && ok())
        fail("cannot be written", EBADF);
    flushAnd({});
    if (!ok()) {
        discard();
        return false;
    }
    if (!m_ownsFd)
        return true;
    // Synced before the rename, so that after a crash the name holds either the old file
    // or the whole new one, never a file whose blocks were still to be written.
    if (::fsync(m_fd) != 0)
        fail("cannot be written", errno);
    if (::close(m_fd) != 0 && ok())
        fail("cannot be written", errno);
    m_fd = -1;
    m_ownsFd = false;
    if (ok() && ::rename(m_temporary.constData(), m_path.constData()) != 0)
        fail("cannot be replaced", errno);
    if (!ok()) {
        discard();
        return false;
    }
    m_temporary.clear();
    return true;
}

void ExportFile::fail(const char* what, int error)
{
    failWriting(what + QByteArray(" (") + std::strerror(error) + ')');
}

void ExportFile::failWriting(const QByteArray& why)
{
    if (ok())
        m_failure = (m_temporary.isEmpty() && m_path == "-" ? QByteArray("standard output")
                                                            : Imaging::quotedFileName(m_path))
            + ": " + why;
}

void ExportFile::discard()
{
    if (m_ownsFd)
        ::close(m_fd);
    m_ownsFd = false;
    m_fd = -1;
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
}

PutDigits::PutDigits(std::string_view before, int value, std::string_view after)
{
    // At most 2 + 11 + 2 characters: an int has 10 digits and a sign.
    assert(before.size() <= 2 && after.size() <= 2);
    char* at = std::copy(before.begin(), before.end(), m_bytes);
    at = std::to_chars(at, m_bytes + sizeof m_bytes, value).ptr;
    at = std::copy(after.begin(), after.end(), at);
    m_size = unsigned(at - m_bytes);
}
