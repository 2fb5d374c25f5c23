// SPDX-License-Identifier: MIT
// The program as a screen reader meets it: the real program on its own Xvfb, with a
// session bus and the AT-SPI accessibility bus, read back over AT-SPI by a small client
// (atspi_tree.py, on python3-pyatspi), the way Orca reads it.

#include "TestSupport.h"
#include "WindowServers.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <functional>

class tst_Accessibility : public QObject
{
    Q_OBJECT

private slots:
    void windowIsAFrameAndThePanelSaysWhatItShows();
    void rectanglesViewLegendIsRead();

private:
    // The program's accessible tree over AT-SPI, started with `arguments` in a folder of
    // the servers' own, once `ready` says the tree is what the test is waiting for.
    QString treeOf(const QStringList& arguments, const std::function<bool(const QString&)>& ready,
        const std::function<void(const QString& folder)>& prepare = {});
};

QString tst_Accessibility::treeOf(const QStringList& arguments,
    const std::function<bool(const QString&)>& ready,
    const std::function<void(const QString& folder)>& prepare)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    if (!QFile::exists(python))
        return QStringLiteral("python3 is not installed: run scripts/install-deps");
    WindowServers servers;
    QString error = servers.startX(QSize(1280, 1024), 180);
    if (error.isEmpty())
        error = servers.startAccessibilityBus();
    if (!error.isEmpty())
        return error;
    if (prepare)
        prepare(servers.folder());
    // A screen reader switches accessibility on for the whole session, as Orca does.
    if (servers
            .run("dbus-send",
                { "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                    "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                    "string:IsEnabled", "variant:boolean:true" })
            .isNull())
        return QStringLiteral("the accessibility bus did not answer");

    ProgramRun program;
    if (!program.launch(servers.environment(), servers.folder(), arguments)
        || servers.waitForWindow(program.processId()).isEmpty())
        return QStringLiteral("the program showed no window");
    // The tree is read again until it is the one waited for: a description set at a paint
    // can reach the bus a moment after the window does.
    QString tree;
    pollUntil([&] {
        tree = servers.run(python, { ATSPI_TREE, "image-region", "10" }, 20000).trimmed();
        return ready(tree);
    });
    program.stop();
    return tree;
}

void tst_Accessibility::windowIsAFrameAndThePanelSaysWhatItShows()
{
    const QString tree = treeOf({}, [](const QString& tree) { return tree.count('\n') >= 2; });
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

// The rectangles view's legend is the panel's description, so a screen reader reads the
// counts the view shows: here two runs in two rows, two rectangles, two bands.
void tst_Accessibility::rectanglesViewLegendIsRead()
{
    const QStringList art { "....", ".##.", ".#..", "...." };
    const QString tree = treeOf(
        { "--rectangles" }, [](const QString& tree) { return tree.contains("runs scanned"); },
        [&art](const QString& folder) {
            imageFromArt(art)
                .convertToFormat(QImage::Format_RGB32)
                .save(QDir(folder).filePath("503.bmp"), "BMP");
        });
    const qsizetype panel = tree.indexOf("    panel|Bitmap region|");
    QVERIFY2(panel >= 0, qPrintable(tree));
    const QStringList legend
        = tree.mid(panel + qsizetype(strlen("    panel|Bitmap region|"))).split('\n');
    QCOMPARE(legend.size(), 5);
    QCOMPARE(legend.mid(0, 4),
        QStringList({ "runs scanned: 2", "rectangles after merging identical rows: 2", "bands: 2",
            "key: top-left pixel" }));
    QVERIFY2(legend[4].startsWith("region built in "), qPrintable(legend[4]));
}

QTEST_MAIN(tst_Accessibility)
#include "tst_accessibility.moc"
