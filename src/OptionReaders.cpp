// SPDX-License-Identifier: MIT
#include "OptionReaders.h"

#include "imaging/FileName.h"

#include <algorithm>

namespace {

// A whole number of decimal digits only, from `low` to `high`; nothing otherwise.
std::optional<int> wholeNumber(const QByteArray& text, int low, int high)
{
    // Three digits are enough for the ranges asked for here, which end at 255, and keep toInt from
    // overflowing. Leading zeros count as digits: 007 is read as 7, 0007 is refused.
    if (text.isEmpty() || text.size() > 3)
        return std::nullopt;
    // toInt by itself would also take a sign or spaces around the number, so the digits are
    // checked first.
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
    // The length is tested first, so text[0] is not read from an empty array.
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
    // With no comma, indexOf gives -1 and the test below refuses the text. In "1,2,3" the second
    // part is "2,3", whose comma fails the digit check.
    const std::optional<int> x = coordinate(text.left(comma));
    const std::optional<int> y = coordinate(text.mid(comma + 1));
    if (comma < 0 || !x || !y)
        return false;
    // The rule is written only once both numbers are good, so a refused value leaves the earlier
    // key as it was.
    rule->source = KeyRule::Source::Pixel;
    rule->pixelX = *x;
    rule->pixelY = *y;
    return true;
}

} // namespace

QByteArray quoted(const QByteArray& argument)
{
    // A name that comes back changed brings its own quoting; one that comes back the same gets
    // plain quotes here.
    const QByteArray name = Imaging::quotedFileName(argument);
    return name != argument ? name : '\'' + argument + '\'';
}

bool readExportOption(const QList<QByteArray>& arguments, qsizetype* i, const QByteArray& bare,
    qsizetype equals, ExportArguments* given, const std::function<void(QByteArray)>& refuse)
{
    // Pointing at the field lets the three options share the code below that finds the value.
    std::optional<QByteArray>* field = bare == "export" ? &given->output
        : bare == "format"                              ? &given->format
        : bare == "bitmap"                              ? &given->bitmap
                                                        : nullptr;
    if (!field)
        return false;
    const QByteArray& argument = arguments[*i];
    // The value starts after the first '=', so --export=a=b gives "a=b". Taken from the next
    // argument, it may begin with a dash, which is what lets "--export -" name standard output.
    if (equals >= 0) {
        *field = argument.mid(argument.indexOf('=') + 1);
    } else if (*i + 1 < arguments.size()) {
        *field = arguments[++*i];
    } else {
        // The name was still recognised, so the function returns true after the refusal, and the
        // field keeps what it had.
        refuse("Missing value after " + quoted(argument) + '.');
    }
    return true;
}

QByteArray readExportArguments(const ExportArguments& given, CommandLine* line)
{
    const QByteArray names = exportFormatNames();
    // Without an output, a format or bitmap has nothing to act on and is refused. With none of the
    // three given, the empty result means there is nothing to refuse, and no export is set.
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
    // A format that is named wins over the extension. Standard output has no extension to go by,
    // so it needs the name.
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
    // Each branch above returns when it finds no format, so there is one here. The command line is
    // filled only now, which leaves it untouched by a refusal. An empty exportBitmap means that
    // --bitmap was not given.
    line->exportTo = *given.output;
    line->exportFormat = *format;
    line->exportBitmap = given.bitmap.value_or(QByteArray());
    return {};
}

bool readKeyOption(const QByteArray& argument, const QByteArray& bare, const QByteArray* value,
    CommandLine* line, QByteArray* refusal)
{
    // The refusal names the option without its value: --tolerance=300 is shown as '--tolerance',
    // with '300' quoted after "not".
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
        // The comma runs takes, which returns nothing, and then returns true, because a wrong
        // value does not make the option unknown.
        if (!value || !readKey(*value, &line->key))
            return takes("a colour #RRGGBB or a pixel X,Y"), true;
        // Both flags are needed for the order of options not to matter. After --alpha, byColor
        // brings the colour comparison back; before it, keyColorGiven keeps --alpha from switching
        // the comparison off.
        line->key.byColor = true;
        line->keyColorGiven = true;
    } else if (bare == "tolerance") {
        const std::optional<int> n = value ? wholeNumber(*value, 0, 255) : std::nullopt;
        if (!n)
            return takes("a whole number from 0 to 255"), true;
        // A tolerance counts as a colour given even without --key, and then applies to whichever
        // key colour the rule already has.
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

bool readShapedOption(const QByteArray& bare, const QByteArray& argument, qsizetype equals,
    CommandLine* line, const std::function<void(const QByteArray&)>& refuse)
{
    if (bare != "shaped")
        return false;
    // As a flag it takes no value: even "--shaped=" is refused and leaves the window's shape
    // setting as it was.
    if (equals >= 0)
        refuse("Unexpected value after " + quoted(argument.left(argument.indexOf('='))) + '.');
    else
        line->shaped = true;
    return true;
}
