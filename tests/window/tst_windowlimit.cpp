// SPDX-License-Identifier: MIT
// The window's largest size: the real program on an Xvfb of the test's own, resized from
// outside far beyond its maximum (as xdotool, a script or a window manager may do it),
// at every screen scale. Read back from outside: the client size xwininfo reports, the
// hint the window manager reads, the panel repainted at the size it kept, the program's
// peak memory, and what it printed.

#include "TestSupport.h"
#include "WindowServers.h"
#include "vcl/TForm.h"

#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

namespace {

constexpr QRgb kLeft = 0xFFC00000;
constexpr QRgb kRight = 0xFF0000C0;

// The peak resident memory of process `pid`, in bytes, from /proc.
qint64 peakMemory(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpressionMatch match
        = QRegularExpression("VmHWM:\\s+(\\d+) kB").match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() * 1024 : -1;
}

} // namespace

class tst_WindowLimit : public QObject
{
    Q_OBJECT

private slots:
    void resizedFromOutside_data();
    void resizedFromOutside();
};

void tst_WindowLimit::resizedFromOutside_data()
{
    constexpr int max = TForm::kMaxDeviceSide;
    QTest::addColumn<QString>("scaleFactor"); // QT_SCALE_FACTOR, or empty
    QTest::addColumn<int>("xftDpi"); // the Xft.dpi resource, or 0
    QTest::addColumn<int>("twiceScale"); // the scale these give, doubled: 3 for 1.5
    QTest::addColumn<QString>("manager"); // a window manager, or empty for none
    QTest::addColumn<QSize>("asked"); // device pixels
    QTest::addColumn<QSize>("expected"); // device pixels
    QTest::newRow("far beyond, no manager")
        << QString() << 0 << 2 << QString() << QSize(20000, 20000) << QSize(max, max);
    QTest::newRow("one side beyond")
        << QString() << 0 << 2 << QString() << QSize(max + 1, 300) << QSize(max, 300);
    QTest::newRow("within, kept as asked")
        << QString() << 0 << 2 << QString() << QSize(max - 192, 6000) << QSize(max - 192, 6000);
    QTest::newRow("QT_SCALE_FACTOR=1.5")
        << QStringLiteral("1.5") << 0 << 3 << QString() << QSize(20000, 20000) << QSize(max, max);
    QTest::newRow("QT_SCALE_FACTOR=2")
        << QStringLiteral("2") << 0 << 4 << QString() << QSize(20000, 20000) << QSize(max, max);
    QTest::newRow("Xft.dpi 144") << QString() << 144 << 3 << QString() << QSize(20000, 20000)
                                 << QSize(max, max);
    QTest::newRow("Xft.dpi 192") << QString() << 192 << 4 << QString() << QSize(20000, 20000)
                                 << QSize(max, max);
    QTest::newRow("through openbox") << QString() << 0 << 2 << QStringLiteral("openbox")
                                     << QSize(20000, 20000) << QSize(max, max);
}

void tst_WindowLimit::resizedFromOutside()
{
    QFETCH(QString, scaleFactor);
    QFETCH(int, xftDpi);
    QFETCH(int, twiceScale);
    QFETCH(QString, manager);
    QFETCH(QSize, asked);
    QFETCH(QSize, expected);
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        QFAIL("xdotool is not installed: run scripts/install-deps");

    WindowServers servers;
    QString error = servers.startX(QSize(1280, 1024), 260);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    if (!manager.isEmpty()) {
        error = servers.startWindowManager(manager);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    if (!scaleFactor.isEmpty())
        servers.environment().insert("QT_SCALE_FACTOR", scaleFactor);
    if (xftDpi) {
        error = servers.setXftDpi(xftDpi);
        QVERIFY2(error.isEmpty(), qPrintable(error));
    }
    // A picture whose left half is red and right half blue: stretched over the panel, the
    // pixel at three quarters of the window's first width is blue at that size, and red
    // once the panel is repainted at any size beyond twice that.
    QImage picture(64, 48, QImage::Format_RGB32);
    for (int x = 0; x < picture.width(); ++x)
        for (int y = 0; y < picture.height(); ++y)
            picture.setPixel(x, y, x < picture.width() / 2 ? kLeft : kRight);
    QVERIFY(picture.save(servers.folder() + "/051946.jpg", "PNG"));
    QVERIFY(imageFromArt(patternArt(QSize(40, 30))).save(servers.folder() + "/503.bmp", "BMP"));

    ProgramRun program;
    QVERIFY(program.launch(servers.environment(), servers.folder()));
    const QString window = servers.waitForWindow(program.processId());
    QVERIFY2(!window.isEmpty(), "the program showed no window");
    // Window managers read the maximum from the size hints, in device pixels.
    const QString hints = servers.run("xprop", { "-id", window, "WM_NORMAL_HINTS" });
    const QRegularExpressionMatch hinted
        = QRegularExpression("program specified maximum size: (\\d+) by (\\d+)").match(hints);
    QVERIFY2(hinted.hasMatch(), qPrintable(hints));
    QVERIFY(hinted.captured(1).toInt() <= TForm::kMaxDeviceSide);
    QVERIFY(hinted.captured(2).toInt() <= TForm::kMaxDeviceSide);

    // The form's 212 x 175 at the row's scale: the scale was taken.
    const QRect first = servers.clientGeometry(window);
    auto scaled = [&](int length) { return (length * twiceScale + 1) / 2; };
    QCOMPARE(first.size(), QSize(scaled(212), scaled(175)));
    const QPoint probe = first.topLeft() + QPoint(first.width() * 3 / 4, first.height() / 2);
    auto probed = [&] {
        const QImage screen = servers.screenshotOfScreen();
        return screen.valid(probe) ? screen.pixel(probe) : QRgb(0);
    };
    pollUntil([&] { return probed() == kRight; });
    QCOMPARE(probed(), kRight);

    servers.run("xdotool",
        { "windowsize", window, QString::number(asked.width()), QString::number(asked.height()) });
    // The window system may take the request at once; the program then gives it back, and
    // repaints at the size it kept.
    QSize client;
    pollUntil([&] {
        client = servers.clientGeometry(window).size();
        return client == expected && probed() == kLeft;
    });
    QCOMPARE(client, expected);
    QCOMPARE(probed(), kLeft);

    // Nothing was ever drawn at the size refused: the peak is what the largest window
    // costs, far from the 4 bytes a device pixel a backing store of the asked size needs.
    const qint64 peak = peakMemory(program.processId());
    QVERIFY(peak > 0);
    const qint64 refused = qint64(asked.width()) * asked.height() * 4;
    const qint64 largest = qint64(TForm::kMaxDeviceSide) * TForm::kMaxDeviceSide * 4;
    QVERIFY2(peak < largest + (qint64(256) << 20) || refused <= largest,
        qPrintable(QStringLiteral("a peak of %1 MiB").arg(peak >> 20)));

    servers.run(XPROBE, { "close", window });
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(QString::fromLocal8Bit(program.readAllStandardError()), QString());
}

QTEST_MAIN(tst_WindowLimit)
#include "tst_windowlimit.moc"
