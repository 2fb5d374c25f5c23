// SPDX-License-Identifier: MIT
// The real program on Xvfb behaves as other Linux desktop programs do: it opens folders
// whatever bytes their names hold, in any locale; it takes Qt's own options; the keyboard
// closes it. Read back from outside, with xwininfo, xprop and screenshots.

#include "TestSupport.h"
#include "WindowServers.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr QSize kScreen(1280, 1024);
constexpr QRgb kGreen = 0xFF008000;

// The bitmap every folder holds, and how many of its pixels are its shape.
QStringList art()
{
    return patternArt(QSize(40, 30));
}

// `bytes` as the octal escapes printf's %b turns back into them, so that a name no QString
// can carry reaches the shell intact.
QString printfEscapes(const QByteArray& bytes)
{
    QString escaped;
    for (const char c : bytes)
        escaped += QStringLiteral("\\0%1").arg(uint(uchar(c)), 3, 8, QLatin1Char('0'));
    return escaped;
}

} // namespace

class tst_LinuxConventions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void anyFolderName_data();
    void anyFolderName();
    void qtOptions_data();
    void qtOptions();
    void keyboardCloses_data();
    void keyboardCloses();

private:
    // Waits for the program's window; empty if none appeared.
    QString windowOf(const ProgramRun& program) const;
    // Screenshots until the silhouette shows whole, for up to five seconds; the green count.
    int waitForSilhouette(const QString& window) const;
    QString xprop(const QString& window, const QString& property) const;
    // Closes the window as its close button does: the program ends with exit code 0,
    // having printed nothing.
    void closeQuietly(ProgramRun& program, const QString& window) const;

    WindowServers m_servers;
    QTemporaryDir m_root;
};

void tst_LinuxConventions::initTestCase()
{
    const QString error = m_servers.startX(kScreen, 170);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(m_root.isValid());
    QVERIFY(imageFromArt(art()).save(m_root.filePath("503.bmp"), "BMP"));
}

// QDir cannot name folders whose names are not UTF-8, so it cannot remove them.
void tst_LinuxConventions::cleanupTestCase()
{
    QCOMPARE(QProcess::execute("rm", { "-rf", "--", m_root.path() }), 0);
}

QString tst_LinuxConventions::windowOf(const ProgramRun& program) const
{
    return m_servers.waitForWindow(program.processId());
}

int tst_LinuxConventions::waitForSilhouette(const QString& window) const
{
    int green = 0;
    pollUntil([&] {
        return (green = countPixels(m_servers.screenshot(window), kGreen)) == shapeArea(art());
    });
    return green;
}

QString tst_LinuxConventions::xprop(const QString& window, const QString& property) const
{
    return m_servers.run("xprop", { "-id", window, property }).trimmed();
}

void tst_LinuxConventions::closeQuietly(ProgramRun& program, const QString& window) const
{
    m_servers.run(XPROBE, { "close", window });
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardError(), QByteArray());
}

void tst_LinuxConventions::anyFolderName_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("asFolderArgument");
    QTest::addColumn<QString>("locale");
    for (const auto& [label, name] : folderNamesOfEveryKind()) {
        for (const char* locale : { "C", "C.UTF-8" }) {
            QTest::addRow("%s as FOLDER, LC_ALL=%s", label, locale) << name << true << locale;
            QTest::addRow("%s as the current folder, LC_ALL=%s", label, locale)
                << name << false << locale;
        }
    }
}

// The folder is made and entered by the shell from octal escapes, so its name reaches the
// program as the bytes themselves; the silhouette shows only if both reads got them.
void tst_LinuxConventions::anyFolderName()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, asFolderArgument);
    QFETCH(QString, locale);
    QProcessEnvironment environment = m_servers.environment();
    environment.insert("LC_ALL", locale);
    const QString script
        = QStringLiteral("folder=$(printf '%b' \"$1\") && mkdir -p \"$folder\" && cp 503.bmp "
                         "\"$folder/\" || exit 9\n"
                         "if [ \"$2\" = argument ]; then exec \"$0\" \"$folder\"; fi\n"
                         "cd \"$folder\" && exec \"$0\"\n");
    ProgramRun program;
    QVERIFY(program.launch(environment, m_root.path(),
        { "-c", script, IMAGE_REGION_PROGRAM, printfEscapes(name),
            asFolderArgument ? "argument" : "current" },
        "sh"));
    const QString window = windowOf(program);
    QVERIFY2(!window.isEmpty(), program.readAllStandardError().constData());
    QCOMPARE(waitForSilhouette(window), shapeArea(art()));

    closeQuietly(program, window);
}

void tst_LinuxConventions::qtOptions_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expectation");
    QTest::newRow("-display, with DISPLAY unset")
        << QStringList { "-display", "DISPLAY" } << "runs";
    QTest::newRow("--platform xcb") << QStringList { "--platform", "xcb" } << "runs";
    QTest::newRow("-style fusion, -reverse")
        << QStringList { "-style", "fusion", "-reverse" } << "runs";
    QTest::newRow("-qwindowgeometry 300x200+40+50")
        << QStringList { "-qwindowgeometry", "300x200+40+50" } << "geometry 40,50 300x200";
    QTest::newRow("-geometry 260x180+7+9 (X11)")
        << QStringList { "-geometry", "260x180+7+9" } << "geometry 7,9 260x180";
    QTest::newRow("-qwindowtitle") << QStringList { "-qwindowtitle", "Shapes" }
                                   << "caption _NET_WM_NAME(UTF8_STRING) = \"Shapes\"";
    QTest::newRow("-name (X11)") << QStringList { "-name", "shapes" }
                                 << "class WM_CLASS(STRING) = \"shapes\", \"image-region\"";
}

// Each option given before FOLDER, as a user would; the program still reads FOLDER.
void tst_LinuxConventions::qtOptions()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expectation);
    QProcessEnvironment environment = m_servers.environment();
    const QString display = environment.value("DISPLAY");
    if (arguments.contains("DISPLAY")) {
        arguments.replace(arguments.indexOf("DISPLAY"), display);
        environment.remove("DISPLAY");
    }
    ProgramRun program;
    QVERIFY(program.launch(environment, QDir::rootPath(), arguments << m_root.path()));
    const QString window = windowOf(program);
    QVERIFY2(!window.isEmpty(), program.readAllStandardError().constData());
    QCOMPARE(waitForSilhouette(window), shapeArea(art()));

    if (expectation.startsWith("geometry ")) {
        const QRect client = m_servers.clientGeometry(window);
        const QString seen = QStringLiteral("geometry %1,%2 %3x%4")
                                 .arg(client.x())
                                 .arg(client.y())
                                 .arg(client.width())
                                 .arg(client.height());
        QCOMPARE(seen, expectation);
    } else if (expectation.startsWith("caption ")) {
        QCOMPARE(xprop(window, "_NET_WM_NAME"), expectation.mid(8));
    } else if (expectation.startsWith("class ")) {
        QCOMPARE(xprop(window, "WM_CLASS"), expectation.mid(6));
    }
    closeQuietly(program, window);
}

void tst_LinuxConventions::keyboardCloses_data()
{
    QTest::addColumn<QString>("keys");
    QTest::newRow("Ctrl+Q") << "ctrl+q";
    QTest::newRow("Ctrl+W") << "ctrl+w";
}

void tst_LinuxConventions::keyboardCloses()
{
    QFETCH(QString, keys);
    ProgramRun program;
    QVERIFY(program.launch(m_servers.environment(), m_root.path()));
    const QString window = windowOf(program);
    QVERIFY(!window.isEmpty());
    QCOMPARE(waitForSilhouette(window), shapeArea(art()));
    // With no window manager the keyboard goes where the focus is put.
    m_servers.run("xdotool", { "windowfocus", "--sync", window });
    m_servers.run("xdotool", { "key", keys });
    QVERIFY2(program.waitForFinished(10000), "the program is still running");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardError(), QByteArray());
}

QTEST_MAIN(tst_LinuxConventions)
#include "tst_linuxconventions.moc"
