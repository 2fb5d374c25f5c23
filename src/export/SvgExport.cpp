// SPDX-License-Identifier: MIT
#include "export/SvgExport.h"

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
    std::vector<ExportSpan> spans;
    bool first = true;
    forEachBand(source, &spans, [&](int y1, int y2, const std::vector<ExportSpan>& band) {
        if (first) {
            out->write("<path fill=\"#008000\" shape-rendering=\"crispEdges\" d=\"");
            first = false;
        } else {
            // A line a band: the attribute stays one value, and a reader can follow it.
            out->write('\n');
        }
        // Written in place: the export of millions of runs spends its time here.
        for (const ExportSpan& span : band) {
            char* at = out->room(80);
            *at++ = 'M';
            at = ExportFile::putNumber(at, span.x1);
            *at++ = ' ';
            at = ExportFile::putNumber(at, y1);
            *at++ = 'h';
            at = ExportFile::putNumber(at, span.x2 - span.x1);
            *at++ = 'v';
            at = ExportFile::putNumber(at, y2 - y1);
            *at++ = 'h';
            *at++ = '-';
            at = ExportFile::putNumber(at, span.x2 - span.x1);
            *at++ = 'z';
            out->advance(at);
        }
    });
    if (!first)
        out->write("\"/>\n");
    out->write("</svg>\n");
}
