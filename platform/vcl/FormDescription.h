// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// The text notation of a stored form:
//
//   object Form1: TForm1
//     Left = 433
//     BorderIcons = [biSystemMenu]
//     Caption = 'It''s'#32'here'
//     Font.Name = 'Tahoma'
//     OnCreate = FormCreate
//     object Panel1: TPanel ... end
//   end
//
// One item per line; blank lines are skipped. Values are integers (decimal, or $hex),
// strings (quoted parts and #code characters, juxtaposed), identifiers, and sets of
// identifiers in brackets.
struct FormValue
{
    enum Kind
    {
        Integer,
        String,
        Identifier,
        Set
    };
    Kind kind = Integer;
    qint64 integer = 0;
    QString text; // the string, or the identifier
    QStringList items; // the set's members
};

struct FormProperty
{
    QString name; // may be dotted: Font.Name
    FormValue value;
    int line = 0;
};

struct FormObject
{
    QString name;
    QString className;
    QList<FormProperty> properties;
    QList<FormObject> children;
    int line = 0;
};

struct FormError
{
    int line = 0; // 1-based; 0 when there is no error
    QString message;
    bool isError() const { return line > 0; }
};

// Parses a whole description, which holds exactly one top-level object. On failure
// *error names the first offending line.
bool parseFormDescription(const QString& text, FormObject* root, FormError* error);

// Applies one stored property to `object` by its Qt property of the same name; a dotted
// name (Font.Name) goes through the object property it starts with. Qt's own properties
// (QObject's, QWidget's) are not stored ones. The value must suit the property's type:
// integers also take the colour and character-set names, enums their keys, flags a set
// of their keys, booleans True and False. The error names the property's line.
FormError applyStoredProperty(QObject* object, const FormProperty& property);
