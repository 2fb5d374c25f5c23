// SPDX-License-Identifier: MIT
#include "export/XbmExport.h"

#include <algorithm>

namespace {

constexpr char kHex[] = "0123456789abcdef";

} // namespace

QByteArray xbmName(const QByteArray& path)
{
    // Without a slash lastIndexOf gives -1, so mid(0) keeps the whole name.
    QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    // The cut is at the first dot, not the last: "a.b.bmp" gives "a", and ".bmp" gives an empty
    // name.
    const qsizetype dot = name.indexOf('.');
    if (dot >= 0)
        name.truncate(dot);
    // Works on bytes, so a two-byte UTF-8 letter becomes two underscores.
    for (char& c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            c = '_';
    if (name.isEmpty())
        return "silhouette";
    // Must follow the empty check, since it reads name[0]; "503.bmp" gives "_503".
    if (name[0] >= '0' && name[0] <= '9')
        name.prepend('_');
    return name;
}

void writeXbm(const ExportSource& source, const QByteArray& name, ExportFile* out)
{
    const int width = source.size.width();
    out->write("#define ");
    out->write(name.toStdString());
    out->write("_width ");
    out->writeNumber(width);
    out->write("\n#define ");
    out->write(name.toStdString());
    out->write("_height ");
    out->writeNumber(source.size.height());
    out->write("\nstatic unsigned char ");
    out->write(name.toStdString());
    out->write("_bits[] = {");
    std::vector<ExportSpan> spans;
    std::vector<unsigned char> bits;
    // Twelve bytes a line, indented, as XWriteBitmapFile writes them.
    long long written = 0;
    forEachRowGroup(source, &spans, [&](int y1, int y2, const std::vector<ExportSpan>& band) {
        // Packed once per band; the loop below repeats the same bytes for each row from y1 up to,
        // not including, y2.
        packRowBits(band, width, true, &bits);
        for (int y = y1; y < y2; ++y) {
            for (const unsigned char byte : bits) {
                // The longest entry takes 9 characters: a comma, a newline, three spaces and
                // "0x06".
                char* at = out->room(16);
                // The separator goes before a byte, so none trails the last one. The count runs on
                // across rows, so lines break without regard to row ends.
                if (written % 12 != 0) {
                    *at++ = ',';
                    *at++ = ' ';
                } else {
                    if (written != 0)
                        *at++ = ',';
                    at = std::copy_n("\n   ", 4, at);
                }
                ++written;
                *at++ = '0';
                *at++ = 'x';
                *at++ = kHex[byte >> 4];
                *at++ = kHex[byte & 15];
                out->advance(at);
            }
        }
    });
    out->write("};\n");
}
