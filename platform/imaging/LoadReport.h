// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/ImageFormat.h"

#include <QSize>
#include <QString>

#include <cstdint>

namespace Imaging {

// What became of a load: what was read, or the first reason it cannot show. The caller of
// a load owns the report and hands it down by pointer (readImageFile, recogniseImage,
// decodeImage, and each decoder's calls), so that the reason travels with the status the
// call returns; the loading fills it where the reason is known (the open, the limits, the
// decoders). A later decode of the same image goes on in the same report. Nothing here
// prints or changes a result.
struct LoadReport
{
    enum class Outcome
    {
        None, // nothing loaded yet
        Read,
        Missing, // no such file, or a folder on the way is missing
        NotRegularFile, // a folder, FIFO, device or socket
        NoPermission,
        Unreadable, // another error of the open or the read, or a file that kept changing
        OverLimit,
        NotAPicture, // not one of the formats read
        Damaged,
        Unsupported, // a legal file of a kind the format's library does not decode
    };
    Outcome outcome = Outcome::None;
    ImageFormat format = ImageFormat::Bmp; // Read, Unsupported, and Damaged once known
    QSize size; // Read: from the header
    int eighths = 8; // Read: the scale, in eighths, of the last decode
    int error = 0; // Missing, NoPermission, Unreadable: the errno, when there was one
    // NotRegularFile: what the name is; OverLimit: the limit; Damaged: where and how;
    // Unsupported: what kind of file it is, and what the library decodes instead; Read:
    // empty, or the damage a decode stepped over (a file cut short) and what shows for it.
    QString what;
    std::int64_t figure = -1; // OverLimit: the file's figure, -1 when not known
    std::int64_t limit = 0; // OverLimit: the limit's
};

// For the loading code. Each call takes the report of the load under way, or null where
// nobody asked for one (the call then only decides, as overLimit does). A new load starts
// the report afresh; the first failure reported stays, so that a specific reason is not
// overwritten by the generic one of a caller.
void startLoadReport(LoadReport* report);
void reportOpenFailed(LoadReport* report, int error);
void reportNotRegularFile(LoadReport* report, unsigned mode);
void reportUnreadable(LoadReport* report, int error);
// True, and reported, when `figure` is over `limit`; `name` says which limit.
bool overLimit(LoadReport* report, const char* name, std::int64_t figure, std::int64_t limit);
// Reports a limit the file is over where the check itself is not ours (a library refused
// its memory) or stopped counting past the limit: `figure` is -1 when it is not known.
void reportOverLimit(LoadReport* report, const char* name, std::int64_t figure, std::int64_t limit);
void reportNotAPicture(LoadReport* report);
void reportDamaged(LoadReport* report, ImageFormat format, const QString& where);
void reportUnsupported(LoadReport* report, ImageFormat format, const QString& what);
void reportRead(LoadReport* report, ImageFormat format, QSize size);
// Damage a decode stepped over, drawing what it could: kept in `what` of a Read report
// (the first such note stays), ignored on any other.
void reportSteppedOver(LoadReport* report, const QString& where);
// The scale of a decode that succeeded, kept only once the file was read.
void reportDecodeScale(LoadReport* report, int eighths);

} // namespace Imaging
