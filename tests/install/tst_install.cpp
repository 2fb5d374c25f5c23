// SPDX-License-Identifier: MIT
// `cmake --install` into a prefix of the test's own, then the installed files read the way
// the desktop reads them, and the installed program run the way a user or a menu runs it:
// from a terminal without a display, and on an X server of the test's own.

#include "InstalledFiles.h"
#include "TestSupport.h"
#include "WindowServers.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QPluginLoader>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QXmlStreamReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr QSize kClient(212, 175);
constexpr QSize kBitmap(40, 30);
constexpr QRgb kWhite = 0xFFFFFFFF;
// The colour of the picture the FOLDER cases stretch over the panel: one colour, so
// stretching it to any size gives the same pixels.
constexpr QRgb kPictureColor = 0xFF3060A0;
// A folder of the prefix's own that the install must leave as it was: drwxr-x---.
constexpr QFileDevice::Permissions kSharedFolderMode = QFileDevice::ReadOwner
    | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadUser
    | QFileDevice::WriteUser | QFileDevice::ExeUser | QFileDevice::ReadGroup
    | QFileDevice::ExeGroup;

struct Finished
{
    int exitCode = -1;
    bool crashed = true;
    QByteArray out;
    QByteArray err;
};

// `mask`, where given, is the umask the program runs under.
Finished runToEnd(const QString& program, const QStringList& arguments,
    const QProcessEnvironment& environment, const QString& folder = {}, int mask = -1)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    if (mask >= 0)
        process.setChildProcessModifier([mask] { ::umask(mode_t(mask)); });
    if (!folder.isEmpty())
        process.setWorkingDirectory(folder);
    process.start(program, arguments);
    Finished finished;
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return finished;
    }
    finished.exitCode = process.exitCode();
    finished.crashed = process.exitStatus() != QProcess::NormalExit;
    finished.out = process.readAllStandardOutput();
    finished.err = process.readAllStandardError();
    return finished;
}

// The platforms the installed Qt has, read from each platform plugin's own metadata, the
// keys -platform takes, sorted.
QByteArray platformKeys()
{
    QStringList keys;
    const QString folder
        = QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms");
    QDirIterator plugins(folder, { QStringLiteral("*.so") }, QDir::Files);
    while (plugins.hasNext()) {
        const QPluginLoader loader(plugins.next());
        const QJsonArray names = loader.metaData()
                                     .value(QStringLiteral("MetaData"))
                                     .toObject()
                                     .value(QStringLiteral("Keys"))
                                     .toArray();
        for (const QJsonValue& name : names)
            keys << name.toString();
    }
    keys.sort();
    return keys.join(QStringLiteral(", ")).toLatin1();
}

// The environment of a terminal with no display at all: a program that tried to open
// one would fail.
QProcessEnvironment noDisplayEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* variable : { "DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_TYPE" })
        environment.remove(QString::fromLatin1(variable));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A picture file of one colour, stored as PNG under the name given: the program
// recognises pictures by their content.
bool writePicture(const QString& path, QRgb color)
{
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(color);
    return picture.save(path, "PNG");
}

} // namespace

class tst_Install : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void installsExactlyTheseFiles();
    void madeFoldersAreOpenToAllAndOthersKeepTheirModes();
    void samplesAreTheCommittedPictures();
    void iconsAreTheWindowIcon_data();
    void iconsAreTheWindowIcon();
    void desktopEntryIsValidAndStartsInTheSamples();
    void metainfoIsValidAndNamesTheEntry();
    void manPageRendersWithoutWarnings();

    void versionAndHelpNeedNoDisplay();
    void wrongArgumentsGiveOneLineAndExitCodeTwo_data();
    void wrongArgumentsGiveOneLineAndExitCodeTwo();
    void noDisplayGivesOneLineAndExitCodeOne_data();
    void noDisplayGivesOneLineAndExitCodeOne();

    void folderArgumentIsWhereBothPicturesAreRead_data();
    void folderArgumentIsWhereBothPicturesAreRead();
    void menuLaunchShowsTheSamples();
    void waylandAppIdIsTheDesktopEntrysName();

private:
    QString installed(const QString& path) const { return m_prefix.filePath(path); }
    QString program() const { return installed(QStringLiteral("bin/image-region")); }
    void startDisplay();
    // Starts the installed program on the test's display; its first window's id.
    QString startProgram(QProcess& process, const QStringList& arguments, const QString& folder);
    // Screenshots of `window` until `ready` holds (kPatienceMs at most); the last one.
    template <typename Ready> QImage waitForScreenshot(const QString& window, Ready ready);
    void closeProgram(QProcess& process, const QString& window);

    QTemporaryDir m_prefix;
    QTemporaryDir m_scratch;
    HeldDisplay m_noServer;
    WindowServers m_servers;
    bool m_displayStarted = false;
};

void tst_Install::initTestCase()
{
    QVERIFY(m_prefix.isValid());
    QVERIFY(m_scratch.isValid());
    QVERIFY2(!m_noServer.name().isEmpty(), "no X display number could be held free");
    // Installed under the strictest umask, into a prefix that already has a folder of its
    // own mode, as /usr/local/share (drwxrwsr-x) is.
    QVERIFY(QDir(m_prefix.path()).mkdir(QStringLiteral("share"), kSharedFolderMode));
    const Finished install = runToEnd(QStringLiteral(CMAKE_COMMAND),
        { QStringLiteral("--install"), QStringLiteral(BUILD_DIR), QStringLiteral("--strip"),
            QStringLiteral("--prefix"), m_prefix.path() },
        QProcessEnvironment::systemEnvironment(), {}, 077);
    QVERIFY2(!install.crashed && install.exitCode == 0, install.out + install.err);
}

// The folders the install made can be entered and read by everyone, whatever the umask
// of whoever installed; the ones that were there before keep the modes they had.
void tst_Install::madeFoldersAreOpenToAllAndOthersKeepTheirModes()
{
    QCOMPARE(QFileInfo(m_prefix.path()).permissions(),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
            | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    QCOMPARE(QFileInfo(installed(QStringLiteral("share"))).permissions(), kSharedFolderMode);
    const QFileDevice::Permissions open = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ExeOwner | QFileDevice::ReadUser | QFileDevice::WriteUser
        | QFileDevice::ExeUser | QFileDevice::ReadGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::ExeOther;
    QStringList folders;
    QDirIterator it(
        m_prefix.path(), QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString folder = it.next();
        if (folder != installed(QStringLiteral("share"))) {
            folders << folder;
            QVERIFY2(QFileInfo(folder).permissions() == open, qPrintable(folder));
        }
    }
    QVERIFY(folders.contains(installed(QStringLiteral("share/icons/hicolor/48x48/apps"))));
    QVERIFY(folders.contains(installed(QStringLiteral("bin"))));
}

void tst_Install::installsExactlyTheseFiles()
{
    QStringList files;
    QDirIterator it(
        m_prefix.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(m_prefix.path()).relativeFilePath(it.next());
    files.sort();
    QCOMPARE(files, kInstalledFiles);

    // The program can be run by everyone, and nothing else is executable.
    for (const QString& file : files) {
        const QFileInfo info(installed(file));
        QCOMPARE(info.isExecutable(), file == QLatin1String("bin/image-region"));
        QVERIFY2(info.permissions() & QFileDevice::ReadOther, qPrintable(file));
    }
    // Installed as README.md says, with --strip.
    QString description;
    QVERIFY2(isStripped(program(), &description), qPrintable(description));
}

void tst_Install::samplesAreTheCommittedPictures()
{
    for (const char* name : { "051946.jpg", "503.bmp" }) {
        const QByteArray committed
            = readFile(QStringLiteral(SOURCE_DIR "/samples/%1").arg(QLatin1String(name)));
        QVERIFY(!committed.isEmpty());
        QVERIFY2(
            readFile(installed(QStringLiteral("share/image-region/%1").arg(QLatin1String(name))))
                == committed,
            name);
    }
}

void tst_Install::iconsAreTheWindowIcon_data()
{
    QTest::addColumn<int>("size");
    for (const int size : { 16, 24, 32, 48, 256 })
        QTest::newRow(qPrintable(QStringLiteral("%1x%1").arg(size))) << size;
}

void tst_Install::iconsAreTheWindowIcon()
{
    // The icon group the window gets, read by Qt's ICO reader, against the PNG the desktop
    // shows for the same size: the same picture, pixel for pixel.
    QFETCH(int, size);
    QImageReader reader(QStringLiteral(SOURCE_DIR "/res/MAINICON.ico"), "ico");
    QImage expected;
    const int count = reader.imageCount();
    for (int i = 0; i < count && expected.isNull(); ++i) {
        QVERIFY(reader.jumpToImage(i));
        const QImage image = reader.read();
        if (image.width() == size)
            expected = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    QVERIFY2(!expected.isNull(), "MAINICON has no image of this size");

    const QString path
        = installed(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(kAppId));
    QCOMPARE(QImageReader(path).format(), QByteArray("png"));
    const QImage icon = QImage(path).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(icon.size(), QSize(size, size));
    // Compared as they are composed on screen, premultiplied: a nearly transparent pixel's
    // colour is kept to less precision by one format than the other.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const QRgb a = icon.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            if (qAbs(qAlpha(a) - qAlpha(b)) > 1 || channelDistance(a, b) > 1)
                QFAIL(qPrintable(QStringLiteral("pixel %1,%2 is %3 in the PNG, %4 in MAINICON")
                                     .arg(x)
                                     .arg(y)
                                     .arg(a, 8, 16)
                                     .arg(b, 8, 16)));
        }
}

void tst_Install::desktopEntryIsValidAndStartsInTheSamples()
{
    const QString path = installed(QStringLiteral("share/applications/%1.desktop").arg(kAppId));
    const Finished validate = runToEnd(QStringLiteral("desktop-file-validate"), { path },
        QProcessEnvironment::systemEnvironment());
    QVERIFY2(!validate.crashed, "desktop-file-validate did not run: run scripts/install-deps");
    QCOMPARE(validate.exitCode, 0);
    QCOMPARE(validate.out + validate.err, QByteArray());

    const QMap<QString, QString> keys = desktopEntryKeys(readFile(path));
    QCOMPARE(keys.value("Type"), QStringLiteral("Application"));
    // A folder or one of the pictures the entry is opened with is the program's FOLDER.
    QCOMPARE(keys.value("Exec"), QStringLiteral("image-region %f"));
    QCOMPARE(keys.value("Icon"), kAppId);
    QCOMPARE(keys.value("Terminal"), QStringLiteral("false"));
    // The folder written in at install time is this install's, so a menu launch finds
    // the pictures whatever the prefix.
    QCOMPARE(keys.value("Path"), installed(QStringLiteral("share/image-region")));
}

void tst_Install::metainfoIsValidAndNamesTheEntry()
{
    const QString path = installed(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(kAppId));
    const Finished validate = runToEnd(QStringLiteral("appstreamcli"),
        { QStringLiteral("validate"), QStringLiteral("--no-net"), path },
        QProcessEnvironment::systemEnvironment());
    QVERIFY2(!validate.crashed, "appstreamcli did not run: run scripts/install-deps");
    QVERIFY2(validate.exitCode == 0, validate.out + validate.err);

    QMap<QString, QString> text;
    QString releaseVersion;
    QXmlStreamReader xml(readFile(path));
    QStringList open;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            open << xml.name().toString();
            if (xml.name() == QLatin1String("release"))
                releaseVersion = xml.attributes().value("version").toString();
        } else if (xml.isEndElement()) {
            open.removeLast();
        } else if (xml.isCharacters() && !xml.isWhitespace()) {
            text[open.join(QLatin1Char('/'))] += xml.text().toString().trimmed();
        }
    }
    QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
    QCOMPARE(text.value("component/id"), kAppId);
    QCOMPARE(text.value("component/launchable"), kAppId + QStringLiteral(".desktop"));
    QCOMPARE(text.value("component/project_license"), QStringLiteral("MIT"));
    QCOMPARE(text.value("component/provides/binary"), QStringLiteral("image-region"));
    // The project has no website, so the metainfo names no homepage and no screenshot: a
    // software centre would show a dead link. A URL added here is first checked with
    // `appstreamcli validate` with the network.
    const QByteArray raw = readFile(path);
    QVERIFY2(!raw.contains("http://") && !raw.contains("https://"), raw.constData());
    QCOMPARE(releaseVersion, QStringLiteral(PROJECT_VERSION));
}

void tst_Install::manPageRendersWithoutWarnings()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("MANWIDTH"), QStringLiteral("80"));
    const Finished man = runToEnd(QStringLiteral("man"),
        { QStringLiteral("--warnings"), QStringLiteral("-E"), QStringLiteral("UTF-8"),
            QStringLiteral("-P"), QStringLiteral("cat"), QStringLiteral("-l"),
            installed(QStringLiteral("share/man/man1/image-region.1.gz")) },
        environment);
    QVERIFY2(!man.crashed, "man did not run: run scripts/install-deps");
    QCOMPARE(man.exitCode, 0);
    QCOMPARE(man.err, QByteArray());
    const QString page = QString::fromUtf8(man.out);
    QVERIFY2(page.contains(QStringLiteral("image-region " PROJECT_VERSION)), qPrintable(page));
    for (const char* word : { "051946.jpg", "503.bmp", "FOLDER", "EXIT STATUS" })
        QVERIFY2(page.contains(QLatin1String(word)), word);
}

void tst_Install::versionAndHelpNeedNoDisplay()
{
    const Finished version
        = runToEnd(program(), { QStringLiteral("--version") }, noDisplayEnvironment());
    QCOMPARE(version.crashed, false);
    QCOMPARE(version.exitCode, 0);
    QCOMPARE(version.out, QByteArray("image-region " PROJECT_VERSION "\n"));
    QCOMPARE(version.err, QByteArray());

    // Qt's own options before them change nothing: still no display is opened.
    const QList<QStringList> asking { { "--help" }, { "-h" },
        { "-platform", "xcb", "-display", m_noServer.name(), "--help" } };
    for (const QStringList& arguments : asking) {
        const Finished help = runToEnd(program(), arguments, noDisplayEnvironment());
        QCOMPARE(help.crashed, false);
        QCOMPARE(help.exitCode, 0);
        QCOMPARE(help.err, QByteArray());
        // It says which two files are read, and from where.
        for (const char* words :
            { "Usage:", "[FOLDER]", "051946.jpg", "503.bmp", "current folder", "--version" })
            QVERIFY2(help.out.contains(words), help.out);
    }
}

void tst_Install::wrongArgumentsGiveOneLineAndExitCodeTwo_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("says");

    const QString missing = m_scratch.filePath(QStringLiteral("no such folder"));
    const QString file = m_scratch.filePath(QStringLiteral("a file"));
    QFile(file).open(QIODevice::WriteOnly);
    QTest::newRow("unknown long option") << QStringList { "--bogus" } << "'--bogus'";
    QTest::newRow("unknown option, one dash") << QStringList { "-bogus" } << "'-bogus'";
    QTest::newRow("unknown short option") << QStringList { "-q" } << "'-q'";
    QTest::newRow("option of Qt's own without its value")
        << QStringList { "-platform" } << "'-platform'";
    QTest::newRow("empty FOLDER") << QStringList { "" } << "('')";
    QTest::newRow("version with a value") << QStringList { "--version=2" } << "version";
    QTest::newRow("FOLDER that does not exist") << QStringList { missing } << missing;
    QTest::newRow("FOLDER that is a file") << QStringList { file } << "is not a folder";
    QTest::newRow("two FOLDERs") << QStringList { m_scratch.path(), m_scratch.path() } << "FOLDER";
}

void tst_Install::wrongArgumentsGiveOneLineAndExitCodeTwo()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, says);
    const Finished finished = runToEnd(program(), arguments, noDisplayEnvironment());
    QCOMPARE(finished.crashed, false);
    QCOMPARE(finished.exitCode, 2);
    QCOMPARE(finished.out, QByteArray());
    QVERIFY2(finished.err.startsWith("image-region: "), finished.err);
    QCOMPARE(finished.err.count('\n'), 1);
    QVERIFY(finished.err.endsWith('\n'));
    QVERIFY2(QString::fromLocal8Bit(finished.err).contains(says), finished.err);
    QVERIFY2(finished.err.endsWith(" See 'image-region --help'.\n"), finished.err);
}

void tst_Install::noDisplayGivesOneLineAndExitCodeOne_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QByteArray>("line");

    const QString display = m_noServer.name();
    QTest::newRow("no X server on DISPLAY")
        << QStringList { "QT_QPA_PLATFORM=xcb", "DISPLAY=" + display }
        << QByteArray("image-region: cannot open a display (platform \"xcb\", DISPLAY \""
               + display.toLatin1() + "\")\n");
    QTest::newRow("no X server on -display")
        << QStringList { "QT_QPA_PLATFORM=xcb", "DISPLAY=:0", "-display", display }
        << QByteArray("image-region: cannot open a display (platform \"xcb\", -display \""
               + display.toLatin1() + "\")\n");
    QTest::newRow("DISPLAY not set") << QStringList { "QT_QPA_PLATFORM=xcb" }
                                     << QByteArray("image-region: cannot open a display "
                                                   "(platform \"xcb\", DISPLAY not set)\n");
    QTest::newRow("no Wayland compositor")
        << QStringList { "QT_QPA_PLATFORM=wayland", "WAYLAND_DISPLAY=wayland-none",
               "XDG_RUNTIME_DIR=" + m_scratch.path() }
        << QByteArray("image-region: cannot open a display (platform \"wayland\", "
                      "WAYLAND_DISPLAY \"wayland-none\")\n");
    QTest::newRow("neither, one after the other")
        << QStringList { "QT_QPA_PLATFORM=wayland;xcb", "DISPLAY=" + display,
               "XDG_RUNTIME_DIR=" + m_scratch.path() }
        << QByteArray("image-region: cannot open a display (platform \"wayland\", "
                      "WAYLAND_DISPLAY not set; platform \"xcb\", DISPLAY \""
               + display.toLatin1()
               + "\")\n"); // A name no plugin has, mistyped: said so, with the names there are.
    QTest::newRow("-platform bogus")
        << QStringList { "-platform", "bogus" }
        << "image-region: unknown platform \"bogus\"; the platforms here are " + platformKeys()
            + '\n';
    QTest::newRow("an unknown platform, then xcb with no server")
        << QStringList { "QT_QPA_PLATFORM=bogus;xcb", "DISPLAY=" + display }
        << "image-region: cannot open a display (unknown platform \"bogus\"; platform \"xcb\", "
           "DISPLAY \""
            + display.toLatin1() + "\"); the platforms here are " + platformKeys() + '\n';
}

void tst_Install::noDisplayGivesOneLineAndExitCodeOne()
{
    QFETCH(QStringList, variables);
    QFETCH(QByteArray, line);
    QProcessEnvironment environment = noDisplayEnvironment();
    // NAME=value sets a variable; anything else is an argument.
    QStringList arguments;
    for (const QString& variable : variables) {
        if (variable.contains('='))
            environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
        else
            arguments << variable;
    }
    // A valid FOLDER, so the command line is passed and the display is what fails.
    const Finished finished = runToEnd(program(), arguments << m_scratch.path(), environment);
    QCOMPARE(finished.crashed, false); // no abort, no core dump
    QCOMPARE(finished.exitCode, 1);
    QCOMPARE(finished.out, QByteArray());
    QCOMPARE(finished.err, line);
}

void tst_Install::startDisplay()
{
    if (m_displayStarted)
        return;
    const QString error = m_servers.startX(QSize(1280, 1024), 160);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_displayStarted = true;
}

QString tst_Install::startProgram(
    QProcess& process, const QStringList& arguments, const QString& folder)
{
    QProcessEnvironment environment = m_servers.environment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_scratch.path());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(folder);
    process.start(program(), arguments);
    if (!process.waitForStarted())
        return {};
    return runTool(QStringLiteral(XPROBE),
        { QStringLiteral("wait-window"), QString::number(process.processId()),
            QStringLiteral("20") },
        environment)
        .trimmed();
}

template <typename Ready> QImage tst_Install::waitForScreenshot(const QString& window, Ready ready)
{
    const QString path = m_scratch.filePath(QStringLiteral("shot.png"));
    QImage shot;
    pollUntil([&] {
        QFile::remove(path);
        runTool(QStringLiteral(XPROBE), { QStringLiteral("screenshot"), window, path },
            m_servers.environment());
        shot = QImage(path);
        return !shot.isNull() && ready(shot);
    });
    return shot;
}

void tst_Install::closeProgram(QProcess& process, const QString& window)
{
    runTool(QStringLiteral(XPROBE), { QStringLiteral("close"), window }, m_servers.environment());
    if (!process.waitForFinished(kPatienceMs)) {
        process.kill();
        process.waitForFinished();
        QFAIL("the program is still running after WM_DELETE_WINDOW");
    }
    QCOMPARE(process.exitCode(), 0);
}

void tst_Install::folderArgumentIsWhereBothPicturesAreRead_data()
{
    QTest::addColumn<bool>("relative");
    QTest::newRow("absolute FOLDER") << false;
    QTest::newRow("FOLDER relative to the current folder") << true;
}

void tst_Install::folderArgumentIsWhereBothPicturesAreRead()
{
    QFETCH(bool, relative);
    startDisplay();

    // The current folder holds other pictures of the same names: a white picture and a
    // bitmap whose shape is a full block, so reading them instead shows.
    QTemporaryDir current;
    QVERIFY(current.isValid());
    QStringList block(kBitmap.height(), QString(kBitmap.width(), QLatin1Char('#')));
    block[0][0] = QLatin1Char('.');
    QVERIFY(imageFromArt(block).save(current.filePath("503.bmp"), "BMP"));
    QVERIFY(writePicture(current.filePath("051946.jpg"), kWhite));

    const QString pictures = current.filePath(QStringLiteral("pictures"));
    QVERIFY(QDir().mkpath(pictures));
    const QStringList art = patternArt(kBitmap);
    QVERIFY(imageFromArt(art).save(pictures + QStringLiteral("/503.bmp"), "BMP"));
    QVERIFY(writePicture(pictures + QStringLiteral("/051946.jpg"), kPictureColor));

    QProcess process;
    const QString window = startProgram(
        process, { relative ? QStringLiteral("pictures") : pictures }, current.path());
    QVERIFY2(!window.isEmpty(), "the program showed no window");

    const QRect panel(QPoint(5, 5), kClient - QSize(10, 10));
    // The 40 x 30 bitmap 81 across and 67.5 down from the 202 x 165 panel's corner, the half
    // rounding up (tst_panel's table).
    const QPoint offset(5 + 81, 5 + 68);
    const QImage shot = waitForScreenshot(
        window, [&](const QImage& image) { return image.pixel(panel.topLeft()) == kPictureColor; });
    QCOMPARE(shot.size(), kClient);
    for (int y = panel.top(); y <= panel.bottom(); ++y)
        for (int x = panel.left(); x <= panel.right(); ++x) {
            const int bx = x - offset.x();
            const int by = y - offset.y();
            const bool shape = bx >= 0 && by >= 0 && bx < kBitmap.width() && by < kBitmap.height()
                && art[by][bx] != QLatin1Char('.');
            const QRgb expected = shape ? kSilhouetteGreen : kPictureColor;
            if (shot.pixel(x, y) != expected)
                QFAIL(qPrintable(
                    wrongPixel(QStringLiteral("window"), x, y, shot.pixel(x, y), expected)));
        }
    closeProgram(process, window);
}

void tst_Install::menuLaunchShowsTheSamples()
{
    // As a menu starts it: the entry's Exec, in the entry's Path, with no arguments (%f
    // stands for nothing when no file is opened with it).
    startDisplay();
    const QMap<QString, QString> keys = desktopEntryKeys(
        readFile(installed(QStringLiteral("share/applications/%1.desktop").arg(kAppId))));
    QCOMPARE(keys.value("Exec"), QFileInfo(program()).fileName() + QStringLiteral(" %f"));
    QProcess process;
    const QString window = startProgram(process, {}, keys.value("Path"));
    QVERIFY2(!window.isEmpty(), "the program showed no window");

    // The sample picture covers the panel, and the sample bitmap's shape is on it.
    const QRect panel(QPoint(5, 5), kClient - QSize(10, 10));
    auto count = [&](const QImage& image, QRgb color) {
        int n = 0;
        for (int y = panel.top(); y <= panel.bottom(); ++y)
            for (int x = panel.left(); x <= panel.right(); ++x)
                n += image.pixel(x, y) == color;
        return n;
    };
    const int area = panel.width() * panel.height();
    const QImage shot = waitForScreenshot(window, [&](const QImage& image) {
        return count(image, kWhite) < area / 100 && count(image, kSilhouetteGreen) > area / 100;
    });
    QVERIFY2(count(shot, kWhite) < area / 100, "the panel is white: the samples were not read");
    QVERIFY2(count(shot, kSilhouetteGreen) > area / 100,
        "no silhouette: the sample bitmap was not read");

    // Where the desktop has no app id to go by (X11), it matches the window to the entry
    // by the window's class.
    const QString windowClass = runTool(QStringLiteral("xprop"),
        { QStringLiteral("-id"), window, QStringLiteral("WM_CLASS") }, m_servers.environment());
    QCOMPARE(windowClass.trimmed(),
        QStringLiteral("WM_CLASS(STRING) = \"image-region\", \"%1\"")
            .arg(keys.value("StartupWMClass")));
    closeProgram(process, window);
}

void tst_Install::waylandAppIdIsTheDesktopEntrysName()
{
    // A Wayland desktop matches a window with its entry by the app id the program sends,
    // read here from libwayland's own trace of what the program sends to a headless weston.
    if (QStandardPaths::findExecutable(QStringLiteral("weston")).isEmpty())
        QFAIL("weston is not installed: run scripts/install-deps");
    QTemporaryDir runtime; // made with mode 0700, as Wayland wants
    QVERIFY(runtime.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    environment.remove(QStringLiteral("DISPLAY"));
    QProcess weston;
    weston.setProcessEnvironment(environment);
    weston.setProcessChannelMode(QProcess::MergedChannels);
    // The kiosk shell and no configuration: weston then starts no helper programs of its own.
    weston.start(QStringLiteral("weston"),
        { QStringLiteral("--backend=headless-backend.so"), QStringLiteral("--shell=kiosk-shell.so"),
            QStringLiteral("--no-config"), QStringLiteral("--socket=wayland-test"),
            QStringLiteral("--idle-time=0") });
    QVERIFY(weston.waitForStarted());
    auto stop = qScopeGuard([&] {
        weston.terminate();
        if (!weston.waitForFinished(5000))
            weston.kill();
        weston.waitForFinished();
    });
    QTRY_VERIFY_WITH_TIMEOUT(
        QFile::exists(runtime.filePath(QStringLiteral("wayland-test"))), kPatienceMs);

    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-test"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("WAYLAND_DEBUG"), QStringLiteral("1"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(m_scratch.path());
    program.start(this->program(), {});
    QVERIFY(program.waitForStarted());
    static const QRegularExpression appId(QStringLiteral("set_app_id\\(\"([^\"]*)\"\\)"));
    QByteArray trace;
    QRegularExpressionMatch match;
    QElapsedTimer timer;
    timer.start();
    while (!match.hasMatch() && timer.elapsed() < kPatienceMs
        && program.state() == QProcess::Running) {
        program.waitForReadyRead(100);
        trace += program.readAllStandardError();
        match = appId.match(QString::fromUtf8(trace));
    }
    program.kill();
    program.waitForFinished();
    QVERIFY2(match.hasMatch(), "the program sent no app id");
    QCOMPARE(match.captured(1), kAppId);
    QVERIFY(QFile::exists(
        installed(QStringLiteral("share/applications/%1.desktop").arg(match.captured(1)))));
}

QTEST_GUILESS_MAIN(tst_Install)
#include "tst_install.moc"
