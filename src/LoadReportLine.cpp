// SPDX-License-Identifier: MIT
#include "LoadReportLine.h"

#include <cstdio>
#include <cstring>
#include <numeric>

using Imaging::LoadReport;

namespace {

QByteArray systemError(int error)
{
    return " (" + QByteArray(std::strerror(error)) + ')';
}

QByteArray scale(int eighths)
{
    if (eighths == 8)
        return "decoded whole";
    const int common = std::gcd(eighths, 8);
    return "decoded at " + QByteArray::number(eighths / common) + '/'
        + QByteArray::number(8 / common);
}

QByteArray outcome(const LoadReport& r)
{
    const QByteArray format = Imaging::formatName(r.format);
    switch (r.outcome) {
    case LoadReport::Outcome::None:
        return "not read";
    case LoadReport::Outcome::Read:
        return format + ", " + QByteArray::number(r.size.width()) + 'x'
            + QByteArray::number(r.size.height()) + ", " + scale(r.eighths)
            + (r.what.isEmpty() ? QByteArray() : ", " + r.what.toUtf8());
    case LoadReport::Outcome::Missing:
        return "missing" + systemError(r.error);
    case LoadReport::Outcome::NotRegularFile:
        return "not a regular file: " + r.what.toUtf8();
    case LoadReport::Outcome::NoPermission:
        return "no permission to read it" + systemError(r.error);
    case LoadReport::Outcome::Unreadable:
        return r.error ? "cannot be read" + systemError(r.error)
                       : QByteArray("cannot be read whole: it changed while it was read");
    case LoadReport::Outcome::OverLimit:
        if (r.figure < 0)
            return "over the limit on " + r.what.toUtf8() + " (" + QByteArray::number(r.limit)
                + ')';
        return "over the limit on " + r.what.toUtf8() + ": " + QByteArray::number(r.figure)
            + ", the limit is " + QByteArray::number(r.limit);
    case LoadReport::Outcome::NotAPicture:
        return "not a BMP, JPEG, PNG, GIF or ICO file";
    case LoadReport::Outcome::Damaged:
        return "damaged " + format + ": " + r.what.toUtf8();
    }
    return "not read";
}

} // namespace

QByteArray loadReportLine(const QByteArray& path, const LoadReport& report, const QByteArray& note)
{
    return path + ": " + outcome(report) + (note.isEmpty() ? QByteArray() : "; " + note);
}

void printLoadReport(const QByteArray& path, const LoadReport& report, const QByteArray& note)
{
    const QByteArray line = "image-region: " + loadReportLine(path, report, note) + '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
}
