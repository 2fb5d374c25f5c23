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
    forEachBand(source, &spans, [&](int y1, int y2, const std::vector<ExportSpan>& band) {
        // Written in place: the export of millions of runs spends its time here.
        for (const ExportSpan& span : band) {
            char* at = out->room(100);
            if (!first)
                *at++ = ',';
            first = false;
            *at++ = '\n';
            *at++ = '[';
            at = ExportFile::putNumber(at, span.x1);
            *at++ = ',';
            *at++ = ' ';
            at = ExportFile::putNumber(at, y1);
            *at++ = ',';
            *at++ = ' ';
            at = ExportFile::putNumber(at, span.x2 - span.x1);
            *at++ = ',';
            *at++ = ' ';
            at = ExportFile::putNumber(at, y2 - y1);
            *at++ = ']';
            out->advance(at);
        }
    });
    out->write(first ? "]}\n" : "\n]}\n");
}
