// SPDX-License-Identifier: MIT
#include "BmpLayouts.h"

namespace {

// Builds a table of BMP cases by pairing small ASCII-art pictures with the variants that writeBmp
// is to encode them in. The pictures differ in their number of colours and in having clear pixels,
// because each must fit the palette or masks of the layout it is paired with. The row helper in
// bmpLayoutCases adds one case per call, in the order of the calls.
const QStringList kArt { ".....#######.", "..rr..g..bb..", ".y.........c.", "..w#######w..",
    "......g......" };
const QStringList kTwoColours { ".....#######.", "..##..#..##..", ".#.........#.", "..#########..",
    "......#......" };
const QStringList kThreeColours { ".....#######.", "..rr..#..rr..", ".r.........#.",
    "..#########..", "......r......" };
const QStringList kWithClearPixels { ".....ttttttt.", "..rr..g..bb..", ".y.........c.",
    "..w#######w..", "......t......" };

} // namespace

QList<BmpLayoutCase> bmpLayoutCases()
{
    using M = std::array<std::uint32_t, 4>;
    const M rgb565 { 0xF800, 0x07E0, 0x001F, 0 };
    QList<BmpLayoutCase> cases;
    const auto row = [&](const char* name, const QStringList& art, const BmpVariant& variant,
                         bool alpha = false) {
        cases.append({ name, art, variant, alpha });
    };
    row("1 bit", kTwoColours, { 1 });
    row("4 bits", kArt, { 4 });
    // The art uses only '.', '#' and 'r', so indices 0 to 2 fit three entries although 4 bits
    // could address 16.
    row("4 bits, three-entry palette", kThreeColours, { 4, 0, 40, false, 3 });
    row("8 bits", kArt, { 8 });
    // kArt has eight distinct characters, so its highest index, 7, is the last entry of this
    // palette.
    row("8 bits, eight-entry palette", kArt, { 8, 0, 40, false, 8 });
    row("16 bits, 5-5-5", kArt, { 16 });
    row("16 bits, 5-6-5 masks", kArt, { 16, 3, 40, false, 0, rgb565 });
    row("16 bits, 4-4-4-4 with alpha", kWithClearPixels,
        { 16, 6, 40, false, 0, M { 0x0F00, 0x00F0, 0x000F, 0xF000 } }, true);
    row("24 bits", kArt, { 24 });
    row("24 bits, top-down", kArt, { 24, 0, 40, true });
    row("8 bits, top-down", kArt, { 8, 0, 40, true });
    row("32 bits", kArt, { 32 });
    row("32 bits, red in the low byte", kArt,
        { 32, 3, 40, false, 0, M { 0xFF, 0xFF00, 0xFF0000, 0 } });
    row("32 bits, 10-10-10", kArt, { 32, 3, 40, false, 0, M { 0x3FF00000, 0xFFC00, 0x3FF, 0 } });
    row("32 bits, alpha in the low byte, v5 header", kWithClearPixels,
        { 32, 3, 124, false, 0, M { 0xFF00, 0xFF0000, 0xFF000000, 0xFF } }, true);
    row("32 bits, alpha, v3 header", kWithClearPixels,
        { 32, 3, 56, false, 0, M { 0xFF0000, 0xFF00, 0xFF, 0xFF000000 } }, true);
    row("16 bits, 5-6-5, v2 header", kArt, { 16, 3, 52, false, 0, rgb565 });
    row("24 bits, v4 header", kArt, { 24, 0, 108 });
    row("RLE8", kArt, { 8, 1 });
    row("RLE4", kArt, { 4, 2 });
    // Unlike kArt, whose rows give only encoded runs, these give absolute runs of 5, 9 and 9
    // pixels. The odd lengths need a pad byte in both codings: 5 pixels take 5 bytes in RLE8 and 3
    // in RLE4.
    const QStringList changing { "..rgbyc..", "#wrgbycw#", "rgbrgbrgb" };
    row("RLE8, absolute runs", changing, { 8, 1 });
    row("RLE4, absolute runs", changing, { 4, 2 });
    row("OS/2 1.x, 8 bits", kArt, { 8, 0, 12 });
    row("OS/2 1.x, 24 bits", kArt, { 24, 0, 12 });
    row("OS/2 2.x, 4 bits", kArt, { 4, 0, 64 });

    return cases;
}
