// SPDX-License-Identifier: MIT
#include "HelpText.h"

#include "export/ExportFormat.h"

namespace {

// Builds the text of --help as one byte array and returns it without printing. helpText joins the
// usage lines, which carry the program's name, to a fixed body in two raw strings, and sets
// between them the list of export formats made here. That list is read from kExportFormats, so a
// format added to the table shows in the help without a change to the text.
QByteArray exportFormatHelp()
{
    QByteArray lines;
    // Padding to six columns lines up the descriptions: a three-letter name gets three spaces
    // after it. leftJustified does not cut a longer name, so one of six letters or more would
    // touch its description.
    for (const ExportFormatEntry& entry : kExportFormats)
        lines += "                     " + QByteArray(entry.name).leftJustified(6) + entry.what
            + '\n';
    return lines;
}

} // namespace

QByteArray helpText(const QByteArray& program)
{
    // The raw strings are printed as typed, indentation included. The line break right after the
    // first opening bracket makes the blank line under the usage. The second string starts in the
    // middle of a line here, because each format line already ends with its own newline.
    return "Usage: " + program + " [options] [FOLDER]\n" + "       " + program
        + " --export=OUTPUT [--format=NAME] [--bitmap=FILE] [FOLDER]\n" + R"(
Shows the shape in the bitmap 503.bmp, in dark green, over the picture 051946.jpg
stretched across the window. Both files are read again at every repaint, from
FOLDER when one is given, otherwise from the current folder.

Exit status: 0 when it ran or wrote its output; 1 when an export failed (the
reason is one line on standard error); 2 for a wrong command line.

Options:
  -h, --help     Shows this help.
  -v, --version  Shows the version.
  --verbose      At every repaint, prints one line for each file on standard error:
                 what was read, or why nothing of it shows.

Export (writes the silhouette to a file and opens no window; needs no display):
  --export=OUTPUT  Writes the silhouette of the bitmap to OUTPUT, or to standard output
                   for -, in the bitmap's own pixels and size, then exits. OUTPUT is
                   replaced only once it is written whole.
  --format=NAME    The format to write; the default is OUTPUT's extension:
)" + exportFormatHelp()
        + R"(  --bitmap=FILE    The bitmap to take the silhouette of (default: 503.bmp in FOLDER).

Key options (which pixels of 503.bmp are background):
  --key=#RRGGBB  The key colour, named (default: the colour of the top-left pixel).
  --key=X,Y      The key colour taken from the bitmap's pixel X,Y.
  --tolerance=N  A pixel is background when each of its red, green and blue is within
                 N (0 to 255) of the key's (default: 0, equal).
  --alpha=N      A pixel whose alpha is below N (1 to 255) is background. Alone it
                 replaces the colour key; with --key or --tolerance either rule counts.
  --invert       Background and shape swap.
  --rectangles   Starts with the rectangles view: the region's rectangles, zoomed, with
                 their counts. R in the window turns it on and off.

Shaped window:
  --shaped       The window is the bitmap's silhouette itself: frameless, the picture
                 showing through the shape, clicks outside it going to the window
                 below. Drag it to move it; Ctrl+Q, Ctrl+W, Escape or its right-click
                 menu close it. Saving the bitmap reshapes it at once.

Arguments:
  FOLDER         The folder to read 051946.jpg and 503.bmp from (default: the current
                 folder).

Qt's own options work as in any Qt program: -platform, -display, -style,
-qwindowgeometry, -qwindowtitle and the others Qt documents.
)";
}
