// SPDX-License-Identifier: MIT
#pragma once

#include "imaging/DecodedRows.h"
#include "imaging/ImageFormat.h"
#include "imaging/ImagingStatus.h"
#include "imaging/codecs/BmpDecoder.h"
#include "imaging/codecs/GifDecoder.h"
#include "imaging/codecs/IcoDecoder.h"
#include "imaging/codecs/JpegDecoder.h"
#include "imaging/codecs/PngDecoder.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSize>

#include <array>
#include <span>
#include <variant>

namespace Imaging {

struct LoadReport;

// The record a format's header reader made: its decoder's own type, which that decoder
// takes back as it is (std::get of the alternative its row put there), never another
// format's. A format whose decoder keeps a record adds its type here as well as its row.
using FormatHeader = std::variant<BmpHeader, JpegHeader, PngHeader, GifHeader, IcoHeader>;

// The part every format's record has.
const ImageHeader& commonHeader(const FormatHeader& header);
ImageHeader& commonHeader(FormatHeader& header);

// One row per format: what exists. Recognition, the names the load report prints, the fuzz
// corpus and the tests' loops over formats all read these rows.
struct FormatEntry
{
    ImageFormat format;
    const char* name; // as people write it: "BMP", "JPEG", ...
    const char* shortName; // lower case, for file and folder names: "bmp", "jpeg", ...
    // How its files begin: either signature (the second one empty where there is one).
    std::array<QByteArrayView, 2> signatures;
    // The format's header reader, into its own alternative of `*header`.
    Status (*readHeader)(
        const QByteArray& bytes, qint64 fileSize, FormatHeader* header, LoadReport* report);
    // Its decoder, from the record its header reader made, at eighths/8: InvalidParameter
    // for eighths other than 8 where `scaledSize` is null. The decode may consume what the
    // record keeps (JPEG's decompressor), hence not const.
    Status (*decode)(const QByteArray& file, FormatHeader& header, int eighths, QImage* image,
        LoadReport* report, DecodedRows* told);
    // The size a reduced decode at eighths/8 gives; null for a format decoded only whole.
    QSize (*scaledSize)(QSize size, int eighths);
};

// Every row, in the order recognition tries their signatures.
std::span<const FormatEntry> formatTable();
// The row of `format`.
const FormatEntry& formatEntry(ImageFormat format);
// The row whose signature `bytes` begin with, or null.
const FormatEntry* formatFromSignature(QByteArrayView bytes);

} // namespace Imaging
