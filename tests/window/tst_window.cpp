// SPDX-License-Identifier: MIT
// The real program on a real X server, read back from outside with xprop, xwininfo and
// screenshots, the way a user (or a window manager) sees it.

#include "TestSupport.h"
#include "WindowServers.h"
#include "vcl/TForm.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr QSize kScreen(1280, 1024);
constexpr QSize kBitmap(40, 30);
constexpr QRgb kGreen = 0xFF008000;
constexpr QRgb kWhite = 0xFFFFFFFF;

QString run(
    const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    return runTool(program, arguments, environment);
}

} // namespace

class tst_Window : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void captionReadsExactly();
    void clientAreaIsCentredOnTheScreen();
    void captionBarHasNoMinimiseOrMaximise();
    void everyIconSizeReachesTheWindow();
    void panelFillsTheWindowButForTheMargin();
    void resizeKeepsMarginsAndRecentres();
    void closingEndsTheProgramWithExitCodeZero();

private:
    QString xprop(const QStringList& arguments) const;
    QRect clientGeometry() const;
    QImage screenshot() const;
    // Polls until `ready` holds for a fresh screenshot (kPatienceMs at most).
    template <typename Ready> QImage waitForScreenshot(Ready ready) const;
    // `corner`: where the bitmap's top-left pixel lands in the client area.
    void verifyWindowContent(const QImage& shot, QSize client, QPoint corner) const;

    WindowServers m_servers;
    ProgramRun m_program;
    QProcessEnvironment m_environment;
    QTemporaryDir m_folder;
    QString m_window;
    QStringList m_art;
};

void tst_Window::initTestCase()
{
    // A display of our own, so nothing else on the machine is disturbed or disturbs us. No
    // desktop's theme: the program then takes Qt's own palette, the one this test reads
    // the button-face colour from.
    const QString error = m_servers.startX(kScreen, 140);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_environment = m_servers.environment();

    // No picture, so the panel's own white shows around the silhouette.
    QVERIFY(m_folder.isValid());
    m_art = patternArt(kBitmap);
    QVERIFY(imageFromArt(m_art).save(m_folder.filePath("503.bmp"), "BMP"));

    QVERIFY(m_program.launch(m_environment, m_folder.path()));
    m_window = run(
        XPROBE, { "wait-window", QString::number(m_program.processId()), "20" }, m_environment)
                   .trimmed();
    QVERIFY2(!m_window.isEmpty(), "the program showed no window");
}

void tst_Window::cleanupTestCase()
{
    m_program.stop();
}

QString tst_Window::xprop(const QStringList& arguments) const
{
    return run("xprop", QStringList { "-id", m_window } + arguments, m_environment);
}

QRect tst_Window::clientGeometry() const
{
    return m_servers.clientGeometry(m_window);
}

QImage tst_Window::screenshot() const
{
    return m_servers.screenshot(m_window);
}

template <typename Ready> QImage tst_Window::waitForScreenshot(Ready ready) const
{
    QImage shot;
    pollUntil([&] { return ready(shot = screenshot()); });
    return shot;
}

void tst_Window::captionReadsExactly()
{
    const QString name = xprop({ "_NET_WM_NAME" });
    const QString expected = QStringLiteral("GDI+  画像のリージョン");
    QCOMPARE(expected.size(), 14);
    QCOMPARE(name.trimmed(), QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"%1\"").arg(expected));
}

void tst_Window::clientAreaIsCentredOnTheScreen()
{
    const QRect client = clientGeometry();
    QCOMPARE(client.size(), QSize(212, 175));
    // Without a window manager the outer size is the client size.
    QCOMPARE(client.topLeft(), QPoint((kScreen.width() - 212) / 2, (kScreen.height() - 175) / 2));
}

void tst_Window::captionBarHasNoMinimiseOrMaximise()
{
    const QString hints = xprop({ "_MOTIF_WM_HINTS" });
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("= (0x[0-9a-f]+), (0x[0-9a-f]+), (0x[0-9a-f]+)"))
              .match(hints);
    QVERIFY2(match.hasMatch(), qPrintable(hints));
    const uint flags = match.captured(1).toUInt(nullptr, 16);
    const uint functions = match.captured(2).toUInt(nullptr, 16);
    const uint decorations = match.captured(3).toUInt(nullptr, 16);
    enum : uint
    {
        FuncResize = 0x2,
        FuncMove = 0x4,
        FuncMinimize = 0x8,
        FuncMaximize = 0x10,
        FuncClose = 0x20
    };
    enum : uint
    {
        DecorResizeHandle = 0x4,
        DecorTitle = 0x8,
        DecorMenu = 0x10,
        DecorMinimize = 0x20,
        DecorMaximize = 0x40
    };
    QCOMPARE(flags & 0x3, 0x3u); // both fields are given
    QCOMPARE(functions & (FuncMinimize | FuncMaximize), 0u);
    QCOMPARE(
        functions & (FuncResize | FuncMove | FuncClose), uint(FuncResize | FuncMove | FuncClose));
    QCOMPARE(decorations & (DecorMinimize | DecorMaximize), 0u);
    QCOMPARE(decorations & (DecorResizeHandle | DecorTitle | DecorMenu),
        uint(DecorResizeHandle | DecorTitle | DecorMenu));
    // A fixed-size window says so with equal minimum and maximum sizes; this one's only
    // bound is the largest window the form allows, far beyond its own size.
    const QString sizeHints = xprop({ "WM_NORMAL_HINTS" });
    QVERIFY2(!sizeHints.contains("minimum size"), qPrintable(sizeHints));
    const QString largest = QString::number(TForm::kMaxDeviceSide);
    QVERIFY2(sizeHints.contains(QStringLiteral("maximum size: %1 by %1").arg(largest)),
        qPrintable(sizeHints));
}

void tst_Window::everyIconSizeReachesTheWindow()
{
    QCOMPARE(m_servers.iconSizes(m_window, 5), (QSet<int> { 16, 24, 32, 48, 256 }));
}

void tst_Window::verifyWindowContent(const QImage& shot, QSize client, QPoint corner) const
{
    QCOMPARE(shot.size(), client);
    const QRect panel(5, 5, client.width() - 10, client.height() - 10);
    const QRgb margin = kQtButtonFace;
    const QPoint offset = corner;
    for (int y = 0; y < client.height(); ++y) {
        for (int x = 0; x < client.width(); ++x) {
            QRgb expected = margin;
            if (panel.contains(x, y)) {
                const int bx = x - offset.x();
                const int by = y - offset.y();
                const bool shape = bx >= 0 && by >= 0 && bx < kBitmap.width()
                    && by < kBitmap.height() && m_art[by][bx] != '.';
                expected = shape ? kGreen : kWhite;
            }
            if (shot.pixel(x, y) != expected)
                QFAIL(qPrintable(
                    wrongPixel(QStringLiteral("window"), x, y, shot.pixel(x, y), expected)));
        }
    }
}

void tst_Window::panelFillsTheWindowButForTheMargin()
{
    const QImage shot
        = waitForScreenshot([](const QImage& image) { return image.pixel(100, 20) == kWhite; });
    // The panel is 202 x 165 at 5, 5: the 40 x 30 bitmap 81 across and 67.5 down from its
    // corner, the half rounding up (tst_panel's table).
    verifyWindowContent(shot, QSize(212, 175), QPoint(5 + 81, 5 + 68));
}

void tst_Window::resizeKeepsMarginsAndRecentres()
{
    run(XPROBE, { "resize", m_window, "301", "250" }, m_environment);
    QTRY_COMPARE_WITH_TIMEOUT(clientGeometry().size(), QSize(301, 250), kPatienceMs);
    const QImage shot = waitForScreenshot([](const QImage& image) {
        return image.size() == QSize(301, 250) && image.pixel(290, 240) == kWhite
            && image.pixel(296, 245) != kWhite;
    });
    // 291 x 240: 125.5 across, 105 down.
    verifyWindowContent(shot, QSize(301, 250), QPoint(5 + 126, 5 + 105));
}

void tst_Window::closingEndsTheProgramWithExitCodeZero()
{
    run(XPROBE, { "close", m_window }, m_environment);
    QVERIFY2(m_program.waitForFinished(kPatienceMs),
        "the program is still running after WM_DELETE_WINDOW");
    QCOMPARE(m_program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program.exitCode(), 0);
}

QTEST_MAIN(tst_Window)
#include "tst_window.moc"
