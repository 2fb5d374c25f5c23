// SPDX-License-Identifier: MIT
// The program as a screen reader meets it: the real program on its own Xvfb, with a
// session bus and the AT-SPI accessibility bus, read back over AT-SPI by a small client
// (atspi_tree.py, on python3-pyatspi), the way Orca reads it.

#include "WindowServers.h"

#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

class tst_Accessibility : public QObject
{
    Q_OBJECT

private slots:
    void windowIsAFrameAndThePanelSaysWhatItShows();
};

void tst_Accessibility::windowIsAFrameAndThePanelSaysWhatItShows()
{
    const QString python = QStringLiteral("/usr/bin/python3");
    QVERIFY2(QFile::exists(python), "python3 is not installed: run scripts/install-deps");
    WindowServers servers;
    QString error = servers.startX(QSize(1280, 1024), 180);
    if (error.isEmpty())
        error = servers.startAccessibilityBus();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // A screen reader switches accessibility on for the whole session, as Orca does.
    QVERIFY(!servers
                 .run("dbus-send",
                     { "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                         "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                         "string:IsEnabled", "variant:boolean:true" })
                 .isNull());

    ProgramRun program;
    QVERIFY(program.launch(servers.environment(), servers.folder()));
    QVERIFY2(!servers.waitForWindow(program.processId()).isEmpty(), "the program showed no window");

    const QString tree = servers.run(python, { ATSPI_TREE, "image-region", "10" }, 20000).trimmed();
    program.stop();
    // The application is named after the program and described by its path; under it the
    // main window, a frame with the caption, and in it the region panel.
    const QStringList lines = tree.split('\n');
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].startsWith("application|image-region|"), qPrintable(lines[0]));
    QCOMPARE(lines[1], QStringLiteral("  frame|GDI+  画像のリージョン|"));
    QCOMPARE(lines[2],
        QStringLiteral("    panel|Bitmap region|The picture 051946.jpg stretched over the "
                       "panel, and over it, centred, the shape of the bitmap 503.bmp filled "
                       "in dark green"));
}

QTEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
