// SPDX-License-Identifier: MIT
#include "KeyRule.h"

#include <QByteArrayList>

// Puts a key rule into words by collecting the parts that apply and joining them with commas. The
// key colour and its tolerance appear only while the colour comparison takes part, so an inverted
// rule on alpha alone reads "key: alpha below 128, inverted".
QByteArray keyRuleText(const KeyRule& rule)
{
    QByteArrayList parts;
    if (rule.byColor) {
        switch (rule.source) {
        case KeyRule::Source::TopLeft:
            parts << "key: top-left pixel";
            break;
        case KeyRule::Source::Color:
            // The number comes without leading zeros: 0x00FF00 gives "ff00", padded to "00ff00"
            // and shown as #00FF00.
            parts << "key: #"
                    + QByteArray::number(rule.color & 0xFFFFFF, 16)
                          .rightJustified(6, '0')
                          .toUpper();
            break;
        case KeyRule::Source::Pixel:
            parts << "key: pixel " + QByteArray::number(rule.pixelX) + ','
                    + QByteArray::number(rule.pixelY);
            break;
        }
        if (rule.tolerance > 0)
            parts << "tolerance " + QByteArray::number(rule.tolerance);
    }
    if (rule.alphaBelow > 0)
        parts << (rule.byColor ? "or alpha below " : "key: alpha below ")
                + QByteArray::number(rule.alphaBelow);
    if (rule.invert)
        parts << "inverted";
    return parts.join(", ");
}
