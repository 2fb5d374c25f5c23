// SPDX-License-Identifier: MIT
#pragma once

#include <QByteArray>

#include <cstdint>

// Which pixels of a bitmap are background. The default is the program's own rule: the
// colour of the top-left pixel, compared on red, green and blue, alpha ignored; every
// pixel of that colour, wherever it is, is background. The command line's --key,
// --tolerance, --alpha and --invert change it (CommandLine.h).
struct KeyRule
{
    // Where the key colour comes from.
    enum class Source
    {
        TopLeft, // the bitmap's pixel (0, 0), as the program always did
        Color, // `color`, as named
        Pixel, // the bitmap's pixel at `pixelX`, `pixelY`; outside the bitmap, no silhouette
    };
    Source source = Source::TopLeft;
    std::uint32_t color = 0; // 0xRRGGBB, for Source::Color
    int pixelX = 0; // for Source::Pixel
    int pixelY = 0;
    // Whether the colour comparison takes part; false only when --alpha replaced it.
    bool byColor = true;
    // A pixel is background by colour when each of its red, green and blue is within this
    // of the key's (0 to 255); 0 is the exact comparison.
    int tolerance = 0;
    // A pixel whose alpha is below this is background (1 to 255); 0 is no alpha rule.
    int alphaBelow = 0;
    // Background and shape swap.
    bool invert = false;

    // True for the program's own rule, the one with no option given.
    bool isDefault() const { return *this == KeyRule {}; }

    bool operator==(const KeyRule&) const = default;
};

// The rule in the command line's words, for the rectangles view's legend and the tests:
// "top-left pixel", "#FF00FF, tolerance 8", "alpha below 128, inverted", and so on.
QByteArray keyRuleText(const KeyRule& rule);
