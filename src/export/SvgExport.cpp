// SPDX-License-Identifier: MIT
#include "export/SvgExport.h"

#include <algorithm>

void writeSvg(const ExportSource& source, ExportFile* out)
{
    const int w = source.size.width();
    const int h = source.size.height();
    out->write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"");
    out->writeNumber(w);
    out->write("\" height=\"");
    out->writeNumber(h);
    out->write("\" viewBox=\"0 0 ");
    out->writeNumber(w);
    out->write(' ');
    out->writeNumber(h);
    out->write("\">\n");
    bool first = true;
    int band = -1;
    // Straight from the region's scan, without gathering a band's spans first: the export
    // of millions of runs spends its time in this loop.
    source.region->forEachScan(QRect(QPoint(0, 0), source.size), [&](const Gdiplus::TGPRect& r) {
        char* at = out->room(100);
        if (first) {
            constexpr std::string_view kPath
                = "<path fill=\"#008000\" shape-rendering=\"crispEdges\" d=\"";
            at = std::copy(kPath.begin(), kPath.end(), at);
            first = false;
        } else if (r.Y != band) {
            // A line a band: the attribute stays one value, and a reader can follow it.
            *at++ = '\n';
        }
        if (r.Y != band && source.progress)
            source.progress->rowsDone(r.Y);
        band = r.Y;
        *at++ = 'M';
        at = ExportFile::putNumber(at, r.X);
        *at++ = ' ';
        at = ExportFile::putNumber(at, r.Y);
        *at++ = 'h';
        at = ExportFile::putNumber(at, r.Width);
        *at++ = 'v';
        at = ExportFile::putNumber(at, r.Height);
        *at++ = 'h';
        *at++ = '-';
        at = ExportFile::putNumber(at, r.Width);
        *at++ = 'z';
        out->advance(at);
    });
    if (!first)
        out->write("\"/>\n");
    out->write("</svg>\n");
    if (source.progress)
        source.progress->rowsDone(source.size.height());
}
