// SPDX-License-Identifier: MIT
#include "TForm.h"

#include "TApplication.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QScreen>
#include <cstdio>
#include <cstdlib>

namespace {

// Named integer constants that stored properties may use.
bool integerConstant(const QString& name, int* value)
{
    static const QHash<QString, int> constants {
        { QStringLiteral("clBlack"), clBlack },
        { QStringLiteral("clWhite"), clWhite },
        { QStringLiteral("clBtnFace"), clBtnFace },
        { QStringLiteral("clWindowText"), clWindowText },
        { QStringLiteral("clBtnHighlight"), clBtnHighlight },
        { QStringLiteral("clBtnShadow"), clBtnShadow },
        { QStringLiteral("ANSI_CHARSET"), 0 },
        { QStringLiteral("DEFAULT_CHARSET"), 1 },
        { QStringLiteral("SHIFTJIS_CHARSET"), 128 },
    };
    const auto found = constants.constFind(name);
    if (found == constants.constEnd())
        return false;
    *value = *found;
    return true;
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
    if (property.isFlagType()) {
        if (value.kind != FormValue::Set)
            return {};
        const QMetaEnum flags = property.enumerator();
        int bits = 0;
        for (const QString& item : value.items) {
            bool ok = false;
            bits |= flags.keyToValue(item.toLatin1().constData(), &ok);
            if (!ok)
                return {};
        }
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

TForm::TForm(TComponent* owner)
    : QWidget(nullptr)
    , TComponent(owner)
{
    setAutoFillBackground(true);
    SetColor(m_color);
    connect(&m_font, &TFont::changed, this, &TForm::applyFont);
    applyFont();
}

TForm::~TForm() = default;

FormError TForm::LoadFromDescription(const QString& text)
{
    FormObject root;
    FormError error;
    if (!parseFormDescription(text, &root, &error))
        return error;
    if (root.className != QLatin1String(metaObject()->className()))
        return FormError { root.line,
            QStringLiteral("the description is of class %1, not %2")
                .arg(root.className, QLatin1String(metaObject()->className())) };
    if (!root.children.isEmpty())
        return FormError { root.children.first().line,
            QStringLiteral("stored child objects are not supported") };

    setObjectName(root.name);
    for (const FormProperty& property : root.properties) {
        error = applyProperty(property);
        if (error.isError())
            return error;
    }
    scaleToScreen();
    // The form is complete now, so OnCreate sees every stored property in place.
    if (m_onCreate.isValid())
        m_onCreate.invoke(this, Qt::DirectConnection);
    return {};
}

void TForm::LoadFromResource()
{
    const QString name = QString::fromLatin1(metaObject()->className()).toUpper();
    QFile resource(QStringLiteral(":/") + name);
    FormError error { 1, QStringLiteral("the resource is missing") };
    if (resource.open(QIODevice::ReadOnly))
        error = LoadFromDescription(QString::fromUtf8(resource.readAll()));
    if (error.isError()) {
        std::fprintf(stderr, "form resource %s, line %d: %s\n", qPrintable(name), error.line,
            qPrintable(error.message));
        std::exit(EXIT_FAILURE);
    }
}

FormError TForm::applyProperty(const FormProperty& property)
{
    auto fail = [&](const QString& message) { return FormError { property.line, message }; };

    if (property.name == QLatin1String("OnCreate")) {
        if (property.value.kind != FormValue::Identifier)
            return fail(QStringLiteral("OnCreate must name a method"));
        const QByteArray signature = property.value.text.toLatin1() + "()";
        const int index = metaObject()->indexOfSlot(signature.constData());
        if (index < 0)
            return fail(QStringLiteral("%1 has no method %2")
                            .arg(QLatin1String(metaObject()->className()), property.value.text));
        m_onCreate = metaObject()->method(index);
        return {};
    }

    QObject* target = this;
    const QStringList path = property.name.split('.');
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
    if (index < firstStored)
        return fail(QStringLiteral("unknown property %1").arg(property.name));
    const QMetaProperty meta = target->metaObject()->property(index);
    const QVariant converted = convert(meta, property.value);
    if (!converted.isValid() || !meta.write(target, converted))
        return fail(QStringLiteral("%1 cannot be %2").arg(property.name, describe(property.value)));
    return {};
}

// Sizes are stored at PixelsPerInch; on a screen of another logical density the client
// area and the font grow or shrink by the same ratio. (A device pixel ratio that Qt
// applies itself is already part of every size.)
void TForm::scaleToScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || m_pixelsPerInch <= 0)
        return;
    const int screenDpi = qRound(screen->logicalDotsPerInch());
    if (screenDpi == m_pixelsPerInch)
        return;
    resize(qRound(double(width()) * screenDpi / m_pixelsPerInch),
        qRound(double(height()) * screenDpi / m_pixelsPerInch));
    m_fontScale = double(screenDpi) / m_pixelsPerInch;
    applyFont();
}

void TForm::applyFont()
{
    setFont(m_font.toQFont(m_fontScale));
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, ColorToQColor(m_font.Color()));
    setPalette(colours);
}

void TForm::SetLeft(int left)
{
    move(left, y());
}

void TForm::SetTop(int top)
{
    move(x(), top);
}

void TForm::SetBorderIcons(TBorderIcons icons)
{
    m_borderIcons = icons;
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    // Without the system menu the caption bar has no buttons at all.
    if (icons.testFlag(biSystemMenu)) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        if (icons.testFlag(biMinimize))
            flags |= Qt::WindowMinimizeButtonHint;
        if (icons.testFlag(biMaximize))
            flags |= Qt::WindowMaximizeButtonHint;
        if (icons.testFlag(biHelp))
            flags |= Qt::WindowContextHelpButtonHint;
    }
    const bool wasVisible = isVisible();
    setWindowFlags(flags);
    if (wasVisible)
        show();
}

void TForm::SetCaption(const QString& caption)
{
    setWindowTitle(caption);
}

void TForm::SetClientWidth(int width)
{
    resize(width, height());
}

void TForm::SetClientHeight(int height)
{
    resize(width(), height);
}

void TForm::SetColor(TColor color)
{
    m_color = color;
    QPalette colours = palette();
    colours.setColor(QPalette::Window, ColorToQColor(color));
    setPalette(colours);
}

void TForm::SetOldCreateOrder(bool oldCreateOrder)
{
    m_oldCreateOrder = oldCreateOrder;
}

void TForm::SetPosition(TPosition position)
{
    m_position = position;
}

void TForm::SetPixelsPerInch(int pixelsPerInch)
{
    m_pixelsPerInch = pixelsPerInch;
}

void TForm::SetTextHeight(int textHeight)
{
    m_textHeight = textHeight;
}

void TForm::setVisible(bool visible)
{
    if (visible && !m_placed) {
        m_placed = true;
        placeAtFirstShow();
    }
    QWidget::setVisible(visible);
}

// Centring uses the window's outer size: (screen - window) div 2, but never left of or
// above the desktop. Only the main form centres itself for poMainFormCenter; any other
// form would centre on the main form, which this program never needs.
void TForm::placeAtFirstShow()
{
    const bool isMainForm = Application && Application->MainForm() == this;
    const bool centreOnScreen = m_position == poScreenCenter || m_position == poDesktopCenter
        || (m_position == poMainFormCenter && isMainForm)
        || (m_position == poOwnerFormCenter && isMainForm);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!centreOnScreen || !screen)
        return;
    const QRect frame = frameGeometry();
    const QRect desktop = screen->virtualGeometry();
    const QRect area = m_position == poDesktopCenter ? desktop : screen->geometry();
    const int left = std::max(area.x() + (area.width() - frame.width()) / 2, desktop.x());
    const int top = std::max(area.y() + (area.height() - frame.height()) / 2, desktop.y());
    move(left, top);
}

void TForm::closeEvent(QCloseEvent* event)
{
    event->accept();
    if (Application && Application->MainForm() == this)
        Application->Terminate();
}
