// SPDX-License-Identifier: MIT
#include "export/SilhouetteExport.h"

#include "LoadReportLine.h"
#include "PictureFiles.h"
#include "Silhouette.h"
#include "export/JsonExport.h"
#include "export/PbmExport.h"
#include "export/PngExport.h"
#include "export/SvgExport.h"
#include "export/XbmExport.h"
#include "gdiplus/GdiplusStartup.h"
#include "imaging/FileName.h"

#include <cstdio>
#include <optional>

// Carries an export from the program's options to a committed output. runExport fills a request
// and keeps the drawing layer started around the work; exportSilhouette builds the region, opens
// the output, has writeSilhouette call the format's writer, and commits. A failure travels back as
// text, empty for success, and becomes an exit code only in runExport.
void writeSilhouette(const ExportSource& source, ExportFormat format, const QByteArray& output,
    ExportFile* out, const ExportCut& cut)
{
    switch (format) {
    case ExportFormat::Svg:
        return writeSvg(source, out);
    case ExportFormat::Json:
        return writeJson(source, out);
    case ExportFormat::Xbm:
        return writeXbm(source, xbmName(output == "-" ? QByteArray() : output), out);
    case ExportFormat::Pbm:
        return writePbm(source, out);
    case ExportFormat::Png:
        return writePng(source, out, cut);
    }
}

QByteArray exportSilhouette(const ExportRequest& request)
{
    const Silhouette silhouette = buildSilhouette(request.bitmap, request.key);
    if (!silhouette.built)
        return loadReportLine(request.bitmapName, silhouette.report, silhouette.keyNote);
    if (request.verbose)
        printLoadReport(request.bitmapName, silhouette.report);
    // Opened only once the silhouette is built, so a bitmap that fails to load never touches the
    // output.
    ExportFile out;
    if (!out.open(request.output))
        return out.failure();
    std::optional<ExportProgress> progress;
    if (request.progress)
        progress.emplace(request.output == "-" ? QByteArray("standard output") : request.output,
            silhouette.size.height());
    // Only borrows the region and the progress, which must both outlive the writing.
    const ExportSource source { silhouette.region.get(), silhouette.size, silhouette.key,
        progress ? &*progress : nullptr };
    writeSilhouette(source, request.format, request.output, &out, request.cut);
    // `source.progress` dangles from here on, so nothing may be written from `source` after this.
    progress.reset();
    // The writers return nothing: a failure they leave in `out`, such as a PNG's refused size, is
    // found here.
    if (!out.commit())
        return out.failure();
    return {};
}

int runExport(const ProgramOptions& options)
{
    ExportRequest request;
    if (options.exportBitmap.isEmpty()) {
        request.bitmap = picturePath(options.folder, kBitmapName);
        request.bitmapName = messagePath(options.folder, kBitmapName);
    } else {
        request.bitmap = Imaging::wideFileName(options.exportBitmap);
        request.bitmapName = Imaging::nativeFileName(options.exportBitmap);
    }
    request.output = options.exportTo;
    request.format = options.exportFormat;
    request.key = options.key;
    request.progress = true;
    request.verbose = options.verbose;

    Gdiplus::ULONG_PTR token = 0;
    const Gdiplus::GdiplusStartupInput input;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) {
        std::fputs("image-region: the drawing layer cannot be started\n", stderr);
        return 1;
    }
    // The region lives and dies inside this call, so none of it is left when the drawing layer
    // shuts down.
    const QByteArray failure = exportSilhouette(request);
    Gdiplus::GdiplusShutdown(token);
    if (!failure.isEmpty()) {
        const QByteArray line = "image-region: " + failure + '\n';
        std::fwrite(line.constData(), 1, std::size_t(line.size()), stderr);
        return 1;
    }
    return 0;
}
