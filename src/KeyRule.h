// SPDX-License-Identifier: MIT
#pragma once

// Which pixels of a bitmap are background. The default is the program's own rule: the
// colour of the top-left pixel, compared on red, green and blue, alpha ignored; every
// pixel of that colour, wherever it is, is background.
struct KeyRule
{
    bool operator==(const KeyRule&) const = default;
};
