// SPDX-License-Identifier: MIT
#pragma once

#include <QColor>
#include <QString>
#include <QtGlobal>

// A colour as the form library stores it: 0x00BBGGRR, or a system colour, which has the
// top bit set and the palette role in its low byte.
using TColor = qint32;

inline constexpr TColor clWhite = 0x00FFFFFF;
inline constexpr TColor clBlack = 0x00000000;
inline constexpr TColor clBtnFace = qint32(0x8000000F);
inline constexpr TColor clWindowText = qint32(0x80000008);
inline constexpr TColor clBtnHighlight = qint32(0x80000014);
inline constexpr TColor clBtnShadow = qint32(0x80000010);

// The colour a TColor stands for; system colours come from the application's palette.
QColor ColorToQColor(TColor color);
// The colour a stored form names ("clBtnFace"); false for a name of no colour above.
bool IdentToColor(const QString& name, TColor* color);
