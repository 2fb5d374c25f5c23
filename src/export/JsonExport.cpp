// SPDX-License-Identifier: MIT
#include "export/JsonExport.h"

#include <cstdio>

namespace {

// The region's rectangles, "[x, y, w, h]" each, a line each, with commas between.
void writeRectangles(const ExportSource& source, ExportFile* out)
{
    int band = -1;
    PutDigits y; // ", Y, ", the same for every rectangle of a band
    PutDigits height; // ", H]"
    // Straight from the region's scan: the export of millions of runs spends its time
    // here, so a band's row and height are put in digits once.
    source.region->forEachScan(QRect(QPoint(0, 0), source.size), [&](const Gdiplus::TGPRect& r) {
        char* at = out->room(100);
        if (band != -1)
            *at++ = ',';
        if (r.Y != band) {
            if (source.progress)
                source.progress->rowsDone(r.Y);
            band = r.Y;
            y = PutDigits(", ", r.Y, ", ");
            height = PutDigits(", ", r.Height, "]");
        }
        *at++ = '\n';
        *at++ = '[';
        at = ExportFile::putNumber(at, r.X);
        at = y.put(at);
        at = ExportFile::putNumber(at, r.Width);
        at = height.put(at);
        out->advance(at);
    });
    out->write(band == -1 ? "]}\n" : "\n]}\n");
    if (source.progress)
        source.progress->rowsDone(source.size.height());
}

} // namespace

void writeJson(const ExportSource& source, ExportFile* out)
{
    // The counts come first in the object, so a pass that only counts goes before the one
    // that writes; it reads the region, which costs far less than writing it. A band of r
    // rows and s spans is s rectangles of height r: its runs are the rectangles' heights.
    long long runs = 0;
    long long bands = 0;
    int band = -1;
    source.region->forEachScan(QRect(QPoint(0, 0), source.size), [&](const Gdiplus::TGPRect& r) {
        runs += r.Height;
        bands += r.Y != band;
        band = r.Y;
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
    writeRectangles(source, out);
}
