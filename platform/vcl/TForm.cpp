// SPDX-License-Identifier: MIT
#include "vcl/TForm.h"

#include "vcl/XcbProperties.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMetaProperty>
#include <QScreen>
#include <QShortcut>
#include <QThread>
#include <QWindow>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace {

// The frame the window manager will put around `window` once it is mapped, in the
// window's own pixels; none without a window manager, or on a window system where a
// program does not place its windows. The window must be created but not yet shown.
QMargins frameBeforeMapping(QWindow* window)
{
#if QT_CONFIG(xcb)
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return {};
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const xcb_atom_t request = internXcbAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    if (request == XCB_ATOM_NONE || !xcbManagerSupports(connection, root, request))
        return {};

    // The manager works the frame out from the hints already on the window (Qt set the
    // decorations and the caption when it made the window) and answers with
    // _NET_FRAME_EXTENTS: left, right, top, bottom.
    const auto id = xcb_window_t(window->winId());
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    const xcb_atom_t extents = internXcbAtom(connection, "_NET_FRAME_EXTENTS");
    // A manager answers within milliseconds; one that does not costs a quarter of a
    // second once, and the window is then placed without its frame. A manager that has
    // only just started may drop the request (openbox does until it has loaded its
    // settings), so it is made again every 50 ms of the wait.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (attempt % 10 == 0) {
            xcb_send_event(connection, 0, root,
                XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                reinterpret_cast<const char*>(&message));
            xcb_flush(connection);
        }
        const QList<quint32> sides = xcbCardinals(connection, id, extents, XCB_ATOM_CARDINAL);
        if (sides.size() == 4) {
            // The extents are device pixels; the window's own pixels differ when Qt scales.
            const qreal ratio = window->devicePixelRatio();
            return QMargins(qRound(sides[0] / ratio), qRound(sides[2] / ratio),
                qRound(sides[1] / ratio), qRound(sides[3] / ratio));
        }
        QThread::msleep(5);
    }
#else
    Q_UNUSED(window);
#endif
    return {};
}

// A form is a top-level frame to a screen reader, as a main window is; Qt would call a
// plain widget a client area ("filler").
QAccessibleInterface* accessibleForm(const QString& className, QObject* object)
{
    if (className != QLatin1String("TForm") || !qobject_cast<TForm*>(object))
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

} // namespace

TForm::TForm(TComponent* owner)
    : QWidget(nullptr)
    , TComponent(owner)
{
    static const bool accessibleFormsInstalled
        = (QAccessible::installFactory(accessibleForm), true);
    Q_UNUSED(accessibleFormsInstalled);
    setAutoFillBackground(true);
    SetColor(m_color);
    connect(&m_font, &TFont::changed, this, &TForm::applyFont);
    applyFont();
    // The keyboard closes a form as in other desktop programs: the platform's Close
    // sequence (Ctrl+W on Linux) closes this form, its Quit sequence (Ctrl+Q) every form.
    new QShortcut(QKeySequence::Close, this, this, &QWidget::close);
    new QShortcut(QKeySequence::Quit, this, this, [] { QApplication::closeAllWindows(); });
}

TForm::~TForm()
{
    DestroyComponents();
}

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

    return applyStoredProperty(this, property);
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
    if (visible)
        boundToDevicePixels();
    if (visible && !m_placed) {
        m_placed = true;
        placeAtFirstShow();
    }
    QWidget::setVisible(visible);
}

// Centring uses the window's outer size, frame included: (screen - window) div 2, but
// never left of or above the desktop. The frame is asked of the window manager before
// the window is first mapped, so the window appears in its place without a jump. Only
// the main form centres itself for poMainFormCenter; any other form would centre on the
// main form, which this program never needs.
void TForm::placeAtFirstShow()
{
    const bool centreOnScreen = m_position == poScreenCenter || m_position == poDesktopCenter
        || (m_position == poMainFormCenter && m_isMainForm)
        || (m_position == poOwnerFormCenter && m_isMainForm);
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!centreOnScreen || !screen)
        return;
    // The window is made now, with its hints, so that the manager can say what frame it
    // will get.
    winId();
    const QMargins margins = frameBeforeMapping(windowHandle());
    const QRect frame = geometry().marginsAdded(margins);
    const QRect desktop = screen->virtualGeometry();
    const QRect area = m_position == poDesktopCenter ? desktop : screen->geometry();
    const int left = std::max(area.x() + (area.width() - frame.width()) / 2, desktop.x());
    const int top = std::max(area.y() + (area.height() - frame.height()) / 2, desktop.y());
    // setGeometry places the client area, whatever Qt knows of the frame yet.
    setGeometry(QRect(QPoint(left + margins.left(), top + margins.top()), size()));
}

// The maximum is given to the window system as a hint, which window managers keep to,
// but nothing makes the others keep to it: without a window manager, or through one, any
// program may resize the window (xdotool windowsize, a script), and the window system
// then only reports the new size. A form made larger than the maximum goes back to it at
// once, before anything is painted at that size. The bound is in device pixels, so its
// size in the form's own pixels follows the screen's scale.
void TForm::boundToDevicePixels()
{
    const int side = int(std::floor(kMaxDeviceSide / devicePixelRatioF()));
    const QSize bound(side, side);
    if (maximumSize() != bound)
        setMaximumSize(bound); // which also shrinks a larger form
    else if (width() > side || height() > side)
        resize(size().boundedTo(bound));
}

// A form moved to a screen of another scale has as many pixels of its own as before and
// more or fewer device pixels, with no resize to say so: the bound follows the scale.
bool TForm::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    switch (event->type()) {
    case QEvent::ScreenChangeInternal:
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    case QEvent::DevicePixelRatioChange:
#endif
        boundToDevicePixels();
        break;
    default:
        break;
    }
    return handled;
}

void TForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    boundToDevicePixels();
}

void TForm::closeEvent(QCloseEvent* event)
{
    event->accept();
    emit closed();
}
