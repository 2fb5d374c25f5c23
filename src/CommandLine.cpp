// SPDX-License-Identifier: MIT
#include "CommandLine.h"

#include "HelpText.h"
#include "OptionReaders.h"
#include "imaging/FileName.h"

#include <QDir>
#include <cerrno>
#include <cstdio>
#include <cstring>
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

// `list` is taken by reference so that it stays an array with its length known; by value it would
// decay to a pointer and the loop could not walk it. The comparison is of text, case included.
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

void printLine(std::FILE* stream, const QByteArray& line)
{
    std::fputs((line + '\n').constData(), stream);
    std::fflush(stream);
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
