// SPDX-License-Identifier: MIT
#include "imaging/LoadReport.h"

#include <cerrno>
#include <sys/stat.h>

namespace Imaging {

namespace {

// A repaint loads its two files on two threads at once, so each thread has its own.
thread_local LoadReport t_report;

// None and Read both count as no failure, so a decode that fails after its header was reported can
// still replace Read. A failure stays until startLoadReport clears it.
bool failedAlready()
{
    return t_report.outcome != LoadReport::Outcome::None
        && t_report.outcome != LoadReport::Outcome::Read;
}

// Resets the whole report, so callers write their details after it. They also test failedAlready
// themselves, because the early return here would not stop them from overwriting the first
// failure's details.
void fail(LoadReport::Outcome outcome)
{
    if (failedAlready())
        return;
    // The format outlives the reset: a limit exceeded after reportRead still tells which format
    // was read, while the size and scale go back to their defaults.
    const ImageFormat format = t_report.format;
    t_report = {};
    t_report.outcome = outcome;
    t_report.format = format;
}

} // namespace

LoadReport lastLoadReport()
{
    return t_report;
}

void startLoadReport()
{
    t_report = {};
}

void reportOpenFailed(int error)
{
    if (failedAlready())
        return;
    // ENOTDIR means a part of the path is not a folder, ELOOP too many symbolic links; both count
    // as a name that leads nowhere.
    const bool missing = error == ENOENT || error == ENOTDIR || error == ELOOP;
    fail(missing                                ? LoadReport::Outcome::Missing
            : error == EACCES || error == EPERM ? LoadReport::Outcome::NoPermission
                                                : LoadReport::Outcome::Unreadable);
    t_report.error = error;
}

void reportNotRegularFile(unsigned mode)
{
    if (failedAlready())
        return;
    fail(LoadReport::Outcome::NotRegularFile);
    t_report.what = S_ISDIR(mode)        ? QStringLiteral("a folder")
        : S_ISFIFO(mode)                 ? QStringLiteral("a FIFO")
        : S_ISSOCK(mode)                 ? QStringLiteral("a socket")
        : S_ISCHR(mode) || S_ISBLK(mode) ? QStringLiteral("a device")
                                         : QStringLiteral("not a regular file");
}

void reportUnreadable(int error)
{
    if (failedAlready())
        return;
    fail(LoadReport::Outcome::Unreadable);
    t_report.error = error;
}

// A figure equal to the limit passes. The result is true even when an earlier failure keeps its
// place in the report, so the caller still refuses the file.
bool overLimit(const char* name, std::int64_t figure, std::int64_t limit)
{
    if (figure <= limit)
        return false;
    reportOverLimit(name, figure, limit);
    return true;
}

void reportOverLimit(const char* name, std::int64_t figure, std::int64_t limit)
{
    if (failedAlready())
        return;
    fail(LoadReport::Outcome::OverLimit);
    t_report.what = QString::fromLatin1(name);
    t_report.figure = figure;
    t_report.limit = limit;
}

void reportNotAPicture()
{
    // No test is needed first, as fail makes it and no details follow.
    fail(LoadReport::Outcome::NotAPicture);
}

void reportDamaged(ImageFormat format, const QString& where)
{
    if (failedAlready())
        return;
    fail(LoadReport::Outcome::Damaged);
    t_report.format = format;
    t_report.what = where;
}

void reportRead(ImageFormat format, QSize size)
{
    if (failedAlready())
        return;
    // Does not go through fail: only None or Read gets here, and neither has failure details to
    // clear.
    t_report.outcome = LoadReport::Outcome::Read;
    t_report.format = format;
    t_report.size = size;
    t_report.eighths = 8;
}

void reportDecodeScale(int eighths)
{
    // A decode that succeeds after a failure was reported leaves that failure as it is.
    if (t_report.outcome == LoadReport::Outcome::Read)
        t_report.eighths = eighths;
}

const char* formatName(ImageFormat format)
{
    switch (format) {
    case ImageFormat::Bmp:
        return "BMP";
    case ImageFormat::Jpeg:
        return "JPEG";
    case ImageFormat::Png:
        return "PNG";
    case ImageFormat::Gif:
        return "GIF";
    case ImageFormat::Ico:
        return "ICO";
    case ImageFormat::Cur:
        return "CUR";
    }
    // Reached only by a value outside the enum.
    return "?";
}

} // namespace Imaging
