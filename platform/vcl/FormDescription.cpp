// SPDX-License-Identifier: MIT
#include "vcl/FormDescription.h"

#include "vcl/Graphics.h"
#include "vcl/TFont.h"

#include <QMetaProperty>
#include <QVariant>
#include <QWidget>

#include <QRegularExpression>

#include <cctype>
#include <limits>

namespace {

// Turns the text of a stored form into a tree of objects, and sets single parsed properties on
// live QObjects. parseFormDescription goes through the text line by line, keeps the objects still
// open on a stack, and hands the right-hand side of each property line to a fresh ValueReader,
// which picks the kind of value from its first character. applyStoredProperty starts from such a
// parsed property: it walks the dotted name to the target object, then convert matches the value's
// kind to the type of the Qt property. Failures come back as a FormError with a line number, not
// as exceptions.
class ValueReader
{
public:
    explicit ValueReader(QStringView text)
        : m_text(text)
    {
    }

    // The value must take up the whole text, apart from spaces around it. Only the fields that
    // belong to the kind found are set, so `value` should come in fresh; after a failure it may be
    // partly filled.
    bool read(FormValue* value, QString* problem)
    {
        skipSpaces();
        if (atEnd()) {
            *problem = QStringLiteral("missing value");
            return false;
        }
        const QChar c = m_text[m_at];
        bool ok = false;
        // One character is enough to decide, because no two kinds start alike. The read functions
        // rely on this: each is entered with m_at on a character it has been told is there.
        if (c == '\'' || c == '#')
            ok = readString(value, problem);
        else if (c == '[')
            ok = readSet(value, problem);
        else if (c == '-' || c == '+' || c == '$' || c.isDigit())
            ok = readInteger(value, problem);
        else if (isIdentifierStart(c)) {
            value->kind = FormValue::Identifier;
            value->text = readIdentifier();
            ok = true;
        } else {
            *problem = QStringLiteral("unexpected '%1'").arg(c);
        }
        if (!ok)
            return false;
        skipSpaces();
        if (!atEnd()) {
            *problem
                = QStringLiteral("unexpected text after the value: '%1'").arg(m_text.mid(m_at));
            return false;
        }
        return true;
    }

private:
    static bool isIdentifierStart(QChar c) { return c.isLetter() || c == '_'; }
    static bool isIdentifierPart(QChar c) { return c.isLetterOrNumber() || c == '_'; }
    bool atEnd() const { return m_at >= m_text.size(); }
    void skipSpaces()
    {
        while (!atEnd() && m_text[m_at].isSpace())
            ++m_at;
    }

    QString readIdentifier()
    {
        const qsizetype start = m_at;
        while (!atEnd() && isIdentifierPart(m_text[m_at]))
            ++m_at;
        return m_text.mid(start, m_at - start).toString();
    }

    // Reads an optional sign, an optional $ and then the digits, so -$10 gives -16. A sign or $
    // without digits leaves an empty run, which toLongLong refuses.
    bool readInteger(FormValue* value, QString* problem)
    {
        const qsizetype start = m_at;
        bool negative = false;
        if (m_text[m_at] == '-' || m_text[m_at] == '+')
            negative = m_text[m_at++] == '-';
        int base = 10;
        if (!atEnd() && m_text[m_at] == '$') {
            base = 16;
            ++m_at;
        }
        const qsizetype digits = m_at;
        while (
            !atEnd() && (base == 16 ? isxdigit(m_text[m_at].toLatin1()) : m_text[m_at].isDigit()))
            ++m_at;
        bool ok = false;
        const qint64 magnitude = m_text.mid(digits, m_at - digits).toLongLong(&ok, base);
        // The magnitude is checked before the sign is applied, and a negative number may be one
        // larger: -2147483648 passes, 2147483648 does not. Hex is held to the same limit, so
        // $FFFFFFFF is refused rather than wrapped to -1.
        if (!ok || magnitude > std::numeric_limits<qint32>::max() + qint64(negative)) {
            *problem = QStringLiteral("bad number '%1'").arg(m_text.mid(start));
            return false;
        }
        value->kind = FormValue::Integer;
        value->integer = negative ? -magnitude : magnitude;
        return true;
    }

    bool readString(FormValue* value, QString* problem)
    {
        value->kind = FormValue::String;
        value->text.clear();
        // Each round takes one quoted part or one character code. 'It''s'#32'here' takes three
        // rounds, adding It's, a space and here. Parts must touch: a space between them ends the
        // string, and read() then reports the rest as unexpected text.
        while (!atEnd() && (m_text[m_at] == '\'' || m_text[m_at] == '#')) {
            if (m_text[m_at] == '#') {
                const qsizetype start = ++m_at;
                while (!atEnd() && m_text[m_at].isDigit())
                    ++m_at;
                bool ok = false;
                const uint code = m_text.mid(start, m_at - start).toUInt(&ok);
                // A # with no digits after it fails here too, since toUInt refuses an empty text.
                if (!ok || code > 0x10FFFF) {
                    *problem = QStringLiteral("bad character code");
                    return false;
                }
                // Going through UCS-4 lets a code above 0xFFFF become the two UTF-16 units it
                // needs; #128512 adds a surrogate pair.
                value->text += QString::fromUcs4(reinterpret_cast<const char32_t*>(&code), 1);
                continue;
            }
            ++m_at;
            for (;;) {
                if (atEnd()) {
                    *problem = QStringLiteral("string not closed");
                    return false;
                }
                const QChar c = m_text[m_at++];
                if (c != '\'') {
                    value->text += c;
                } else if (!atEnd() && m_text[m_at] == '\'') {
                    value->text += c; // '' stands for one quote
                    ++m_at;
                } else {
                    break;
                }
            }
        }
        return true;
    }

    bool readSet(FormValue* value, QString* problem)
    {
        value->kind = FormValue::Set;
        value->items.clear();
        ++m_at;
        skipSpaces();
        // Empty brackets are accepted only here. The loop below wants a name after the bracket and
        // after each comma, so [a,] is an error.
        if (!atEnd() && m_text[m_at] == ']') {
            ++m_at;
            return true;
        }
        for (;;) {
            skipSpaces();
            if (atEnd() || !isIdentifierStart(m_text[m_at])) {
                *problem = QStringLiteral("set members must be names");
                return false;
            }
            value->items << readIdentifier();
            skipSpaces();
            if (atEnd()) {
                *problem = QStringLiteral("set not closed");
                return false;
            }
            const QChar c = m_text[m_at++];
            if (c == ']')
                return true;
            if (c != ',') {
                *problem = QStringLiteral("expected ',' or ']' in a set");
                return false;
            }
        }
    }

    QStringView m_text;
    qsizetype m_at = 0;
};

} // namespace

bool parseFormDescription(const QString& text, FormObject* root, FormError* error)
{
    // Both patterns are anchored and are matched against trimmed lines, so indentation carries no
    // meaning: nesting comes from object and end alone.
    static const QRegularExpression objectLine(
        QStringLiteral(R"(^object\s+([A-Za-z_]\w*)\s*:\s*([A-Za-z_]\w*)$)"));
    static const QRegularExpression propertyLine(
        QStringLiteral(R"(^([A-Za-z_]\w*(?:\.[A-Za-z_]\w*)*)\s*=\s*(.*)$)"));

    auto fail = [error](int line, const QString& message) {
        *error = FormError { line, message };
        return false;
    };

    QList<FormObject> open; // innermost last
    bool haveRoot = false;
    const QStringList lines = text.split('\n');
    for (int index = 0; index < lines.size(); ++index) {
        const int line = index + 1;
        const QString item = lines[index].trimmed();
        if (item.isEmpty())
            continue;
        // This comes after the blank-line check, so empty lines may follow the final end, while a
        // second top-level object is refused. *root is already filled by then, so callers must go
        // by the return value.
        if (haveRoot)
            return fail(line, QStringLiteral("text after the final 'end'"));

        if (const auto match = objectLine.match(item); match.hasMatch()) {
            FormObject object;
            object.name = match.captured(1);
            object.className = match.captured(2);
            object.line = line;
            open.append(object);
        } else if (item == QLatin1String("end")) {
            if (open.isEmpty())
                return fail(line, QStringLiteral("'end' without an object"));
            // The object is taken off first, so an empty stack now means that the outermost one
            // has just closed. A child is copied into its parent only here, once its own
            // properties and children are complete.
            FormObject done = open.takeLast();
            if (open.isEmpty()) {
                *root = done;
                haveRoot = true;
            } else {
                open.last().children.append(done);
            }
        } else if (const auto match = propertyLine.match(item); match.hasMatch()) {
            if (open.isEmpty())
                return fail(line, QStringLiteral("property outside an object"));
            FormProperty property;
            property.name = match.captured(1);
            property.line = line;
            QString problem;
            // The reader only views the text held by `match`, which stays alive for this whole
            // branch; what it stores in the property are copies.
            if (!ValueReader(match.capturedView(2)).read(&property.value, &problem))
                return fail(line, QStringLiteral("%1: %2").arg(property.name, problem));
            open.last().properties.append(property);
        } else {
            return fail(line, QStringLiteral("cannot read '%1'").arg(item));
        }
    }
    // Several objects may still be open; the innermost is reported, at the line where it began.
    if (!open.isEmpty())
        return fail(
            open.last().line, QStringLiteral("object %1 has no 'end'").arg(open.last().name));
    if (!haveRoot)
        return fail(1, QStringLiteral("no object in the description"));
    *error = FormError {};
    return true;
}

namespace {

// Named integer constants that stored properties may use: colours and character sets.
bool integerConstant(const QString& name, int* value)
{
    // Colours are tried first, so a name known to both lists would be a colour. TColor is a plain
    // 32-bit integer, which lets both lookups fill the same int.
    return IdentToColor(name, value) || IdentToCharset(name, value);
}

QString describe(const FormValue& value)
{
    switch (value.kind) {
    case FormValue::Integer:
        return QString::number(value.integer);
    case FormValue::String:
        return QStringLiteral("'%1'").arg(value.text);
    case FormValue::Identifier:
        return value.text;
    case FormValue::Set:
        return QStringLiteral("[%1]").arg(value.items.join(QStringLiteral(", ")));
    }
    return {};
}

// The value as the property's type wants it, or an invalid QVariant.
QVariant convert(const QMetaProperty& property, const FormValue& value)
{
    // Flags have to be tested before enums, because Qt counts a flag type as an enum type as well.
    if (property.isFlagType()) {
        if (value.kind != FormValue::Set)
            return {};
        const QMetaEnum flags = property.enumerator();
        // An empty set keeps this 0 and is a valid value with no flag set; a single unknown name
        // makes the whole set invalid.
        int bits = 0;
        for (const QString& item : value.items) {
            bool ok = false;
            bits |= flags.keyToValue(item.toLatin1().constData(), &ok);
            if (!ok)
                return {};
        }
        // The variant copies its value from the address of an int, so the property's type must be
        // stored in the size of an int. The enum case below depends on the same.
        return QVariant(QMetaType(property.metaType()), &bits);
    }
    if (property.isEnumType()) {
        bool ok = false;
        int number = value.kind == FormValue::Identifier
            ? property.enumerator().keyToValue(value.text.toLatin1().constData(), &ok)
            : 0;
        return ok ? QVariant(QMetaType(property.metaType()), &number) : QVariant();
    }
    switch (property.metaType().id()) {
    case QMetaType::Int: {
        int number = 0;
        if (value.kind == FormValue::Integer)
            return int(value.integer);
        if (value.kind == FormValue::Identifier && integerConstant(value.text, &number))
            return number;
        return {};
    }
    case QMetaType::Bool:
        if (value.kind == FormValue::Identifier
            && (value.text == QLatin1String("True") || value.text == QLatin1String("False")))
            return value.text == QLatin1String("True");
        return {};
    case QMetaType::QString:
        return value.kind == FormValue::String ? QVariant(value.text) : QVariant();
    default:
        return {};
    }
}

} // namespace

FormError applyStoredProperty(QObject* object, const FormProperty& property)
{
    auto fail = [&](const QString& message) { return FormError { property.line, message }; };
    QObject* target = object;
    const QStringList path = property.name.split('.');
    // All parts but the last must lead to an object. For Font.Name the loop runs once, to fetch
    // Font; if that gives no object, the error names only the path up to that part.
    for (qsizetype i = 0; i + 1 < path.size(); ++i) {
        QObject* inner = target->property(path[i].toLatin1().constData()).value<QObject*>();
        if (!inner)
            return fail(QStringLiteral("unknown property %1").arg(path.mid(0, i + 1).join('.')));
        target = inner;
    }
    // Qt's own properties (QObject's, QWidget's) are not stored properties of a form.
    const int firstStored = target->isWidgetType() ? QWidget::staticMetaObject.propertyCount()
                                                   : QObject::staticMetaObject.propertyCount();
    const int index = target->metaObject()->indexOfProperty(path.last().toLatin1().constData());
    // This one comparison covers two cases: an unknown name has index -1, and inherited Qt
    // properties are numbered before those of derived classes. A property that a derived class
    // declares again is found under its own, higher index and so is accepted.
    if (index < firstStored)
        return fail(QStringLiteral("unknown property %1").arg(property.name));
    const QMetaProperty meta = target->metaObject()->property(index);
    const QVariant converted = convert(meta, property.value);
    // write() also fails for a property that cannot be written, which is then reported like an
    // unsuitable value.
    if (!converted.isValid() || !meta.write(target, converted))
        return fail(QStringLiteral("%1 cannot be %2").arg(property.name, describe(property.value)));
    return {};
}
