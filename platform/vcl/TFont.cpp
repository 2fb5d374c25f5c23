// SPDX-License-Identifier: MIT
#include "vcl/TFont.h"

#include <QHash>

#include <cmath>

// Keeps a form's stored font settings and builds a QFont from them on request. Each setter emits
// changed() even for an equal value, and TForm answers by calling toQFont again. Charset and
// colour do not reach the QFont.
TFont::TFont(QObject* parent)
    : QObject(parent)
{
}

void TFont::SetCharset(int charset)
{
    m_charset = charset;
    emit changed();
}

void TFont::SetColor(TColor color)
{
    m_color = color;
    emit changed();
}

void TFont::SetHeight(int height)
{
    m_height = height;
    emit changed();
}

void TFont::SetName(const QString& name)
{
    m_name = name;
    emit changed();
}

void TFont::SetStyle(TFontStyles style)
{
    m_style = style;
    emit changed();
}

QFont TFont::toQFont(double scale) const
{
    QFont font(m_name);
    // A positive height includes the internal leading; about a fifth of the cell for
    // the usual user-interface faces.
    const double pixels = m_height < 0 ? -m_height : m_height * 0.8;
    // Qt refuses a pixel size of 0, hence the floor of 1. Height -11 at scale 1.25 gives 13.75, so
    // 14; height 11 at scale 1 gives 8.8, so 9.
    font.setPixelSize(std::max(1, int(std::lround(pixels * scale))));
    font.setBold(m_style.testFlag(fsBold));
    font.setItalic(m_style.testFlag(fsItalic));
    font.setUnderline(m_style.testFlag(fsUnderline));
    font.setStrikeOut(m_style.testFlag(fsStrikeOut));
    return font;
}

bool IdentToCharset(const QString& name, int* charset)
{
    static const QHash<QString, int> charsets {
        { QStringLiteral("ANSI_CHARSET"), ANSI_CHARSET },
        { QStringLiteral("DEFAULT_CHARSET"), DEFAULT_CHARSET },
        { QStringLiteral("SHIFTJIS_CHARSET"), SHIFTJIS_CHARSET },
    };
    const auto found = charsets.constFind(name);
    // Names match exactly, case included; on failure *charset keeps its old value.
    if (found == charsets.constEnd())
        return false;
    *charset = *found;
    return true;
}
