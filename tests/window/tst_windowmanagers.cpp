// SPDX-License-Identifier: MIT
// The real program under two real window managers, openbox and metacity, each on an Xvfb
// of the test's own, read back from outside as a user sees it: where the frame lands, what
// its caption bar shows and offers, and how the program ends from it.

#include "TestSupport.h"
#include "WindowServers.h"

#include <QFontMetrics>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTest>
#include <map>

namespace {

constexpr QSize kScreen(1280, 1024);
constexpr QSize kClient(212, 175);
constexpr QRgb kWhite = 0xFFFFFFFF;
const QString kCaption = QStringLiteral("GDI+  画像のリージョン");

// The program on its own servers under one window manager.
struct Session
{
    WindowServers servers;
    ProgramRun program;
    QString window;
    QString error;
};

// `manager` is openbox, metacity, or "slow N": xprobe's manager that drops each window's
// first N requests for its frame.
std::unique_ptr<Session> startSession(const QString& manager, int firstDisplay)
{
    auto session = std::make_unique<Session>();
    WindowServers& servers = session->servers;
    session->error = servers.startX(kScreen, firstDisplay);
    if (session->error.isEmpty())
        session->error = manager.startsWith(QLatin1String("slow "))
            ? servers.startSlowManager(manager.section(' ', 1).toInt())
            : servers.startWindowManager(manager);
    if (!session->error.isEmpty())
        return session;
    // No picture, so the panel's own white shows around the silhouette.
    if (!imageFromArt(patternArt(QSize(40, 30))).save(servers.folder() + "/503.bmp", "BMP")) {
        session->error = QStringLiteral("cannot write the bitmap");
        return session;
    }
    if (!session->program.launch(servers.environment(), servers.folder())) {
        session->error = QStringLiteral("the program does not start");
        return session;
    }
    session->window = servers.waitForWindow(session->program.processId());
    if (session->window.isEmpty())
        session->error = QStringLiteral("the program showed no window under %1").arg(manager);
    return session;
}

// The columns of `strip` where something is drawn over the caption bar's background, which
// is taken, row by row, as the row's most common colour; then the widest group of such
// columns with gaps of at most `gap`.
int widestInkGroup(const QImage& strip, int gap)
{
    QList<bool> ink(strip.width(), false);
    for (int y = 0; y < strip.height(); ++y) {
        QHash<QRgb, int> counts;
        for (int x = 0; x < strip.width(); ++x)
            ++counts[strip.pixel(x, y)];
        QRgb background = 0;
        int most = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            if (it.value() > most) {
                most = it.value();
                background = it.key();
            }
        for (int x = 0; x < strip.width(); ++x)
            if (channelDistance(strip.pixel(x, y), background) > 96)
                ink[x] = true;
    }
    int widest = 0;
    int start = -1;
    int last = -1;
    for (int x = 0; x < strip.width(); ++x) {
        if (!ink[x])
            continue;
        if (start < 0 || x - last > gap + 1)
            start = x;
        last = x;
        widest = std::max(widest, last - start + 1);
    }
    return widest;
}

} // namespace

class tst_WindowManagers : public QObject
{
    Q_OBJECT

private slots:
    void cleanupTestCase();
    void frameIsCentredOnTheScreen_data() { managers(); }
    void frameIsCentredOnTheScreen();
    void captionIsShownInFull_data() { managers(); }
    void captionIsShownInFull();
    void minimiseAndMaximiseAreNotOffered_data() { managers(); }
    void minimiseAndMaximiseAreNotOffered();
    void iconReachesTheWindow_data() { managers(); }
    void iconReachesTheWindow();
    void resizeKeepsTheMargins_data() { managers(); }
    void resizeKeepsTheMargins();
    void closingFromTheFrameEndsTheProgram_data();
    void closingFromTheFrameEndsTheProgram();
    void placedWithItsFrameWhenTheManagerIsLateToAnswer_data();
    void placedWithItsFrameWhenTheManagerIsLateToAnswer();

private:
    static void managers();
    // The running program under the manager of the current row, started on first use.
    Session* session();

    std::map<QString, std::unique_ptr<Session>> m_sessions;
};

void tst_WindowManagers::managers()
{
    QTest::addColumn<QString>("manager");
    QTest::newRow("openbox") << QStringLiteral("openbox");
    QTest::newRow("metacity") << QStringLiteral("metacity");
}

Session* tst_WindowManagers::session()
{
    QFETCH(QString, manager);
    auto& session = m_sessions[manager];
    if (!session)
        session = startSession(manager, manager == QLatin1String("openbox") ? 170 : 173);
    return session.get();
}

void tst_WindowManagers::cleanupTestCase()
{
    for (auto& [manager, session] : m_sessions) {
        session->program.stop();
    }
    m_sessions.clear();
}

void tst_WindowManagers::frameIsCentredOnTheScreen()
{
    Session* s = session();
    QVERIFY2(s->error.isEmpty(), qPrintable(s->error));
    const QRect client = s->servers.clientGeometry(s->window);
    QCOMPARE(client.size(), kClient);
    const QMargins frame = s->servers.frameExtents(s->window);
    QVERIFY2(frame.top() > 0, "the manager put no caption bar over the window");
    const QRect outer = client.marginsAdded(frame);
    // Twice the centre, so that an odd size compares exactly.
    const QPoint twiceCentre(2 * outer.x() + outer.width(), 2 * outer.y() + outer.height());
    QVERIFY2(std::abs(twiceCentre.x() - kScreen.width()) <= 2
            && std::abs(twiceCentre.y() - kScreen.height()) <= 2,
        qPrintable(QStringLiteral("the frame %1,%2 %3x%4 is not centred on the screen")
                       .arg(outer.x())
                       .arg(outer.y())
                       .arg(outer.width())
                       .arg(outer.height())));
}

void tst_WindowManagers::captionIsShownInFull()
{
    QFETCH(QString, manager);
    Session* s = session();
    QVERIFY2(s->error.isEmpty(), qPrintable(s->error));
    QCOMPARE(s->servers.run("xprop", { "-id", s->window, "_NET_WM_NAME" }).trimmed(),
        QStringLiteral("_NET_WM_NAME(UTF8_STRING) = \"%1\"").arg(kCaption));
    // The Japanese half of the caption needs a font that has it (fonts-ipafont-gothic).
    QVERIFY2(
        !runTool("fc-list", { ":lang=ja", "family" }, s->servers.environment()).trimmed().isEmpty(),
        "no Japanese font is installed: run scripts/install-deps");

    // Openbox keeps its icon and its minimise and maximise buttons in the caption bar (see
    // minimiseAndMaximiseAreNotOffered) and shortens the caption to what is left of the
    // 214-pixel frame, and its buttons stand too close to the text to be told apart here.
    if (manager == QLatin1String("openbox"))
        QSKIP("openbox shortens the caption beside its own buttons");
    // The caption as the manager draws it, in the title font of its default settings:
    // metacity's titlebar-font, Cantarell Bold 11. The widest group of drawn columns, gaps
    // of up to 14 pixels (the caption's double space) included, is the caption; its ink is
    // a little narrower than its advance, and a shortened one would be far narrower.
    QFont font("Cantarell");
    font.setBold(true);
    font.setPixelSize(15); // 11 pt at 96 dpi
    const int fullWidth = QFontMetrics(font).horizontalAdvance(kCaption);

    const QRect client = s->servers.clientGeometry(s->window);
    const QMargins frame = s->servers.frameExtents(s->window);
    const QRect bar(client.x() - frame.left(), client.y() - frame.top(),
        client.width() + frame.left() + frame.right(), frame.top());
    int drawn = 0;
    pollUntil([&] {
        drawn = widestInkGroup(s->servers.screenshotOfScreen().copy(bar), 14);
        return drawn >= fullWidth * 4 / 5;
    });
    QVERIFY2(drawn >= fullWidth * 4 / 5,
        qPrintable(QStringLiteral("the caption bar shows %1 pixels of a caption %2 wide")
                       .arg(drawn)
                       .arg(fullWidth)));
}

void tst_WindowManagers::minimiseAndMaximiseAreNotOffered()
{
    QFETCH(QString, manager);
    Session* s = session();
    QVERIFY2(s->error.isEmpty(), qPrintable(s->error));
    QString actions;
    QTRY_VERIFY_WITH_TIMEOUT(
        (actions = s->servers.run("xprop", { "-id", s->window, "_NET_WM_ALLOWED_ACTIONS" }))
            .contains("_NET_WM_ACTION_CLOSE"),
        kPatienceMs);
    for (const char* action : { "_NET_WM_ACTION_MOVE", "_NET_WM_ACTION_RESIZE" })
        QVERIFY2(actions.contains(action), qPrintable(actions));
    if (manager == QLatin1String("openbox"))
        QEXPECT_FAIL("openbox",
            "openbox reads the Motif hints for resizing and moving only, and keeps its own "
            "minimise and maximise buttons on every resizable window",
            Abort);
    QVERIFY2(!actions.contains("_NET_WM_ACTION_MINIMIZE")
            && !actions.contains("_NET_WM_ACTION_MAXIMIZE"),
        qPrintable(actions));
}

void tst_WindowManagers::iconReachesTheWindow()
{
    Session* s = session();
    QVERIFY2(s->error.isEmpty(), qPrintable(s->error));
    QCOMPARE(s->servers.iconSizes(s->window, 5), (QSet<int> { 16, 24, 32, 48, 256 }));
}

void tst_WindowManagers::resizeKeepsTheMargins()
{
    Session* s = session();
    QVERIFY2(s->error.isEmpty(), qPrintable(s->error));
    const QSize size(301, 250);
    // A window manager turns the program's own resize into a request it grants.
    s->servers.run(XPROBE,
        { "resize", s->window, QString::number(size.width()), QString::number(size.height()) });
    QTRY_COMPARE_WITH_TIMEOUT(s->servers.clientGeometry(s->window).size(), size, kPatienceMs);
    const QRgb margin = kQtButtonFace;
    const QRect panel(5, 5, size.width() - 10, size.height() - 10);
    auto marginsHold = [&](const QImage& shot, QString* fault) {
        if (shot.size() != size) {
            *fault = QStringLiteral("the screenshot is not of the new size");
            return false;
        }
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x) {
                const bool inPanel = panel.contains(x, y);
                // The panel's edge pixels are its white: the silhouette lies well inside.
                const bool edge = inPanel && !panel.adjusted(1, 1, -1, -1).contains(x, y);
                if ((!inPanel && shot.pixel(x, y) != margin)
                    || (edge && shot.pixel(x, y) != kWhite)) {
                    *fault = QStringLiteral("pixel %1,%2 is %3")
                                 .arg(x)
                                 .arg(y)
                                 .arg(shot.pixel(x, y), 8, 16);
                    return false;
                }
            }
        return true;
    };
    QString fault;
    pollUntil([&] { return marginsHold(s->servers.screenshot(s->window), &fault); });
    QVERIFY2(marginsHold(s->servers.screenshot(s->window), &fault), qPrintable(fault));
}

void tst_WindowManagers::closingFromTheFrameEndsTheProgram_data()
{
    QTest::addColumn<QString>("manager");
    QTest::addColumn<bool>("closeButton");
    QTest::newRow("openbox, close button") << QStringLiteral("openbox") << true;
    QTest::newRow("openbox, Alt+F4") << QStringLiteral("openbox") << false;
    QTest::newRow("metacity, close button") << QStringLiteral("metacity") << true;
    QTest::newRow("metacity, Alt+F4") << QStringLiteral("metacity") << false;
}

void tst_WindowManagers::closingFromTheFrameEndsTheProgram()
{
    QFETCH(QString, manager);
    QFETCH(bool, closeButton);
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        QFAIL("xdotool is not installed: run scripts/install-deps");
    const std::unique_ptr<Session> s = startSession(manager, 176);
    QVERIFY2(s->error.isEmpty(), qPrintable(s->error));
    s->servers.run("xdotool", { "windowactivate", "--sync", s->window });
    if (closeButton) {
        // Both managers put the close button last in the caption bar, a square as high as
        // the bar; its middle is half the bar's height in from the frame's right edge.
        const QRect client = s->servers.clientGeometry(s->window);
        const QMargins frame = s->servers.frameExtents(s->window);
        const QPoint button(client.right() + frame.right() - frame.top() / 2,
            client.top() - frame.top() + frame.top() / 2);
        s->servers.run("xdotool",
            { "mousemove", "--sync", QString::number(button.x()), QString::number(button.y()),
                "click", "1" });
    } else {
        s->servers.run("xdotool", { "key", "--clearmodifiers", "alt+F4" });
    }
    QVERIFY2(s->program.waitForFinished(kPatienceMs), "the program is still running");
    QCOMPARE(s->program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(s->program.exitCode(), 0);
    // In a session with its runtime folder, the program has nothing to say.
    QCOMPARE(QString::fromLocal8Bit(s->program.readAllStandardError()), QString());
}

void tst_WindowManagers::placedWithItsFrameWhenTheManagerIsLateToAnswer_data()
{
    QTest::addColumn<int>("drops");
    QTest::newRow("first request dropped") << 1;
    QTest::newRow("two requests dropped") << 2;
}

// A manager that has only just started may drop a request for a window's frame, as
// openbox does before it has loaded its settings; the program asks again, and the window
// still appears centred with its frame. Here the frame is 10, 10, 30, 10, so the outer
// 232 x 215 is centred at 524, 404 on the 1280 x 1024 screen and the client area lands at
// 534, 434; placed without its frame it would land at 534, 424.
void tst_WindowManagers::placedWithItsFrameWhenTheManagerIsLateToAnswer()
{
    QFETCH(int, drops);
    const std::unique_ptr<Session> s = startSession(QStringLiteral("slow %1").arg(drops), 179);
    QVERIFY2(s->error.isEmpty(), qPrintable(s->error));
    QCOMPARE(s->servers.clientGeometry(s->window), QRect(QPoint(534, 434), kClient));
    s->program.stop();
}

QTEST_MAIN(tst_WindowManagers)
#include "tst_windowmanagers.moc"
