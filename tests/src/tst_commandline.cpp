// SPDX-License-Identifier: MIT
// The command line: the program's own options, Qt's passed over for the application
// object, wrong arguments named as they were typed, and FOLDER taken byte for byte.

#include "CommandLine.h"
#include "imaging/FileName.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(CommandLine::Action)

class tst_CommandLine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void arguments_data();
    void arguments();
    void folder_data();
    void folder();
    void shapedOption_data();
    void shapedOption();

private:
    QTemporaryDir m_dir;
    QByteArray m_startedIn;
    QByteArray m_root; // m_dir's path as bytes
};

void tst_CommandLine::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_root = QFile::encodeName(m_dir.path());
    char buffer[4096];
    QVERIFY(::getcwd(buffer, sizeof buffer));
    m_startedIn = buffer;
    for (const QByteArray& name : { QByteArray("caf\xE9"), QByteArray("\xFF\xFE"),
             QByteArray("\xE7\x94\xBB\xE5\x83\x8F"), QByteArray("plain") })
        QCOMPARE(::mkdir((m_root + '/' + name).constData(), 0755), 0);
    QFile file(m_dir.filePath("a file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
}

void tst_CommandLine::cleanupTestCase()
{
    QCOMPARE(::chdir(m_startedIn.constData()), 0);
    ::rmdir((m_root + "/caf\xE9").constData());
    ::rmdir((m_root + "/\xFF\xFE").constData());
}

void tst_CommandLine::arguments_data()
{
    using Action = CommandLine::Action;
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QList<QByteArray>>("folders");
    QTest::addColumn<bool>("verbose");
    QTest::addColumn<QByteArray>("refusal");

    using L = QList<QByteArray>;
    QTest::newRow("nothing") << L {} << Action::Run << L {} << false << QByteArray();
    QTest::newRow("FOLDER") << L { "pictures" } << Action::Run << L { "pictures" } << false
                            << QByteArray();
    QTest::newRow("--verbose and FOLDER")
        << L { "--verbose", "pictures" } << Action::Run << L { "pictures" } << true << QByteArray();
    QTest::newRow("-h") << L { "-h" } << Action::Help << L {} << false << QByteArray();
    QTest::newRow("--help after FOLDER")
        << L { "x", "--help" } << Action::Help << L { "x" } << false << QByteArray();
    QTest::newRow("-v") << L { "-v" } << Action::Version << L {} << false << QByteArray();
    QTest::newRow("--version") << L { "--version" } << Action::Version << L {} << false
                               << QByteArray();
    QTest::newRow("-platform offscreen")
        << L { "-platform", "offscreen" } << Action::Run << L {} << false << QByteArray();
    QTest::newRow("--platform xcb, then FOLDER")
        << L { "--platform", "xcb", "pictures" } << Action::Run << L { "pictures" } << false
        << QByteArray();
    QTest::newRow("-display :1 --version")
        << L { "-display", ":1", "--version" } << Action::Version << L {} << false << QByteArray();
    QTest::newRow("Qt's options of every kind") << L { "-style", "fusion", "-style=windows",
        "-stylesheet=a.qss", "-qwindowgeometry", "300x200+10+20", "-qwindowtitle", "T",
        "-qwindowicon", "i.png", "-reverse", "-geometry", "1x1", "-title", "t", "-name", "n",
        "-platformtheme", "x", "-platformpluginpath", "/p", "-plugin", "evdevtouch", "-session",
        "s", "-nograb", "-dograb", "-testability", "-widgetcount", "-visual", "0x21",
        "-qmljsdebugger=port:1", "pictures" } << Action::Run
                                                << L { "pictures" } << false << QByteArray();
    QTest::newRow("the value of Qt's option is not FOLDER")
        << L { "-qwindowtitle", "pictures" } << Action::Run << L {} << false << QByteArray();
    QTest::newRow("-bogus") << L { "-bogus" } << Action::Refuse << L {} << false
                            << QByteArray("Unknown option '-bogus'.");
    QTest::newRow("--bogus") << L { "--bogus" } << Action::Refuse << L {} << false
                             << QByteArray("Unknown option '--bogus'.");
    QTest::newRow("-q") << L { "-q" } << Action::Refuse << L {} << false
                        << QByteArray("Unknown option '-q'.");
    QTest::newRow("-bogus beats --help") << L { "--help", "-bogus" } << Action::Refuse << L {}
                                         << false << QByteArray("Unknown option '-bogus'.");
    QTest::newRow("Qt's option without its value")
        << L { "pictures", "-platform" } << Action::Refuse << L { "pictures" } << false
        << QByteArray("Missing value after '-platform'.");
    QTest::newRow("--version=2") << L { "--version=2" } << Action::Refuse << L {} << false
                                 << QByteArray("Unexpected value after '--version'.");
    QTest::newRow("two FOLDERs") << L { "a", "b" } << Action::Refuse << L { "a", "b" } << false
                                 << QByteArray("one FOLDER at most, not 2.");
    QTest::newRow("-- then a FOLDER that looks like an option")
        << L { "--", "-bogus" } << Action::Run << L { "-bogus" } << false << QByteArray();
    QTest::newRow("an empty FOLDER is a FOLDER")
        << L { "" } << Action::Run << L { "" } << false << QByteArray();
    QTest::newRow("a FOLDER of undecodable bytes")
        << L { "caf\xE9" } << Action::Run << L { "caf\xE9" } << false << QByteArray();
}

void tst_CommandLine::arguments()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(QList<QByteArray>, folders);
    QFETCH(bool, verbose);
    QFETCH(QByteArray, refusal);
    const CommandLine line = parseCommandLine(arguments);
    QCOMPARE(line.refusal, refusal);
    QCOMPARE(line.action, action);
    QCOMPARE(line.folders, folders);
    QCOMPARE(line.verbose, verbose);
}

void tst_CommandLine::folder_data()
{
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<QByteArray>("inFolder"); // the current folder, in ROOT
    QTest::addColumn<QByteArray>("opens"); // the bytes the folder must encode to
    QTest::addColumn<QByteArray>("refusal");

    // ROOT stands for the test's own folder.
    QTest::newRow("0xE9, absolute")
        << QByteArray("ROOT/caf\xE9") << QByteArray() << QByteArray("ROOT/caf\xE9") << QByteArray();
    QTest::newRow("0xFF 0xFE, relative")
        << QByteArray("\xFF\xFE") << QByteArray(".") << QByteArray("ROOT/\xFF\xFE") << QByteArray();
    QTest::newRow("valid multi-byte, relative with ./")
        << QByteArray("./\xE7\x94\xBB\xE5\x83\x8F") << QByteArray(".")
        << QByteArray("ROOT/\xE7\x94\xBB\xE5\x83\x8F") << QByteArray();
    QTest::newRow("relative from a current folder of undecodable bytes") << QByteArray(
        "../plain") << QByteArray("caf\xE9") << QByteArray("ROOT/plain") << QByteArray();
    QTest::newRow("missing, named as typed")
        << QByteArray("caf\xE9-not") << QByteArray(".") << QByteArray()
        << QByteArray("caf\xE9-not does not exist.");
    QTest::newRow("a file") << QByteArray("a file") << QByteArray(".") << QByteArray()
                            << QByteArray("a file is not a folder.");
    QTest::newRow("empty") << QByteArray("") << QByteArray(".") << QByteArray()
                           << QByteArray("an empty FOLDER ('') names no folder.");
}

void tst_CommandLine::folder()
{
    QFETCH(QByteArray, argument);
    QFETCH(QByteArray, inFolder);
    QFETCH(QByteArray, opens);
    QFETCH(QByteArray, refusal);
    argument.replace("ROOT", m_root);
    opens.replace("ROOT", m_root);
    QCOMPARE(::chdir((m_root + '/' + inFolder).constData()), 0);
    QByteArray said;
    const QString folder = folderFromArgument(argument, &said);
    QCOMPARE(said, refusal);
    QCOMPARE(Imaging::nativeFileName(folder), opens);
}

void tst_CommandLine::shapedOption_data()
{
    using Action = CommandLine::Action;
    using L = QList<QByteArray>;
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<Action>("action");
    QTest::addColumn<bool>("shaped");
    QTest::addColumn<QByteArray>("refusal");
    QTest::newRow("not given") << L { "pictures" } << Action::Run << false << QByteArray();
    QTest::newRow("--shaped") << L { "--shaped" } << Action::Run << true << QByteArray();
    QTest::newRow("--shaped after FOLDER")
        << L { "pictures", "--shaped" } << Action::Run << true << QByteArray();
    QTest::newRow("one dash") << L { "-shaped" } << Action::Run << true << QByteArray();
    QTest::newRow("with a value") << L { "--shaped=yes" } << Action::Refuse << false
                                  << QByteArray("Unexpected value after '--shaped'.");
    QTest::newRow("misspelt") << L { "--shape" } << Action::Refuse << false
                              << QByteArray("Unknown option '--shape'.");
}

void tst_CommandLine::shapedOption()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(CommandLine::Action, action);
    QFETCH(bool, shaped);
    QFETCH(QByteArray, refusal);
    const CommandLine line = parseCommandLine(arguments);
    QCOMPARE(line.refusal, refusal);
    QCOMPARE(line.action, action);
    QCOMPARE(line.shaped, shaped);
}

QTEST_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
