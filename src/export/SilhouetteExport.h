// SPDX-License-Identifier: MIT
#pragma once

#include "KeyRule.h"
#include "ProgramOptions.h"
#include "export/ExportFile.h"
#include "export/ExportFormat.h"
#include "export/ExportParts.h"
#include "export/ExportSource.h"

#include <QByteArray>

#include <string>

// The silhouette out of the window (--export): the bitmap's silhouette, built as the
// window builds it, written to a file or standard output in one of kExportFormats.
struct ExportRequest
{
    std::wstring bitmap; // the file, as the drawing layer opens it
    QByteArray bitmapName; // the same for messages, as the kernel has it
    QByteArray output; // as the kernel has it; "-" is standard output
    ExportFormat format = ExportFormat::Svg;
    KeyRule key;
    bool progress = false; // show the progress line on a terminal's standard error
    bool verbose = false; // print the bitmap's load report line on standard error
    ExportCut cut; // the parts a PNG's rows are coded in
};

// Reads the bitmap and writes its silhouette. Needs the drawing layer started, nothing
// more: no window system, no display. Returns the reason of a failure, one line without
// the program's name (loadReportLine's for a bitmap that did not load, the output's for
// one that cannot be written), and empty on success. On failure the output is absent or
// as it was; standard output may have been partly written.
QByteArray exportSilhouette(const ExportRequest& request);

// Writes `source` in `format` (an X bitmap's names made from `output`'s name), a PNG in
// parts as `cut` says. What the export runs once the region is
// built; the benchmarks time it alone.
void writeSilhouette(const ExportSource& source, ExportFormat format, const QByteArray& output,
    ExportFile* out, const ExportCut& cut = {});

// What main runs for --export: starts the drawing layer, exports what `options` say and
// prints a failure as one line on standard error (with --verbose, the bitmap's line too).
// Returns the exit code: 0 written, 1 failed.
int runExport(const ProgramOptions& options);
