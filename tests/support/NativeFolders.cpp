// SPDX-License-Identifier: MIT
#include "NativeFolders.h"

#include "BmpWriter.h"
#include "imaging/FileName.h"

#include <QFile>
#include <QStringList>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Makes folders and files through POSIX calls, so that the raw bytes of a name reach the system as
// they are. make() notes each path for the destructor to remove, and the folder saved by the
// constructor is the one restoreCurrentFolder() returns to. A write that stores fewer bytes than
// asked counts as failed.
bool NativeFolders::write(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), std::size_t(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

NativeFolders::NativeFolders()
{
    char buffer[4096];
    if (::getcwd(buffer, sizeof buffer))
        m_startedIn = buffer;
}

NativeFolders::~NativeFolders()
{
    // Comes first, as the process may still be inside a folder that is about to be removed.
    restoreCurrentFolder();
    for (const QByteArray& folder : std::as_const(m_made)) {
        ::unlink((folder + "/503.bmp").constData());
        ::rmdir(folder.constData());
    }
}

QByteArray NativeFolders::make(const QByteArray& name)
{
    const QByteArray path = QFile::encodeName(m_dir.path()) + '/' + name;
    if (::mkdir(path.constData(), 0755) != 0 && errno != EEXIST)
        return {};
    // An existing folder is accepted above, so a repeated name must not be listed twice.
    if (!m_made.contains(path))
        m_made << path;
    const QStringList art { "....", ".##.", "...." };
    if (!write(path + "/503.bmp", writeBmp(art, BmpVariant {})))
        return {};
    return path;
}

bool NativeFolders::restoreCurrentFolder() const
{
    return !m_startedIn.isEmpty() && ::chdir(m_startedIn.constData()) == 0;
}

QString NativeFolders::named(const QByteArray& path, bool asCurrentFolder)
{
    if (!asCurrentFolder)
        return Imaging::fileNameFromNative(path);
    if (::chdir(path.constData()) != 0)
        return {};
    return Imaging::currentFolderName();
}
