// SPDX-License-Identifier: MIT
// The command line: the program's own options, Qt's passed over for the application
// object, wrong arguments named as they were typed, and FOLDER taken byte for byte.

#include "CapturedOutput.h"
#include "CommandLine.h"
#include "imaging/FileName.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

// Runs the command line through three stages: parseCommandLine on plain lists of bytes,
// folderFromArgument against real folders on disk, and ReadCommandLine on an argv, where the
// printed line and the exit code are checked. Each test reads its rows from the function of the
// same name ending in _data, and QtTest calls it once per row. initTestCase makes the folders that
// the folder rows name, and those rows change the current folder of the whole process, so
// cleanupTestCase must go back to where the run began. The declaration here lets Action be the
// type of a test column.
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
    void keyOptions_data();
    void keyOptions();
    void keyRefusals_data();
    void keyRefusals();
    void shapedOption_data();
    void shapedOption();

private:
    QTemporaryDir m_dir;
    // The current folder before any row changed it, as raw bytes, for the way back in
    // cleanupTestCase.
    QByteArray m_startedIn;
    QByteArray m_root; // m_dir's path as bytes
};

// Makes the folders through mkdir with raw bytes, because a QString path need not give back bytes
// that are not valid UTF-8.
void tst_CommandLine::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_root = QFile::encodeName(m_dir.path());
    char buffer[4096];
    // getcwd returns null on failure, also when the path does not fit the buffer, and the set-up
    // then stops here.
    QVERIFY(::getcwd(buffer, sizeof buffer));
    m_startedIn = buffer;
    // The first two names are not valid UTF-8: 0xE9 announces a longer sequence that never comes,
    // and 0xFF and 0xFE occur in no UTF-8 text. The third is valid multi-byte text and the last is
    // plain ASCII, so both sides of the decoding are covered.
    for (const QByteArray& name : { QByteArray("caf\xE9"), QByteArray("\xFF\xFE"),
             QByteArray("\xE7\x94\xBB\xE5\x83\x8F"), QByteArray("plain") })
        QCOMPARE(::mkdir((m_root + '/' + name).constData(), 0755), 0);
    // Opening for writing creates the file, which gives folder() a path that exists but is no
    // folder.
    QFile file(m_dir.filePath("a file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// Leaves the temporary folder first, since the last folder row made it the current one. The two
// folders with undecodable names are removed by their bytes here, as m_dir's own removal works
// with QString names and may not reach them.
void tst_CommandLine::cleanupTestCase()
{
    QCOMPARE(::chdir(m_startedIn.constData()), 0);
    ::rmdir((m_root + "/caf\xE9").constData());
    ::rmdir((m_root + "/\xFF\xFE").constData());
}

// The values of a row must follow the order of the columns. The folders column holds what was
// collected even when the action is Help or Refuse, so those rows show how far the reading went.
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
    // Asking for help does not drop the folder read before it.
    QTest::newRow("--help after FOLDER")
        << L { "x", "--help" } << Action::Help << L { "x" } << false << QByteArray();
    QTest::newRow("-v") << L { "-v" } << Action::Version << L {} << false << QByteArray();
    QTest::newRow("--version") << L { "--version" } << Action::Version << L {} << false
                               << QByteArray();
    // Both the option and its value are passed over. Were only the option skipped, "offscreen"
    // would turn up as a folder.
    QTest::newRow("-platform offscreen")
        << L { "-platform", "offscreen" } << Action::Run << L {} << false << QByteArray();
    QTest::newRow("--platform xcb, then FOLDER")
        << L { "--platform", "xcb", "pictures" } << Action::Run << L { "pictures" } << false
        << QByteArray();
    QTest::newRow("-display :1 --version")
        << L { "-display", ":1", "--version" } << Action::Version << L {} << false << QByteArray();
    // Mixes options with a separate value, with a value joined by '=' and with none, so a wrong
    // count for one of them shows. If -reverse took a value, for example, it would swallow
    // -geometry and leave "1x1" as a folder.
    QTest::newRow("Qt's options of every kind") << L { "-style", "fusion", "-style=windows",
        "-stylesheet=a.qss", "-qwindowgeometry", "300x200+10+20", "-qwindowtitle", "T",
        "-qwindowicon", "i.png", "-reverse", "-geometry", "1x1", "-title", "t", "-name", "n",
        "-platformtheme", "x", "-platformpluginpath", "/p", "-plugin", "evdevtouch", "-session",
        "s", "-nograb", "-dograb", "-testability", "-widgetcount", "-visual", "0x21",
        "-qmljsdebugger=port:1", "pictures" } << Action::Run
                                                << L { "pictures" } << false << QByteArray();
    // The word after -qwindowtitle is the title, so no folder is left even though it looks like
    // one.
    QTest::newRow("the value of Qt's option is not FOLDER")
        << L { "-qwindowtitle", "pictures" } << Action::Run << L {} << false << QByteArray();
    QTest::newRow("-bogus") << L { "-bogus" } << Action::Refuse << L {} << false
                            << QByteArray("Unknown option '-bogus'.");
    QTest::newRow("--bogus") << L { "--bogus" } << Action::Refuse << L {} << false
                             << QByteArray("Unknown option '--bogus'.");
    QTest::newRow("-q") << L { "-q" } << Action::Refuse << L {} << false
                        << QByteArray("Unknown option '-q'.");
    // A wrong option refuses the whole line, even when --help stands before it.
    QTest::newRow("-bogus beats --help") << L { "--help", "-bogus" } << Action::Refuse << L {}
                                         << false << QByteArray("Unknown option '-bogus'.");
    QTest::newRow("Qt's option without its value")
        << L { "pictures", "-platform" } << Action::Refuse << L { "pictures" } << false
        << QByteArray("Missing value after '-platform'.");
    QTest::newRow("--version=2") << L { "--version=2" } << Action::Refuse << L {} << false
                                 << QByteArray("Unexpected value after '--version'.");
    // The number in the message is that of the folders collected, here "a" and "b", and both stay
    // in the list.
    QTest::newRow("two FOLDERs") << L { "a", "b" } << Action::Refuse << L { "a", "b" } << false
                                 << QByteArray("one FOLDER at most, not 2.");
    // The "--" ends the options and is not itself a folder; what follows is taken as it stands.
    QTest::newRow("-- then a FOLDER that looks like an option")
        << L { "--", "-bogus" } << Action::Run << L { "-bogus" } << false << QByteArray();
    // A list holding one empty name differs from an empty list: the argument was given, and
    // folder() checks that it is then refused.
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
    // The refusal is compared first because QCOMPARE leaves the function at the first mismatch, so
    // a line refused by surprise fails with its message rather than with a bare action.
    QCOMPARE(line.refusal, refusal);
    QCOMPARE(line.action, action);
    QCOMPARE(line.folders, folders);
    QCOMPARE(line.verbose, verbose);
}

void tst_CommandLine::folder_data()
{
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<QByteArray>("inFolder"); // the current folder, in ROOT
    // Empty for the refused rows, where no folder may come back.
    QTest::addColumn<QByteArray>("opens"); // the bytes the folder must encode to
    QTest::addColumn<QByteArray>("refusal");

    // ROOT stands for the test's own folder.
    QTest::newRow("0xE9, absolute")
        << QByteArray("ROOT/caf\xE9") << QByteArray() << QByteArray("ROOT/caf\xE9") << QByteArray();
    QTest::newRow("0xFF 0xFE, relative")
        << QByteArray("\xFF\xFE") << QByteArray(".") << QByteArray("ROOT/\xFF\xFE") << QByteArray();
    // The "./" is gone from the expected path.
    QTest::newRow("valid multi-byte, relative with ./")
        << QByteArray("./\xE7\x94\xBB\xE5\x83\x8F") << QByteArray(".")
        << QByteArray("ROOT/\xE7\x94\xBB\xE5\x83\x8F") << QByteArray();
    // Going up from ROOT/caf\xE9 must give ROOT/plain, although the name of the folder being left
    // cannot be decoded.
    QTest::newRow("relative from a current folder of undecodable bytes") << QByteArray(
        "../plain") << QByteArray("caf\xE9") << QByteArray("ROOT/plain") << QByteArray();
    // The undecodable byte is shown in shell quoting as octal: 0xE9 is 233, or 3*64 + 5*8 + 1,
    // hence \351. The valid parts on either side keep their own quotes, and the doubled backslash
    // is only C++ escaping.
    QTest::newRow("missing, named as typed")
        << QByteArray("caf\xE9-not") << QByteArray(".") << QByteArray()
        << QByteArray("'caf'$'\\351''-not' does not exist.");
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
    // The current folder belongs to the process, so each row sets its own instead of relying on
    // the row before. An empty inFolder gives ROOT itself.
    QCOMPARE(::chdir((m_root + '/' + inFolder).constData()), 0);
    QByteArray said;
    const QString folder = folderFromArgument(argument, &said);
    QCOMPARE(said, refusal);
    // Encoding the returned name must give back the exact bytes on disk, which a lossy decoding of
    // 0xE9 would fail.
    QCOMPARE(Imaging::nativeFileName(folder), opens);
    if (refusal.isEmpty())
        return;
    // The program refuses it as it refuses a wrong option, with the hint and exit code 2.
    QByteArray program = "image-region";
    // argv wants writable characters, so it points into byte arrays that outlive the call. The
    // closing null is not counted in the 2 passed below.
    char* argv[] { program.data(), argument.data(), nullptr };
    ProgramOptions options;
    CapturedOutput output;
    const std::optional<int> exitCode = ReadCommandLine(2, argv, &options);
    QCOMPARE(
        output.printed().toUtf8(), "image-region: " + refusal + " See 'image-region --help'.\n");
    QCOMPARE(exitCode, std::optional<int>(2));
}

// Rules are compared by their text from keyRuleText, so these rows pin the wording along with the
// parsing.
void tst_CommandLine::keyOptions_data()
{
    QTest::addColumn<QList<QByteArray>>("arguments");
    QTest::addColumn<QByteArray>("rule"); // keyRuleText of the rule read
    QTest::addColumn<bool>("rectangles");

    using L = QList<QByteArray>;
    QTest::newRow("no option: the program's own rule")
        << L {} << QByteArray("key: top-left pixel") << false;
    // Hex digits are read in either case and written back in upper case.
    QTest::newRow("--key=#RRGGBB, digits in either case")
        << L { "--key=#a0B1c2" } << QByteArray("key: #A0B1C2") << false;
    QTest::newRow("--key=X,Y") << L { "--key=3,14" } << QByteArray("key: pixel 3,14") << false;
    // This names the same pixel as the default rule, yet stays a choice of its own: its text
    // differs and isDefault() must be false.
    QTest::newRow("--key=0,0 is a pixel, not the default")
        << L { "--key=0,0" } << QByteArray("key: pixel 0,0") << false;
    QTest::newRow("--tolerance=255")
        << L { "--tolerance=255" } << QByteArray("key: top-left pixel, tolerance 255") << false;
    // With neither --key nor --tolerance on the line, --alpha takes the place of the top-left
    // pixel rule. Either of those two, before or after it, keeps the colour rule, and the two are
    // joined by "or".
    QTest::newRow("--alpha alone replaces the colour key")
        << L { "--alpha=1" } << QByteArray("key: alpha below 1") << false;
    QTest::newRow("--alpha after --tolerance adds to it")
        << L { "--tolerance=4", "--alpha=128" }
        << QByteArray("key: top-left pixel, tolerance 4, or alpha below 128") << false;
    QTest::newRow("--alpha before --key adds to it")
        << L { "--alpha=255", "--key=#000000", "--invert" }
        << QByteArray("key: #000000, or alpha below 255, inverted") << false;
    // Giving --tolerance is what counts, not its value: 0 still keeps the colour rule, and the
    // text leaves a tolerance of 0 out.
    QTest::newRow("--tolerance=0 with --alpha keeps the exact colour key")
        << L { "--alpha=9", "--tolerance=0" } << QByteArray("key: top-left pixel, or alpha below 9")
        << false;
    // Each option is overridden separately: tolerance 3 gives way to 5, and pixel 1,1 to the
    // colour, whatever stands between them.
    QTest::newRow("the last of one option counts")
        << L { "--tolerance=3", "--key=1,1", "--tolerance=5", "--key=#ffffff" }
        << QByteArray("key: #FFFFFF, tolerance 5") << false;
    QTest::newRow("--invert") << L { "--invert" } << QByteArray("key: top-left pixel, inverted")
                              << false;
    // Rectangles are no part of the key rule, so the rule remains the default one.
    QTest::newRow("--rectangles, with a FOLDER")
        << L { "--rectangles", "pictures" } << QByteArray("key: top-left pixel") << true;
}

void tst_CommandLine::keyOptions()
{
    QFETCH(QList<QByteArray>, arguments);
    QFETCH(QByteArray, rule);
    QFETCH(bool, rectangles);
    const CommandLine line = parseCommandLine(arguments);
    QCOMPARE(line.refusal, QByteArray());
    QCOMPARE(line.action, CommandLine::Action::Run);
    QCOMPARE(keyRuleText(line.key), rule);
    QCOMPARE(line.rectangles, rectangles);
    // isDefault() must agree with the text in both directions: true for the default wording and
    // false for any other rule in the table.
    QCOMPARE(line.key.isDefault(), rule == "key: top-left pixel");
}

void tst_CommandLine::keyRefusals_data()
{
    QTest::addColumn<QByteArray>("argument");
    QTest::addColumn<QByteArray>("refusal");

    // The shared beginnings of the messages. A missing '=' ends them with "after '='.", while a
    // bad value is quoted as typed, even when it is empty.
    const QByteArray key = "'--key' takes a colour #RRGGBB or a pixel X,Y";
    const QByteArray tolerance = "'--tolerance' takes a whole number from 0 to 255";
    const QByteArray alpha = "'--alpha' takes a whole number from 1 to 255";
    QTest::newRow("--key without a value") << QByteArray("--key") << key + " after '='.";
    QTest::newRow("--key= empty") << QByteArray("--key=") << key + ", not ''.";
    QTest::newRow("a colour name") << QByteArray("--key=red") << key + ", not 'red'.";
    // Five and seven digits stand on either side of the six that a colour takes.
    QTest::newRow("five hex digits") << QByteArray("--key=#12345") << key + ", not '#12345'.";
    QTest::newRow("seven hex digits") << QByteArray("--key=#1234567") << key + ", not '#1234567'.";
    QTest::newRow("not a hex digit") << QByteArray("--key=#12345g") << key + ", not '#12345g'.";
    QTest::newRow("no #") << QByteArray("--key=123456") << key + ", not '123456'.";
    QTest::newRow("X only") << QByteArray("--key=1,") << key + ", not '1,'.";
    QTest::newRow("Y only") << QByteArray("--key=,2") << key + ", not ',2'.";
    QTest::newRow("a negative X") << QByteArray("--key=-1,2") << key + ", not '-1,2'.";
    QTest::newRow("three numbers") << QByteArray("--key=1,2,3") << key + ", not '1,2,3'.";
    QTest::newRow("a fraction") << QByteArray("--key=1.5,2") << key + ", not '1.5,2'.";
    // 99999999999 is beyond 2147483647, the largest 32-bit int, and must be refused rather than
    // wrapped to some other pixel.
    QTest::newRow("a coordinate past an int")
        << QByteArray("--key=1,99999999999") << key + ", not '1,99999999999'.";
    QTest::newRow("--tolerance without a value")
        << QByteArray("--tolerance") << tolerance + " after '='.";
    QTest::newRow("--tolerance=256") << QByteArray("--tolerance=256") << tolerance + ", not '256'.";
    QTest::newRow("--tolerance=-1") << QByteArray("--tolerance=-1") << tolerance + ", not '-1'.";
    // Only decimal digits count; a reader that guessed the base would take this as 16.
    QTest::newRow("--tolerance in hex")
        << QByteArray("--tolerance=0x10") << tolerance + ", not '0x10'.";
    // 5 is in range, but a sign is refused, even a plus.
    QTest::newRow("--tolerance=+5") << QByteArray("--tolerance=+5") << tolerance + ", not '+5'.";
    QTest::newRow("--tolerance=1000")
        << QByteArray("--tolerance=1000") << tolerance + ", not '1000'.";
    // Zero is refused here though --tolerance takes it: no pixel has an alpha below 0, so such a
    // rule could match nothing.
    QTest::newRow("--alpha=0") << QByteArray("--alpha=0") << alpha + ", not '0'.";
    QTest::newRow("--alpha=256") << QByteArray("--alpha=256") << alpha + ", not '256'.";
    QTest::newRow("--alpha= empty") << QByteArray("--alpha=") << alpha + ", not ''.";
    QTest::newRow("--invert=yes") << QByteArray("--invert=yes")
                                  << QByteArray("Unexpected value after '--invert'.");
    QTest::newRow("--rectangles=1")
        << QByteArray("--rectangles=1") << QByteArray("Unexpected value after '--rectangles'.");
}

// A bad value stops the program with exit code 2 and one line naming the option and what
// it takes.
void tst_CommandLine::keyRefusals()
{
    QFETCH(QByteArray, argument);
    QFETCH(QByteArray, refusal);
    // A good folder beside the bad value must not rescue the line.
    const CommandLine line = parseCommandLine({ argument, "pictures" });
    QCOMPARE(line.action, CommandLine::Action::Refuse);
    QCOMPARE(line.refusal, refusal);

    QByteArray program = "image-region";
    char* argv[] { program.data(), argument.data(), nullptr };
    ProgramOptions options;
    // Set up before the call so that what ReadCommandLine prints can be read back.
    CapturedOutput output;
    const std::optional<int> exitCode = ReadCommandLine(2, argv, &options);
    QCOMPARE(output.printed(),
        QString::fromLatin1("image-region: " + refusal + " See 'image-region --help'.\n"));
    // A value here means the program is to end with that code; an empty optional would not compare
    // equal to 2.
    QCOMPARE(exitCode, std::optional<int>(2));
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
    // A single dash before the whole word means the same option, not a run of one-letter ones.
    QTest::newRow("one dash") << L { "-shaped" } << Action::Run << true << QByteArray();
    QTest::newRow("with a value") << L { "--shaped=yes" } << Action::Refuse << false
                                  << QByteArray("Unexpected value after '--shaped'.");
    // A shortened name is not completed to --shaped but refused as unknown.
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

// Supplies main() with an application object. The moc output is included below because the
// Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
