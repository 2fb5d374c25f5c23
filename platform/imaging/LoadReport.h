// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/ImageFormat.h"

#include <QSize>
#include <QString>

#include <cstdint>

namespace Imaging {

// What became of the last file an image was loaded from on the calling thread: what was
// read, or the first reason it cannot show. The loading fills it where the reason is
// known (the open, the limits, the decoders); nothing here prints or changes a result.
struct LoadReport
{
    enum class Outcome
    {
        None, // nothing loaded on this thread yet
        Read,
        Missing, // no such file, or a folder on the way is missing
        NotRegularFile, // a folder, FIFO, device or socket
        NoPermission,
        Unreadable, // another error of the open or the read, or a file that kept changing
        OverLimit,
        NotAPicture, // not one of the formats read
        Damaged,
    };
    Outcome outcome = Outcome::None;
    ImageFormat format = ImageFormat::Bmp; // Read, and Damaged once the format is known
    QSize size; // Read: from the header
    int eighths = 8; // Read: the scale, in eighths, of the last decode
    int error = 0; // Missing, NoPermission, Unreadable: the errno, when there was one
    QString what; // NotRegularFile: what the name is; OverLimit: the limit; Damaged: where and how
    std::int64_t figure = -1; // OverLimit: the file's figure, -1 when not known
    std::int64_t limit = 0; // OverLimit: the limit's
};

// The calling thread's report: a copy, as it stands now.
LoadReport lastLoadReport();

// For the loading code. A new load starts the report afresh; the first failure reported
// stays, so that a specific reason is not overwritten by the generic one of a caller.
void startLoadReport();
void reportOpenFailed(int error);
void reportNotRegularFile(unsigned mode);
void reportUnreadable(int error);
// True, and reported, when `figure` is over `limit`; `name` says which limit.
bool overLimit(const char* name, std::int64_t figure, std::int64_t limit);
// Reports a limit the file is over where the check itself is not ours (a library refused
// its memory) or stopped counting past the limit: `figure` is -1 when it is not known.
void reportOverLimit(const char* name, std::int64_t figure, std::int64_t limit);
void reportNotAPicture();
void reportDamaged(ImageFormat format, const QString& where);
void reportRead(ImageFormat format, QSize size);
void reportDecodeScale(int eighths);

// The format's name as people write it: "BMP", "JPEG", ...
const char* formatName(ImageFormat format);

} // namespace Imaging
