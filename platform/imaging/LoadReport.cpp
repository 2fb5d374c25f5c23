// SPDX-License-Identifier: MIT
#include "imaging/LoadReport.h"

#include <cerrno>
#include <sys/stat.h>

namespace Imaging {

namespace {

// A report that already holds a failure keeps it: null (nobody listening) counts as one,
// so that every call below returns early on it.
bool failedAlready(const LoadReport* report)
{
    // Read is let through as well as None, so that a decode failing after the header was read can
    // still turn the report into a failure.
    return !report
        || (report->outcome != LoadReport::Outcome::None
            && report->outcome != LoadReport::Outcome::Read);
}

// Starts the failure, keeping the format once it is known. The caller has checked
// failedAlready.
void fail(LoadReport* report, LoadReport::Outcome outcome)
{
    // The reset below puts every field back to its default, so a size or note from an earlier Read
    // does not stay beside the failure; the format is saved first, or it would fall back to Bmp.
    const ImageFormat format = report->format;
    *report = {};
    report->outcome = outcome;
    report->format = format;
}

} // namespace

void startLoadReport(LoadReport* report)
{
    if (report)
        *report = {};
}

void reportOpenFailed(LoadReport* report, int error)
{
    if (failedAlready(report))
        return;
    // ENOTDIR means a part of the path is not a folder and ELOOP that its symbolic links do not
    // resolve, so both count as no file there. An error outside this list and the permission pair,
    // such as EIO, is Unreadable.
    const bool missing = error == ENOENT || error == ENOTDIR || error == ELOOP;
    fail(report,
        missing                                 ? LoadReport::Outcome::Missing
            : error == EACCES || error == EPERM ? LoadReport::Outcome::NoPermission
                                                : LoadReport::Outcome::Unreadable);
    // Set after fail, whose reset would put it back to 0.
    report->error = error;
}

void reportNotRegularFile(LoadReport* report, unsigned mode)
{
    if (failedAlready(report))
        return;
    fail(report, LoadReport::Outcome::NotRegularFile);
    report->what = S_ISDIR(mode)         ? QStringLiteral("a folder")
        : S_ISFIFO(mode)                 ? QStringLiteral("a FIFO")
        : S_ISSOCK(mode)                 ? QStringLiteral("a socket")
        : S_ISCHR(mode) || S_ISBLK(mode) ? QStringLiteral("a device")
                                         : QStringLiteral("not a regular file");
}

void reportUnreadable(LoadReport* report, int error)
{
    if (failedAlready(report))
        return;
    fail(report, LoadReport::Outcome::Unreadable);
    report->error = error;
}

bool overLimit(LoadReport* report, const char* name, std::int64_t figure, std::int64_t limit)
{
    // A figure equal to the limit passes: with a limit of 100, 100 gives false and 101 true. The
    // answer does not depend on the report, so it is the same for null or after an earlier
    // failure.
    if (figure <= limit)
        return false;
    reportOverLimit(report, name, figure, limit);
    return true;
}

void reportOverLimit(LoadReport* report, const char* name, std::int64_t figure, std::int64_t limit)
{
    if (failedAlready(report))
        return;
    fail(report, LoadReport::Outcome::OverLimit);
    report->what = QString::fromLatin1(name);
    report->figure = figure;
    report->limit = limit;
}

void reportNotAPicture(LoadReport* report)
{
    if (failedAlready(report))
        return;
    fail(report, LoadReport::Outcome::NotAPicture);
}

void reportDamaged(LoadReport* report, ImageFormat format, const QString& where)
{
    if (failedAlready(report))
        return;
    fail(report, LoadReport::Outcome::Damaged);
    // Replaces the format that fail carried over, so it must follow that call.
    report->format = format;
    report->what = where;
}

void reportUnsupported(LoadReport* report, ImageFormat format, const QString& what)
{
    if (failedAlready(report))
        return;
    fail(report, LoadReport::Outcome::Unsupported);
    report->format = format;
    report->what = what;
}

void reportRead(LoadReport* report, ImageFormat format, QSize size)
{
    if (failedAlready(report))
        return;
    report->outcome = LoadReport::Outcome::Read;
    report->format = format;
    report->size = size;
    report->eighths = 8;
}

void reportSteppedOver(LoadReport* report, const QString& where)
{
    // failedAlready would not do as the test here, as it also lets None through.
    if (report && report->outcome == LoadReport::Outcome::Read && report->what.isEmpty())
        report->what = where;
}

void reportDecodeScale(LoadReport* report, int eighths)
{
    if (report && report->outcome == LoadReport::Outcome::Read)
        report->eighths = eighths;
}

} // namespace Imaging
