// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>

// The formats the silhouette can be exported to (--export). kExportFormats is the one
// table of them: the option's values, the extensions and the help all read it.
enum class ExportFormat
{
    Svg,
    Json,
    Xbm,
    Pbm,
    Png
};

struct ExportFormatEntry
{
    ExportFormat format;
    const char* name; // --format's value, also the extension after its dot
    const char* what; // for the help and the man page
};

inline constexpr ExportFormatEntry kExportFormats[] {
    { ExportFormat::Svg, "svg", "SVG 1.1, one path of the region's rectangles" },
    { ExportFormat::Json, "json", "the region's rectangles and counts, as JSON" },
    { ExportFormat::Xbm, "xbm", "X bitmap (C source), a set bit for each shape pixel" },
    { ExportFormat::Pbm, "pbm", "binary netpbm bitmap (P4), black for each shape pixel" },
    { ExportFormat::Png, "png", "RGBA PNG, the shape in #008000, the rest transparent" },
};

// The format named exactly `name` (lower case, as --format takes it); nothing for another.
std::optional<ExportFormat> exportFormatNamed(QByteArrayView name);
// The format whose extension ends `path` (".svg", ... in any case); nothing for another,
// for none, and for "-", standard output.
std::optional<ExportFormat> exportFormatOfPath(QByteArrayView path);
// "svg, json, xbm, pbm or png": the names for a message.
QByteArray exportFormatNames();
const char* exportFormatName(ExportFormat format);
