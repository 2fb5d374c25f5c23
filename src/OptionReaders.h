// SPDX-License-Identifier: MIT
#pragma once

#include "CommandLine.h"

#include <QByteArray>
#include <QList>

#include <functional>
#include <optional>

// The readers of the program's own options, a group for each feature, for parseCommandLine.
// Each takes the argument's name without its dashes (`bare`) and says whether it was one of
// its own; what it read goes into the CommandLine, a wrong value into a refusal.

// An argument in single quotes, for a refusal; one a terminal would not show as it is in
// the quoting of file names, which brings its own.
QByteArray quoted(const QByteArray& argument);

// The export's options as typed, before they are checked together.
struct ExportArguments
{
    std::optional<QByteArray> output;
    std::optional<QByteArray> format;
    std::optional<QByteArray> bitmap;
};

// --export, --format and --bitmap, with the value after '=' or as the next argument (then
// `*i` steps over it). False when `bare` is none of them; a missing value is refused.
bool readExportOption(const QList<QByteArray>& arguments, qsizetype* i, const QByteArray& bare,
    qsizetype equals, ExportArguments* given, const std::function<void(QByteArray)>& refuse);
// Checks the export's options together and fills them in; the reason when they do not go.
QByteArray readExportArguments(const ExportArguments& given, CommandLine* line);

// The key options and --rectangles: false when `bare` is none of them. Otherwise the
// option's effect is in `line`, or the reason it has none in `refusal`. `value` is what
// follows '=', null when nothing does.
bool readKeyOption(const QByteArray& argument, const QByteArray& bare, const QByteArray* value,
    CommandLine* line, QByteArray* refusal);

// The shaped window's option, --shaped, a flag: true when `bare` names it, which is then
// taken into `line` (or refused, with a value after '=').
bool readShapedOption(const QByteArray& bare, const QByteArray& argument, qsizetype equals,
    CommandLine* line, const std::function<void(const QByteArray&)>& refuse);
