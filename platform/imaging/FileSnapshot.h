// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/ImagingStatus.h"

#include <QByteArray>
#include <QString>

#include <sys/stat.h>

namespace Imaging {

struct LoadReport;

// One consistent read of a picture file: its beginning first, so that a header can refuse
// the file before the rest is read, then, if wanted, the rest. Only regular files are read,
// and never more than the size the file had when it was opened, plus one byte to notice a
// file that is longer than it says (a pseudo-file of /proc reports 0 and never ends).
// Every byte read is counted in workCounters().bytesRead.
class FileSnapshot
{
public:
    FileSnapshot() = default;
    ~FileSnapshot();
    FileSnapshot(const FileSnapshot&) = delete;
    FileSnapshot& operator=(const FileSnapshot&) = delete;

    // Opens the file without blocking; `path` is encoded by nativeFileName (FileName.h), so
    // a name decoded there opens the very bytes it came from. A missing file, a folder, a FIFO, a
    // device or a file that cannot be opened is FileNotFound; a file over kMaxFileBytes is
    // OutOfMemory. Why goes to `report` (LoadReport.h), which may be null.
    Status open(const QString& path, LoadReport* report);
    // The file's size when it was opened.
    qint64 size() const { return m_opened.st_size; }

    // Reads the file's first `count` bytes (all of them when the file is shorter) into
    // `bytes`, keeping what an earlier call read, and dropping what it read past `count`.
    // A file shorter or longer than it was when opened is FileChanged; a read error is
    // FileNotFound.
    enum class Read
    {
        Ok,
        FileChanged,
        Failed
    };
    Read readFirst(qint64 count, QByteArray* bytes);
    // Whether the file is still the version that was opened (size, modification and
    // change times), checked after the last read.
    bool unchanged() const;

private:
    int m_fd = -1;
    struct stat m_opened
    {
    };
};

} // namespace Imaging
