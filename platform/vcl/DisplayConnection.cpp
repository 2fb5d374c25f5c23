// SPDX-License-Identifier: MIT
#include "vcl/DisplayConnection.h"

#include "imaging/FileName.h"

#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QRegularExpression>
#include <cstdio>
#include <unistd.h>

namespace {

// Holds back Qt's messages while the application connects to its display, so that a failure to
// start a platform plugin ends in one line on stderr and exit status 1. The constructor installs
// holdMessage as Qt's message handler, and Connected, or the destructor if it was not called, puts
// the previous handler back and replays what was held. A fatal message is dealt with at once: one
// about the platform plugin becomes the line noDisplayLine builds, another goes on to the previous
// handler after the held ones. A mutex guards the held list, since messages may come from more
// than one thread.
struct HeldMessage
{
    QtMsgType type = QtDebugMsg;
    QByteArray file;
    int line = 0;
    QByteArray function;
    QByteArray category;
    QString text;
};

struct Watch
{
    QMutex mutex;
    QtMessageHandler previous = nullptr;
    QList<HeldMessage> held;
    QByteArray program;
    QByteArray displayArgument; // the value of -display, when the command line has one
    bool displayGiven = false;
};

// Qt's message handler is a plain function with no user data, so its state has to be reachable
// from here; the static is built on first use.
Watch& watch()
{
    static Watch instance;
    return instance;
}

// Sends the messages through whatever handler is installed now, as Qt first sent them.
void passOn(const QList<HeldMessage>& messages)
{
    for (const HeldMessage& m : messages) {
        QMessageLogger logger(m.file.constData(), m.line, m.function.constData(),
            m.category.isEmpty() ? "default" : m.category.constData());
        switch (m.type) {
        case QtDebugMsg:
            logger.debug("%s", qUtf8Printable(m.text));
            break;
        case QtInfoMsg:
            logger.info("%s", qUtf8Printable(m.text));
            break;
        case QtWarningMsg:
            logger.warning("%s", qUtf8Printable(m.text));
            break;
        // A fatal message would abort if logged as one; holdMessage never stores that type, so the
        // case only completes the switch.
        case QtCriticalMsg:
        case QtFatalMsg:
            logger.critical("%s", qUtf8Printable(m.text));
            break;
        }
    }
}

// A display's name in double quotes, or, when a terminal would not show it as it is, in
// the quoting of file names (a Wayland display may be a socket's path).
QByteArray quotedDisplay(const QByteArray& name)
{
    const QByteArray quoted = Imaging::quotedFileName(name);
    return quoted != name ? quoted : '"' + name + '"';
}

QByteArray displayOf(const QByteArray& platform)
{
    auto variable = [](const char* name) {
        if (!qEnvironmentVariableIsSet(name))
            return QByteArray(name) + " not set";
        return QByteArray(name) + ' ' + quotedDisplay(qgetenv(name));
    };
    if (platform == "xcb" && watch().displayGiven)
        return "-display " + quotedDisplay(watch().displayArgument);
    if (platform == "xcb")
        return variable("DISPLAY");
    if (platform.startsWith("wayland"))
        return variable("WAYLAND_DISPLAY");
    return {};
}

// The platforms Qt's plugin loader found, as its fatal message lists them, sorted.
QByteArray platformsHere(const QString& fatal)
{
    static const QRegularExpression available(
        QStringLiteral("Available platform plugins are: ([^\\n]*)\\."));
    const QRegularExpressionMatch match = available.match(fatal);
    if (!match.hasMatch())
        return {};
    QStringList names = match.captured(1).split(QStringLiteral(", "), Qt::SkipEmptyParts);
    names.sort();
    return names.join(QStringLiteral(", ")).toLocal8Bit();
}

QByteArray noDisplayLine(
    const QByteArray& program, const QList<HeldMessage>& messages, const QString& fatal)
{
    // Qt names each plugin it tried in a warning of its own, several when QT_QPA_PLATFORM
    // lists fallbacks: "find" for a name no plugin has, "load" for one that did not start.
    static const QRegularExpression tried(
        QStringLiteral("Could not (load|find) the Qt platform plugin \"([^\"]*)\""));
    QList<std::pair<QByteArray, bool>> platforms; // each name, and whether a plugin has it
    for (const HeldMessage& m : messages) {
        const QRegularExpressionMatch match = tried.match(m.text);
        if (match.hasMatch())
            platforms.append({ match.captured(2).toLocal8Bit(), match.captured(1) == u"load" });
    }
    if (platforms.isEmpty())
        platforms.append({ qEnvironmentVariableIsSet("QT_QPA_PLATFORM") ? qgetenv("QT_QPA_PLATFORM")
                                                                        : QByteArray("xcb"),
            true });
    QList<QByteArray> parts;
    bool anyKnown = false;
    bool anyUnknown = false;
    for (const auto& [platform, known] : platforms) {
        anyKnown = anyKnown || known;
        anyUnknown = anyUnknown || !known;
        QByteArray part = (known ? "platform \"" : "unknown platform \"") + platform + '"';
        const QByteArray display = known ? displayOf(platform) : QByteArray();
        if (!display.isEmpty())
            part += ", " + display;
        parts << part;
    }
    QByteArray line = anyKnown ? program + ": cannot open a display (" + parts.join("; ") + ')'
                               : program + ": " + parts.join("; ");
    // A name no plugin has is most likely mistyped: the line says which there are.
    const QByteArray here = platformsHere(fatal);
    if (anyUnknown && !here.isEmpty())
        line += "; the platforms here are " + here;
    return line + '\n';
}

void holdMessage(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    Watch& w = watch();
    QMutexLocker lock(&w.mutex);
    if (type != QtFatalMsg) {
        w.held.append(
            { type, context.file, context.line, context.function, context.category, text });
        return;
    }
    const QList<HeldMessage> held = w.held;
    const QByteArray program = w.program;
    const QtMessageHandler previous = w.previous;
    w.held.clear();
    lock.unlock();

    if (!text.contains(QLatin1String("platform plugin"))) {
        // Not ours to explain: everything goes on as it came, and Qt aborts after this.
        passOn(held);
        if (previous)
            previous(type, context, text);
        else
            std::fprintf(stderr, "%s\n", qUtf8Printable(text));
        return;
    }
    if (qEnvironmentVariableIsSet("QT_DEBUG_PLUGINS"))
        passOn(held);
    const QByteArray line = noDisplayLine(program, held, text);
    std::fputs(line.constData(), stderr);
    std::fflush(stderr);
    // Not exit(): the application object is half made, and nothing of the program has run
    // that would need its destructors.
    _exit(1);
}

} // namespace

DisplayConnection::DisplayConnection(const char* program, int argc, char** argv)
{
    Watch& w = watch();
    QMutexLocker lock(&w.mutex);
    w.program = QFileInfo(QString::fromLocal8Bit(program)).fileName().toLocal8Bit();
    w.displayGiven = false;
    // Stopping at argc - 1 ensures a value follows the option, so a trailing -display is ignored;
    // when it is repeated, the last one counts.
    for (int i = 1; i + 1 < argc; ++i) {
        if (qstrcmp(argv[i], "-display") == 0 || qstrcmp(argv[i], "--display") == 0) {
            w.displayGiven = true;
            w.displayArgument = argv[++i];
        }
    }
    w.held.clear();
    // Installed under the lock, so a message arriving at once from another thread waits until the
    // previous handler is stored.
    w.previous = qInstallMessageHandler(holdMessage);
}

DisplayConnection::~DisplayConnection()
{
    Connected();
}

void DisplayConnection::Connected()
{
    // Makes a second call harmless, such as the destructor's after an explicit one.
    if (!m_watching)
        return;
    m_watching = false;
    Watch& w = watch();
    QMutexLocker lock(&w.mutex);
    // The old handler must be back before passOn runs, or the replayed messages would be held
    // again.
    qInstallMessageHandler(w.previous);
    const QList<HeldMessage> held = w.held;
    w.held.clear();
    lock.unlock();
    passOn(held);
}
