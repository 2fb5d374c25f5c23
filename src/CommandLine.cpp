// SPDX-License-Identifier: MIT
#include "CommandLine.h"

#include "imaging/FileName.h"

#include <QDir>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace {

// The options Qt 6's application objects take from the command line, each with one dash
// or two: QGuiApplication and its platform plugins (xcb's among them), QApplication, and
// QCoreApplication's debugger hook. The ones with a value take the next argument, whatever
// it is, as Qt does; a few also take it after '='.
const char* const kQtOptionsWithValue[] {
    "platform",
    "platformpluginpath",
    "platformtheme",
    "plugin",
    "qwindowgeometry",
    "qwindowtitle",
    "qwindowicon",
    "geometry",
    "title",
    "icon",
    "display",
    "name",
    "visual",
    "session",
    "style",
    "stylesheet",
    "qmljsdebugger",
};
const char* const kQtOptionsJoined[] { "style=", "stylesheet=", "qmljsdebugger=" };
const char* const kQtFlags[] { "reverse", "nograb", "dograb", "testability", "widgetcount" };

bool isOneOf(const QByteArray& name, const auto& list)
{
    for (const char* option : list)
        if (name == option)
            return true;
    return false;
}

bool startsWithOneOf(const QByteArray& name, const auto& list)
{
    for (const char* option : list)
        if (name.startsWith(option))
            return true;
    return false;
}

const QByteArray kProgram = "image-region";

// An argument in single quotes; one a terminal would not show as it is in the quoting
// of file names, which brings its own.
QByteArray quoted(const QByteArray& argument)
{
    const QByteArray name = Imaging::quotedFileName(argument);
    return name != argument ? name : '\'' + argument + '\'';
}

void printLine(std::FILE* stream, const QByteArray& line)
{
    std::fputs((line + '\n').constData(), stream);
    std::fflush(stream);
}

QByteArray exportFormatHelp()
{
    QByteArray lines;
    for (const ExportFormatEntry& entry : kExportFormats)
        lines += "                     " + QByteArray(entry.name).leftJustified(6) + entry.what
            + '\n';
    return lines;
}

// The shaped window's option, --shaped, a flag: true when `bare` names it, which is then
// taken into `line` (or refused, with a value after '=').
bool readShapedOption(const QByteArray& bare, const QByteArray& argument, qsizetype equals,
    CommandLine* line, const std::function<void(const QByteArray&)>& refuse)
{
    if (bare != "shaped")
        return false;
    if (equals >= 0)
        refuse("Unexpected value after " + quoted(argument.left(argument.indexOf('='))) + '.');
    else
        line->shaped = true;
    return true;
}

QByteArray helpText(const QByteArray& program)
{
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

// The export's options as typed, before they are checked together.
struct ExportArguments
{
    std::optional<QByteArray> output;
    std::optional<QByteArray> format;
    std::optional<QByteArray> bitmap;
};

// --export, --format and --bitmap, with the value after '=' or as the next argument. False
// when `bare` is none of them; a missing value is refused.
bool readExportOption(const QList<QByteArray>& arguments, qsizetype* i, const QByteArray& bare,
    qsizetype equals, ExportArguments* given, const std::function<void(QByteArray)>& refuse)
{
    std::optional<QByteArray>* field = bare == "export" ? &given->output
        : bare == "format"                              ? &given->format
        : bare == "bitmap"                              ? &given->bitmap
                                                        : nullptr;
    if (!field)
        return false;
    const QByteArray& argument = arguments[*i];
    if (equals >= 0) {
        *field = argument.mid(argument.indexOf('=') + 1);
    } else if (*i + 1 < arguments.size()) {
        *field = arguments[++*i];
    } else {
        refuse("Missing value after " + quoted(argument) + '.');
    }
    return true;
}

// A whole number of decimal digits only, from `low` to `high`; nothing otherwise.
std::optional<int> wholeNumber(const QByteArray& text, int low, int high)
{
    if (text.isEmpty() || text.size() > 3)
        return std::nullopt;
    for (const char c : text)
        if (c < '0' || c > '9')
            return std::nullopt;
    const int value = text.toInt();
    if (value < low || value > high)
        return std::nullopt;
    return value;
}

// "#RRGGBB", hex digits in either case, or "X,Y" in decimal digits: the rule's key.
bool readKey(const QByteArray& text, KeyRule* rule)
{
    auto isHex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    if (text.size() == 7 && text[0] == '#' && std::all_of(text.begin() + 1, text.end(), isHex)) {
        rule->source = KeyRule::Source::Color;
        rule->color = text.mid(1).toUInt(nullptr, 16);
        return true;
    }
    const qsizetype comma = text.indexOf(',');
    auto coordinate = [](const QByteArray& digits) -> std::optional<int> {
        // Nine digits at most keep any coordinate inside an int.
        if (digits.isEmpty() || digits.size() > 9)
            return std::nullopt;
        for (const char c : digits)
            if (c < '0' || c > '9')
                return std::nullopt;
        return digits.toInt();
    };
    const std::optional<int> x = coordinate(text.left(comma));
    const std::optional<int> y = coordinate(text.mid(comma + 1));
    if (comma < 0 || !x || !y)
        return false;
    rule->source = KeyRule::Source::Pixel;
    rule->pixelX = *x;
    rule->pixelY = *y;
    return true;
}

// The key options and --rectangles: false when `bare` is none of them. Otherwise the
// option's effect is in `line`, or the reason it has none in `refusal`.
bool readKeyOption(const QByteArray& argument, const QByteArray& bare, const QByteArray* value,
    CommandLine* line, QByteArray* refusal)
{
    const QByteArray option = quoted(value ? argument.left(argument.indexOf('=')) : argument);
    auto takes = [&](const QByteArray& what) {
        *refusal = option + " takes " + what
            + (value ? ", not " + quoted(*value) + '.' : QByteArray(" after '='."));
    };
    if (bare == "invert" || bare == "rectangles") {
        if (value)
            *refusal = "Unexpected value after " + option + '.';
        else if (bare == "invert")
            line->key.invert = true;
        else
            line->rectangles = true;
    } else if (bare == "key") {
        if (!value || !readKey(*value, &line->key))
            return takes("a colour #RRGGBB or a pixel X,Y"), true;
        line->key.byColor = true;
        line->keyColorGiven = true;
    } else if (bare == "tolerance") {
        const std::optional<int> n = value ? wholeNumber(*value, 0, 255) : std::nullopt;
        if (!n)
            return takes("a whole number from 0 to 255"), true;
        line->key.tolerance = *n;
        line->key.byColor = true;
        line->keyColorGiven = true;
    } else if (bare == "alpha") {
        const std::optional<int> n = value ? wholeNumber(*value, 1, 255) : std::nullopt;
        if (!n)
            return takes("a whole number from 1 to 255"), true;
        line->key.alphaBelow = *n;
        // Alone, the alpha rule is the whole rule; with a colour given, either counts.
        line->key.byColor = line->keyColorGiven;
    } else {
        return false;
    }
    return true;
}

// Checks the export's options together and fills them in; the reason when they do not go.
QByteArray readExportArguments(const ExportArguments& given, CommandLine* line)
{
    const QByteArray names = exportFormatNames();
    if (!given.output) {
        if (given.format)
            return "'--format' goes with '--export'.";
        if (given.bitmap)
            return "'--bitmap' goes with '--export'.";
        return {};
    }
    if (given.output->isEmpty())
        return "'--export' takes a file name, or - for standard output.";
    if (given.bitmap && given.bitmap->isEmpty())
        return "'--bitmap' takes a file name.";
    std::optional<ExportFormat> format;
    if (given.format) {
        format = exportFormatNamed(*given.format);
        if (!format)
            return "'--format' takes " + names + ", not " + quoted(*given.format) + '.';
    } else if (*given.output == "-") {
        return "'--export=-' needs '--format': " + names + '.';
    } else {
        format = exportFormatOfPath(*given.output);
        if (!format)
            return "'--export' takes the format from OUTPUT's extension, and "
                + quoted(*given.output) + " has none of " + names + ": give '--format'.";
    }
    line->exportTo = *given.output;
    line->exportFormat = *format;
    line->exportBitmap = given.bitmap.value_or(QByteArray());
    return {};
}

} // namespace

CommandLine parseCommandLine(const QList<QByteArray>& arguments)
{
    CommandLine line;
    auto refuse = [&line](const QByteArray& reason) {
        if (line.action != CommandLine::Action::Refuse)
            line.refusal = reason;
        line.action = CommandLine::Action::Refuse;
    };
    bool optionsEnd = false;
    ExportArguments exportArguments;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        if (optionsEnd || argument == "-" || !argument.startsWith('-')) {
            line.folders << argument;
            continue;
        }
        if (argument == "--") {
            optionsEnd = true;
            continue;
        }
        const QByteArray name = argument.mid(argument.startsWith("--") ? 2 : 1);
        const qsizetype equals = name.indexOf('=');
        const QByteArray bare = equals < 0 ? name : name.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : name.mid(equals + 1);
        if (isOneOf(name, kQtOptionsWithValue)) {
            if (i + 1 == arguments.size())
                refuse("Missing value after " + quoted(argument) + '.');
            ++i;
        } else if (isOneOf(name, kQtFlags) || startsWithOneOf(name, kQtOptionsJoined)) {
            // Qt's; the application object takes it.
        } else if (bare == "h" || bare == "help" || bare == "v" || bare == "version"
            || bare == "verbose") {
            if (equals >= 0) {
                refuse(
                    "Unexpected value after " + quoted(argument.left(argument.indexOf('='))) + '.');
            } else if (bare == "verbose") {
                line.verbose = true;
            } else if (line.action == CommandLine::Action::Run) {
                line.action = bare.startsWith('h') ? CommandLine::Action::Help
                                                   : CommandLine::Action::Version;
            }
        } else if (readExportOption(arguments, &i, bare, equals, &exportArguments, refuse)) {
            // The export's; checked together below.
        } else if (QByteArray reason;
                   readKeyOption(argument, bare, equals < 0 ? nullptr : &value, &line, &reason)) {
            if (!reason.isEmpty())
                refuse(reason);
        } else if (readShapedOption(bare, argument, equals, &line, refuse)) {
        } else {
            refuse("Unknown option " + quoted(argument) + '.');
        }
    }
    if (const QByteArray refusal = readExportArguments(exportArguments, &line); !refusal.isEmpty())
        refuse(refusal);
    if (line.action == CommandLine::Action::Run && line.folders.size() > 1)
        refuse("one FOLDER at most, not " + QByteArray::number(line.folders.size()) + '.');
    return line;
}

QString folderFromArgument(const QByteArray& folder, QByteArray* refusal)
{
    if (folder.isEmpty()) {
        *refusal = "an empty FOLDER ('') names no folder.";
        return {};
    }
    struct stat status
    {
    };
    if (::stat(folder.constData(), &status) != 0) {
        const int error = errno;
        *refusal = Imaging::quotedFileName(folder)
            + (error == ENOENT || error == ENOTDIR
                    ? QByteArray(" does not exist.")
                    : " cannot be reached: " + QByteArray(std::strerror(error)) + '.');
        return {};
    }
    if (!S_ISDIR(status.st_mode)) {
        *refusal = Imaging::quotedFileName(folder) + " is not a folder.";
        return {};
    }
    // Made absolute now, so the folder stays the one meant whatever the current folder
    // becomes later. Cleaning the path only works on its characters, so the escapes of
    // bytes that are not UTF-8 pass through it unchanged.
    const QString name = Imaging::fileNameFromNative(folder);
    if (folder.startsWith('/'))
        return QDir::cleanPath(name);
    return QDir::cleanPath(Imaging::currentFolderName() + u'/' + name);
}

std::optional<int> ReadCommandLine(int argc, char* argv[], ProgramOptions* options)
{
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QByteArray(argv[i]);
    const CommandLine line = parseCommandLine(arguments);
    // Every refusal of the command line, of an option or of FOLDER, ends with the hint.
    auto refuse = [](const QByteArray& refusal) {
        printLine(stderr, kProgram + ": " + refusal + " See '" + kProgram + " --help'.");
        return 2;
    };
    switch (line.action) {
    case CommandLine::Action::Refuse:
        return refuse(line.refusal);
    case CommandLine::Action::Help: {
        // Named after the running executable, as a usage line is.
        const QByteArray run = argc > 0 ? QByteArray(argv[0]) : kProgram;
        std::fputs(helpText(run.mid(run.lastIndexOf('/') + 1)).constData(), stdout);
        std::fflush(stdout);
        return 0;
    }
    case CommandLine::Action::Version:
        printLine(stdout, kProgram + ' ' + IMAGE_REGION_VERSION);
        return 0;
    case CommandLine::Action::Run:
        break;
    }
    if (!line.folders.isEmpty()) {
        QByteArray refusal;
        const QString folder = folderFromArgument(line.folders.first(), &refusal);
        if (folder.isEmpty())
            return refuse(refusal);
        options->folder = folder;
    }
    options->verbose = line.verbose;
    options->exportTo = line.exportTo;
    options->exportFormat = line.exportFormat;
    if (!line.exportBitmap.isEmpty()) {
        // Made absolute now, as FOLDER is, so that a message names the file meant.
        const QString bitmap = Imaging::fileNameFromNative(line.exportBitmap);
        options->exportBitmap = line.exportBitmap.startsWith('/')
            ? bitmap
            : QDir::cleanPath(Imaging::currentFolderName() + u'/' + bitmap);
    }
    options->key = line.key;
    options->rectangles = line.rectangles;
    options->shaped = line.shaped;
    return std::nullopt;
}
