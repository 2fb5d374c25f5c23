// SPDX-License-Identifier: MIT
#include "vcl/Graphics.h"

#include <QGuiApplication>
#include <QHash>
#include <QPalette>

// Translates stored colours for Qt: plain ones are unpacked byte by byte, system ones are looked
// up in the current palette at every call, and names are resolved through a fixed table.
QColor ColorToQColor(TColor color)
{
    // The top bit makes system colours negative. Red is the lowest byte: 0x00FF8000 gives red 0,
    // green 128, blue 255.
    if (color >= 0)
        return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
    const QPalette palette = QGuiApplication::palette();
    switch (color) {
    case clBtnFace:
        return palette.color(QPalette::Button);
    case clWindowText:
        return palette.color(QPalette::WindowText);
    case clBtnHighlight:
        return palette.color(QPalette::Light);
    case clBtnShadow:
        return palette.color(QPalette::Dark);
    // A system colour without a case above falls back to the window background.
    default:
        return palette.color(QPalette::Window);
    }
}

bool IdentToColor(const QString& name, TColor* color)
{
    static const QHash<QString, TColor> colors {
        { QStringLiteral("clBlack"), clBlack },
        { QStringLiteral("clWhite"), clWhite },
        { QStringLiteral("clBtnFace"), clBtnFace },
        { QStringLiteral("clWindowText"), clWindowText },
        { QStringLiteral("clBtnHighlight"), clBtnHighlight },
        { QStringLiteral("clBtnShadow"), clBtnShadow },
    };
    // The match is case-sensitive, and *color stays untouched when the name is not found.
    const auto found = colors.constFind(name);
    if (found == colors.constEnd())
        return false;
    *color = *found;
    return true;
}
