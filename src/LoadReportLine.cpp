// SPDX-License-Identifier: MIT
#include "LoadReportLine.h"

#include "imaging/FileName.h"
#include "imaging/FormatTable.h"

#include <cstdio>
#include <cstring>
#include <numeric>

using Imaging::LoadReport;

namespace {

// Turns the report of one file's load into a line of text, and can write that line to standard
// error. loadReportLine puts the quoted file name first, then the words that outcome picks for the
// result, then the note if there is one. outcome takes the system's error text, the decoding
// scale, the limits in readable units and the list of formats from the small helpers before it.
// printLoadReport adds the prefix and the newline.
QByteArray systemError(int error)
{
    return " (" + QByteArray(std::strerror(error)) + ')';
}

QByteArray scale(int eighths)
{
    if (eighths == 8)
        return "decoded whole";
    // Brings the fraction to its lowest terms: 4 eighths share the divisor 4 with 8 and read 1/2,
    // while 3 eighths stay 3/8.
    const int common = std::gcd(eighths, 8);
    return "decoded at " + QByteArray::number(eighths / common) + '/'
        + QByteArray::number(8 / common);
}

// A limit's figure as it is, and in the unit a person reads beside it: MiB for the limits
// on bytes, megapixels for those on pixels; a count or a side stays as it is.
QByteArray figure(const QString& limit, std::int64_t value)
{
    const QByteArray exact = QByteArray::number(value);
    // Pixels are tested before the byte words, so a limit whose name holds both is given in
    // megapixels: 50000000 reads "50000000 (50.0 megapixels)".
    if (limit.contains(QLatin1String("pixels")))
        return exact + " (" + QByteArray::number(double(value) / 1e6, 'f', 1) + " megapixels)";
    const bool bytes = limit.contains(QLatin1String("size"))
        || limit.contains(QLatin1String("bytes")) || limit.contains(QLatin1String("memory"))
        || limit.contains(QLatin1String("rows"));
    if (!bytes)
        return exact;
    constexpr std::int64_t kMiB = std::int64_t(1) << 20;
    // A whole number of MiB is shown without decimals: 2097152 gives 2 MiB, 1572864 gives 1.5 MiB.
    const QByteArray mib = value % kMiB == 0 ? QByteArray::number(value / kMiB)
                                             : QByteArray::number(double(value) / kMiB, 'f', 1);
    return exact + " (" + mib + " MiB)";
}

// "BMP, JPEG, PNG, GIF, ICO or CUR", from the format table.
QByteArray formatList()
{
    QByteArray list;
    const auto table = Imaging::formatTable();
    for (std::size_t i = 0; i < table.size(); ++i)
        list += (i == 0 ? "" : i + 1 == table.size() ? " or " : ", ") + QByteArray(table[i].name);
    return list;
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
        // With an error of 0 there is no system text to add, and the line gives a change during
        // the read as the reason.
        return r.error ? "cannot be read" + systemError(r.error)
                       : QByteArray("cannot be read whole: it changed while it was read");
    case LoadReport::Outcome::OverLimit:
        // A negative figure is not printed; the line then gives the limit alone, in brackets.
        if (r.figure < 0)
            return "over the limit on " + r.what.toUtf8() + " (" + figure(r.what, r.limit) + ')';
        return "over the limit on " + r.what.toUtf8() + ": " + figure(r.what, r.figure)
            + ", the limit is " + figure(r.what, r.limit);
    case LoadReport::Outcome::NotAPicture:
        return "not a " + formatList() + " file";
    case LoadReport::Outcome::Damaged:
        return "damaged " + format + ": " + r.what.toUtf8();
    case LoadReport::Outcome::Unsupported:
        return format + " that the library does not decode: " + r.what.toUtf8();
    }
    // An outcome that matches no case above ends here, so the function returns text for it too.
    return "not read";
}

} // namespace

QByteArray loadReportLine(const QByteArray& path, const LoadReport& report, const QByteArray& note)
{
    return Imaging::quotedFileName(path) + ": " + outcome(report)
        + (note.isEmpty() ? QByteArray() : "; " + note);
}

void printLoadReport(const QByteArray& path, const LoadReport& report, const QByteArray& note)
{
    // The line is put together first, newline included, so that a single fwrite carries it whole.
    const QByteArray line = "image-region: " + loadReportLine(path, report, note) + '\n';
    std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
    std::fflush(stderr);
}
