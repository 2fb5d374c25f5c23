// SPDX-License-Identifier: MIT
#include "export/SvgExport.h"

#include <algorithm>

namespace {

constexpr std::string_view kPathStart
    = "<path fill=\"#008000\" shape-rendering=\"crispEdges\" d=\"";

// The subpaths of the region's rectangles, "Mx yhWvHh-Wz" each, a line a band. Nothing
// when there is no rectangle; the path element around them when there is.
void writePath(const ExportSource& source, ExportFile* out)
{
    int band = -1;
    PutDigits y; // " Yh", the same for every rectangle of a band
    PutDigits height; // "vHh-"
    // Straight from the region's scan, without gathering a band's spans first: the export
    // of millions of runs spends its time in this loop, so a band's row and height are
    // put in digits once, and a rectangle's width once for its two uses.
    source.region->forEachScan(QRect(QPoint(0, 0), source.size), [&](const Gdiplus::TGPRect& r) {
        char* at = out->room(kPathStart.size() + 100);
        if (r.Y != band) {
            if (band == -1)
                at = std::copy(kPathStart.begin(), kPathStart.end(), at);
            else
                *at++ = '\n'; // the attribute stays one value, and a reader can follow it
            if (source.progress)
                source.progress->rowsDone(r.Y);
            band = r.Y;
            y = PutDigits(" ", r.Y, "h");
            height = PutDigits("v", r.Height, "h-");
        }
        const PutDigits width({}, r.Width, {});
        *at++ = 'M';
        at = ExportFile::putNumber(at, r.X);
        at = y.put(at);
        at = width.put(at);
        at = height.put(at);
        at = width.put(at);
        *at++ = 'z';
        out->advance(at);
    });
    if (band != -1)
        out->write("\"/>\n");
    if (source.progress)
        source.progress->rowsDone(source.size.height());
}

} // namespace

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
    writePath(source, out);
    out->write("</svg>\n");
}
