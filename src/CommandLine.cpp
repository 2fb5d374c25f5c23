// SPDX-License-Identifier: MIT
#include "CommandLine.h"

#include "imaging/FileName.h"

#include <QDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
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

QByteArray quoted(const QByteArray& argument)
{
    return '\'' + argument + '\'';
}

void printLine(std::FILE* stream, const QByteArray& line)
{
    std::fputs((line + '\n').constData(), stream);
    std::fflush(stream);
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
    return "Usage: " + program + " [options] [FOLDER]\n" + R"(
Shows the shape in the bitmap 503.bmp, in dark green, over the picture 051946.jpg
stretched across the window. Both files are read again at every repaint, from
FOLDER when one is given, otherwise from the current folder.

Options:
  -h, --help     Shows this help.
  -v, --version  Shows the version.
  --verbose      At every repaint, prints one line for each file on standard error:
                 what was read, or why nothing of it shows.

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
        } else if (readShapedOption(bare, argument, equals, &line, refuse)) {
        } else {
            refuse("Unknown option " + quoted(argument) + '.');
        }
    }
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
        *refusal = folder
            + (error == ENOENT || error == ENOTDIR
                    ? QByteArray(" does not exist.")
                    : " cannot be reached: " + QByteArray(std::strerror(error)) + '.');
        return {};
    }
    if (!S_ISDIR(status.st_mode)) {
        *refusal = folder + " is not a folder.";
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
    switch (line.action) {
    case CommandLine::Action::Refuse:
        printLine(stderr, kProgram + ": " + line.refusal + " See '" + kProgram + " --help'.");
        return 2;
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
        if (folder.isEmpty()) {
            printLine(stderr, kProgram + ": " + refusal);
            return 2;
        }
        options->folder = folder;
    }
    options->verbose = line.verbose;
    options->shaped = line.shaped;
    return std::nullopt;
}
