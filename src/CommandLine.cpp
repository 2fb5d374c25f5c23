// SPDX-License-Identifier: MIT
#include "CommandLine.h"

#include "Unit1.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

namespace {

void printLine(std::FILE* stream, const QString& text)
{
    std::fputs(qPrintable(text + QLatin1Char('\n')), stream);
    std::fflush(stream);
}

} // namespace

std::optional<int> ReadCommandLine(int argc, char* argv[])
{
    const QString program = QStringLiteral("image-region");
    QCoreApplication::setApplicationName(program);
    QCoreApplication::setApplicationVersion(QStringLiteral(IMAGE_REGION_VERSION));

    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Shows the shape in the bitmap 503.bmp, in dark green, over the picture 051946.jpg\n"
        "stretched across the window. Both files are read again at every repaint, from\n"
        "FOLDER when one is given, otherwise from the current folder."));
    // Our own help option rather than addHelpOption(): that one also offers --help-all,
    // Qt's options, which this parser would refuse.
    const QCommandLineOption help(
        { QStringLiteral("h"), QStringLiteral("help") }, QStringLiteral("Shows this help."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FOLDER"),
        QStringLiteral("The folder to read 051946.jpg and 503.bmp from (default: the current "
                       "folder)."),
        QStringLiteral("[FOLDER]"));

    if (!parser.parse(arguments)) {
        printLine(
            stderr, QStringLiteral("%1: %2 See '%1 --help'.").arg(program, parser.errorText()));
        return 2;
    }
    if (parser.isSet(help)) {
        // The help text names the program after the running executable, which only an
        // application object knows; one lives just long enough to write it.
        int count = 1;
        QCoreApplication application(count, argv);
        std::fputs(qPrintable(parser.helpText()), stdout);
        std::fflush(stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        printLine(
            stdout, QStringLiteral("%1 %2").arg(program, QStringLiteral(IMAGE_REGION_VERSION)));
        return 0;
    }

    const QStringList folders = parser.positionalArguments();
    if (folders.size() > 1) {
        printLine(stderr,
            QStringLiteral("%1: one FOLDER at most, not %2. See '%1 --help'.")
                .arg(program)
                .arg(folders.size()));
        return 2;
    }
    if (folders.size() == 1) {
        const QFileInfo folder(folders.first());
        if (!folder.isDir()) {
            printLine(stderr,
                QStringLiteral("%1: %2 %3.")
                    .arg(program, folders.first(),
                        folder.exists() ? QStringLiteral("is not a folder")
                                        : QStringLiteral("does not exist")));
            return 2;
        }
        // Made absolute now, so the folder stays the one meant whatever the current folder
        // becomes later.
        SetPictureFolder(folder.absoluteFilePath());
    }
    return std::nullopt;
}
