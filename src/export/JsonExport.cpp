// SPDX-License-Identifier: MIT
#include "export/JsonExport.h"

#include <cstdio>

void writeJson(const ExportSource& source, ExportFile* out)
{
    // The counts come first in the object, so a pass that only counts goes before the one
    // that writes; it reads the region, which costs far less than writing it.
    long long runs = 0;
    long long bands = 0;
    std::vector<ExportSpan> spans;
    ExportSource counting = source;
    counting.progress = nullptr;
    forEachBand(counting, &spans, [&](int y1, int y2, const std::vector<ExportSpan>& band) {
        runs += (long long)(y2 - y1) * (long long)band.size();
        ++bands;
    });
    char key[8];
    std::snprintf(key, sizeof key, "#%06x", unsigned(source.key & 0xFFFFFF));
    out->write("{\"width\": ");
    out->writeNumber(source.size.width());
    out->write(", \"height\": ");
    out->writeNumber(source.size.height());
    out->write(", \"key\": \"");
    out->write(key);
    out->write("\", \"runs\": ");
    out->writeNumber(runs);
    out->write(", \"bands\": ");
    out->writeNumber(bands);
    out->write(", \"rectangles\": [");
    bool first = true;
    int band = -1;
    // Straight from the region's scan: the export of millions of runs spends its time here.
    source.region->forEachScan(QRect(QPoint(0, 0), source.size), [&](const Gdiplus::TGPRect& r) {
        if (r.Y != band && source.progress)
            source.progress->rowsDone(r.Y);
        band = r.Y;
        char* at = out->room(100);
        if (!first)
            *at++ = ',';
        first = false;
        *at++ = '\n';
        *at++ = '[';
        at = ExportFile::putNumber(at, r.X);
        *at++ = ',';
        *at++ = ' ';
        at = ExportFile::putNumber(at, r.Y);
        *at++ = ',';
        *at++ = ' ';
        at = ExportFile::putNumber(at, r.Width);
        *at++ = ',';
        *at++ = ' ';
        at = ExportFile::putNumber(at, r.Height);
        *at++ = ']';
        out->advance(at);
    });
    out->write(first ? "]}\n" : "\n]}\n");
    if (source.progress)
        source.progress->rowsDone(source.size.height());
}
