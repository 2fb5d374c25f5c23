// SPDX-License-Identifier: MIT
#include "export/ExportFormat.h"

// Linear searches of kExportFormats map a name or a path's extension to its format and a format
// back to its name.
std::optional<ExportFormat> exportFormatNamed(QByteArrayView name)
{
    for (const ExportFormatEntry& entry : kExportFormats)
        if (name == QByteArrayView(entry.name))
            return entry.format;
    return std::nullopt;
}

std::optional<ExportFormat> exportFormatOfPath(QByteArrayView path)
{
    const qsizetype slash = path.lastIndexOf('/');
    // Either index is -1 when absent: "a.svg" gives 1 against -1 and passes, "d.x/out" gives 1
    // against 3 and fails.
    const qsizetype dot = path.lastIndexOf('.');
    // A dot that starts the file's name (".svg") makes a hidden file, not an extension.
    if (dot <= slash + 1)
        return std::nullopt;
    // Lowered because the lookup compares exactly; "out." leaves an empty name, which matches no
    // entry.
    return exportFormatNamed(path.sliced(dot + 1).toByteArray().toLower());
}

QByteArray exportFormatNames()
{
    QByteArray names;
    const qsizetype count = std::size(kExportFormats);
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            names += i + 1 == count ? " or " : ", ";
        names += kExportFormats[i].name;
    }
    return names;
}

const char* exportFormatName(ExportFormat format)
{
    for (const ExportFormatEntry& entry : kExportFormats)
        if (entry.format == format)
            return entry.name;
    // Reached only by a value without a table row.
    return "";
}
