// SPDX-License-Identifier: MIT
#pragma once

#include "vcl/Graphics.h"

#include <QFont>
#include <QObject>
#include <QString>

// A form's font as the form library stores it. Height < 0 is the character height in
// pixels, Height > 0 the cell height including internal leading.
// The character sets a stored font names, with their values.
inline constexpr int ANSI_CHARSET = 0;
inline constexpr int DEFAULT_CHARSET = 1;
inline constexpr int SHIFTJIS_CHARSET = 128;
// The character set a stored form names ("DEFAULT_CHARSET"); false for any other name.
bool IdentToCharset(const QString& name, int* charset);

class TFont : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Charset READ Charset WRITE SetCharset)
    Q_PROPERTY(int Color READ Color WRITE SetColor)
    Q_PROPERTY(int Height READ Height WRITE SetHeight)
    Q_PROPERTY(QString Name READ Name WRITE SetName)
    Q_PROPERTY(TFontStyles Style READ Style WRITE SetStyle)

public:
    enum TFontStyle
    {
        fsBold = 1,
        fsItalic = 2,
        fsUnderline = 4,
        fsStrikeOut = 8
    };
    Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
    Q_FLAG(TFontStyles)

    explicit TFont(QObject* parent = nullptr);

    int Charset() const { return m_charset; }
    TColor Color() const { return m_color; }
    int Height() const { return m_height; }
    QString Name() const { return m_name; }
    TFontStyles Style() const { return m_style; }

    void SetCharset(int charset);
    void SetColor(TColor color);
    void SetHeight(int height);
    void SetName(const QString& name);
    void SetStyle(TFontStyles style);

    // The font at `scale` times its stored size. Qt chooses a substitute when the family
    // is not installed, as the form library's platform does.
    QFont toQFont(double scale = 1.0) const;

signals:
    void changed();

private:
    int m_charset = DEFAULT_CHARSET;
    TColor m_color = clWindowText;
    int m_height = -11;
    QString m_name = QStringLiteral("Tahoma");
    TFontStyles m_style;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TFont::TFontStyles)
