// SPDX-License-Identifier: MIT
#include "imaging/FileSnapshot.h"

#include "imaging/FileName.h"
#include "imaging/ImageLimits.h"
#include "imaging/LoadReport.h"
#include "imaging/WorkCounters.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <new>
#include <unistd.h>

namespace Imaging {

FileSnapshot::~FileSnapshot()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// Opening without blocking and checking the open descriptor keeps a FIFO or a terminal
// behind the name from stalling the caller, and leaves no window between check and read.
Status FileSnapshot::open(const QString& path, LoadReport* report)
{
    const QByteArray native = nativeFileName(path);
    m_fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (m_fd < 0) {
        reportOpenFailed(report, errno);
        return FileNotFound;
    }
    if (::fstat(m_fd, &m_opened) != 0) {
        reportUnreadable(report, errno);
        return FileNotFound;
    }
    if (!S_ISREG(m_opened.st_mode)) {
        reportNotRegularFile(report, m_opened.st_mode);
        return FileNotFound;
    }
    if (overLimit(report, "file size", m_opened.st_size, kMaxFileBytes))
        return OutOfMemory;
    return Ok;
}

FileSnapshot::Read FileSnapshot::readFirst(qint64 count, QByteArray* bytes)
{
    const qint64 size = m_opened.st_size;
    // One byte past the stated size, when the whole file is wanted, tells a file that goes
    // on from one that ends where it says.
    const qint64 wanted = count >= size ? size + 1 : count;
    qint64 have = std::min<qint64>(bytes->size(), wanted); // an earlier read may reach further
    try {
        bytes->resize(wanted);
    } catch (const std::bad_alloc&) {
        bytes->clear();
        return Read::Failed;
    }
    while (have < wanted) {
        const ssize_t n = ::pread(m_fd, bytes->data() + have, std::size_t(wanted - have), have);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            bytes->clear();
            return Read::Failed;
        }
        if (n == 0)
            break;
        have += n;
        countBytesRead(n);
    }
    bytes->resize(have);
    const bool whole = count >= size;
    if (whole ? have != size : have != wanted)
        return Read::FileChanged;
    return Read::Ok;
}

bool FileSnapshot::unchanged() const
{
    struct stat now
    {
    };
    if (::fstat(m_fd, &now) != 0)
        return false;
    const struct stat& then = m_opened;
    return now.st_size == then.st_size && now.st_mtim.tv_sec == then.st_mtim.tv_sec
        && now.st_mtim.tv_nsec == then.st_mtim.tv_nsec && now.st_ctim.tv_sec == then.st_ctim.tv_sec
        && now.st_ctim.tv_nsec == then.st_ctim.tv_nsec;
}

} // namespace Imaging
