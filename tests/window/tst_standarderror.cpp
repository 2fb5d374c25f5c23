// SPDX-License-Identifier: MIT
// What the real program prints on standard error in the sessions it meets: a desktop's,
// and those of su, cron or ssh, where the runtime folder is missing or not private. The
// program itself prints nothing; the one line Qt prints about a broken runtime folder is
// left alone, because it is true and the session's to fix (see README.md).

#include "TestSupport.h"
#include "WindowServers.h"

#include <QDir>
#include <QFile>
#include <QTest>

class tst_StandardError : public QObject
{
    Q_OBJECT

private slots:
    void onlyTheSessionsOwnLines_data();
    void onlyTheSessionsOwnLines();
};

void tst_StandardError::onlyTheSessionsOwnLines_data()
{
    QTest::addColumn<QString>("runtime"); // "private", "unset", "open to all", "missing"
    QTest::addColumn<QString>("expected"); // the start of the one line expected, or empty
    QTest::newRow("a private runtime folder") << QStringLiteral("private") << QString();
    QTest::newRow("XDG_RUNTIME_DIR unset (su, cron)")
        << QStringLiteral("unset") << QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set");
    QTest::newRow("a runtime folder open to all") << QStringLiteral(
        "open to all") << QStringLiteral("QStandardPaths: wrong permissions on runtime directory");
    // Qt makes the folder itself, private, and says nothing.
    QTest::newRow("a runtime folder not there yet") << QStringLiteral("missing") << QString();
}

void tst_StandardError::onlyTheSessionsOwnLines()
{
    QFETCH(QString, runtime);
    QFETCH(QString, expected);
    WindowServers servers;
    const QString error = servers.startX(QSize(1280, 1024), 220);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(imageFromArt(patternArt(QSize(40, 30))).save(servers.folder() + "/503.bmp", "BMP"));

    QProcessEnvironment environment = servers.environment();
    if (runtime == QLatin1String("unset")) {
        environment.remove("XDG_RUNTIME_DIR");
    } else if (runtime == QLatin1String("open to all")) {
        const QString open = servers.folder() + "/open";
        QVERIFY(QDir().mkdir(open));
        QVERIFY(QFile::setPermissions(open, QFile::Permissions(0x7777)));
        environment.insert("XDG_RUNTIME_DIR", open);
    } else if (runtime == QLatin1String("missing")) {
        environment.insert("XDG_RUNTIME_DIR", servers.folder() + "/not-yet");
    }

    ProgramRun program;
    QVERIFY(program.launch(environment, servers.folder()));
    const QString window = servers.waitForWindow(program.processId());
    QVERIFY2(!window.isEmpty(), "the program showed no window");
    servers.run(XPROBE, { "close", window });
    QVERIFY(program.waitForFinished(kPatienceMs));
    QCOMPARE(program.exitCode(), 0);

    const QStringList lines
        = QString::fromLocal8Bit(program.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    if (expected.isEmpty()) {
        QCOMPARE(lines, QStringList());
    } else {
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(expected), qPrintable(lines.first()));
    }
}

QTEST_MAIN(tst_StandardError)
#include "tst_standarderror.moc"
