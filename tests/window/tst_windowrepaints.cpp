// SPDX-License-Identifier: MIT
// How many times the real program repaints for one resize and for one uncovering: once
// each, without a window manager, under openbox and metacity, on a screen at scale 1 and
// 2, and on Wayland (weston). Counted from outside, in the lines --verbose prints at
// every repaint, one for each file. That no second repaint follows is shown by a later
// repaint of the test's own: the bitmap replaced by one of another size, which the
// program's file watch repaints; its line must be the very next one.

#include "TestSupport.h"
#include "WindowServers.h"

#include <QDir>
#include <QSaveFile>
#include <QTest>
#include <functional>
#include <map>
#include <memory>

namespace {

constexpr QSize kScreen(1280, 1024);
constexpr QSize kClient(212, 175);

// Bitmap number n, of a size of its own, so that its repaint's line says which it is.
QSize bitmapSize(int n)
{
    return QSize(20 + 2 * n, 16 + n);
}

// The program started with --verbose, on servers of its own.
struct Session
{
    // Empty on success, else why it failed.
    QString start(const QString& server, int scale);
    // Replaces the bitmap by number n in one rename, which the watch repaints once.
    bool writeBitmap(int n);
    // The sizes of the bitmap, in the order the program's repaints have read it; waits
    // until there are at least `atLeast`, for up to kPatienceMs.
    QStringList repaints(int atLeast);
    // The client area's size, read again until it differs from `before`.
    QSize sizeOtherThan(QSize before) const;

    bool wayland = false;
    WindowServers servers;
    ProgramRun program;
    QString window; // on X
    QPoint client; // on Wayland: where weston shows the client area
    QByteArray output;
    int bitmap = 0;
};

// The client area on weston's output: a rectangle of its size whose edge is the margin's
// colour all round, as nothing else on the output is.
QPoint findClient(const WindowServers& servers)
{
    QPoint at(-1, -1);
    pollUntil([&] {
        const QImage shot = servers.screenshotOfWeston();
        for (int y = 0; y + kClient.height() <= shot.height(); ++y)
            for (int x = 0; x + kClient.width() <= shot.width(); ++x) {
                bool edge = true;
                for (int u = 0; u < kClient.width() && edge; ++u)
                    edge = shot.pixel(x + u, y) == kQtButtonFace
                        && shot.pixel(x + u, y + kClient.height() - 1) == kQtButtonFace;
                for (int v = 0; v < kClient.height() && edge; ++v)
                    edge = shot.pixel(x, y + v) == kQtButtonFace
                        && shot.pixel(x + kClient.width() - 1, y + v) == kQtButtonFace;
                if (edge) {
                    at = QPoint(x, y);
                    return true;
                }
            }
        return false;
    });
    return at;
}

QString Session::start(const QString& server, int scale)
{
    wayland = server == QLatin1String("weston");
    QString error = servers.startX(wayland ? QSize(1024, 768) : kScreen, 240);
    if (error.isEmpty() && wayland)
        error = servers.startWeston(QSize(800, 600), true);
    else if (error.isEmpty() && server != QLatin1String("bare"))
        error = servers.startWindowManager(server);
    if (!error.isEmpty())
        return error;
    if (!writeBitmap(0))
        return QStringLiteral("cannot write the bitmap");
    QProcessEnvironment environment = servers.environment();
    if (scale != 1)
        environment.insert("QT_SCALE_FACTOR", QString::number(scale));
    if (wayland) {
        environment.insert("QT_QPA_PLATFORM", "wayland");
        environment.remove("DISPLAY");
        // Weston draws its pointer into its output: parked on its panel along the top.
        servers.run("xdotool", { "mousemove", "780", "4" });
    }
    if (!program.launch(environment, servers.folder(), { "--verbose" }))
        return QStringLiteral("the program does not start");
    if (wayland)
        client = findClient(servers);
    else
        window = servers.waitForWindow(program.processId());
    if (wayland ? client.x() < 0 : window.isEmpty())
        return QStringLiteral("the program showed no window");
    return {};
}

bool Session::writeBitmap(int n)
{
    bitmap = n;
    QSaveFile file(servers.folder() + "/503.bmp");
    return file.open(QIODevice::WriteOnly)
        && imageFromArt(patternArt(bitmapSize(n))).save(&file, "BMP") && file.commit();
}

QStringList Session::repaints(int atLeast)
{
    QStringList sizes;
    pollUntil([&] {
        program.waitForReadyRead(20);
        output += program.readAllStandardError();
        sizes.clear();
        // One line a file: "image-region: FOLDER/503.bmp: BMP, 20x16, decoded whole".
        for (const QString& line : QString::fromLocal8Bit(output).split('\n'))
            if (line.contains(QLatin1String("/503.bmp: ")))
                sizes << line.section(QLatin1String(", "), 1, 1);
        return sizes.size() >= atLeast;
    });
    return sizes;
}

QSize Session::sizeOtherThan(QSize before) const
{
    QSize size;
    pollUntil([&] { return (size = servers.clientGeometry(window).size()) != before; });
    return size;
}

QString sizeText(QSize size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

} // namespace

class tst_WindowRepaints : public QObject
{
    Q_OBJECT

private slots:
    void resizeRepaintsOnce_data();
    void resizeRepaintsOnce();
    void uncoveringRepaintsOnce_data();
    void uncoveringRepaintsOnce();
    void cleanupTestCase() { m_sessions.clear(); }

private:
    // The running program on the current row's servers, started on first use.
    Session* session();
    // After `act` (a resize or an uncovering): one repaint, with the bitmap as it was,
    // and then the test's own, of a new bitmap, as the very next.
    void expectOneRepaint(Session* s, const std::function<bool()>& act);

    std::map<QString, std::unique_ptr<Session>> m_sessions;
};

namespace {

void servers(bool withWayland)
{
    QTest::addColumn<QString>("server"); // bare, openbox, metacity or weston
    QTest::addColumn<int>("scale"); // QT_SCALE_FACTOR
    QTest::newRow("bare X") << QStringLiteral("bare") << 1;
    QTest::newRow("bare X, scale 2") << QStringLiteral("bare") << 2;
    QTest::newRow("openbox") << QStringLiteral("openbox") << 1;
    QTest::newRow("openbox, scale 2") << QStringLiteral("openbox") << 2;
    QTest::newRow("metacity") << QStringLiteral("metacity") << 1;
    if (withWayland)
        QTest::newRow("weston") << QStringLiteral("weston") << 1;
}

} // namespace

Session* tst_WindowRepaints::session()
{
    QFETCH(QString, server);
    QFETCH(int, scale);
    auto& s = m_sessions[server + QString::number(scale)];
    if (!s) {
        s = std::make_unique<Session>();
        const QString error = s->start(server, scale);
        if (!error.isEmpty()) {
            s.reset();
            qWarning("%s", qPrintable(error));
            return nullptr;
        }
        // The first show paints once.
        if (s->repaints(1) != QStringList { sizeText(bitmapSize(0)) }) {
            qWarning("the first show did not paint once: %s", qPrintable(s->repaints(0).join(' ')));
            s.reset();
        }
    }
    return s.get();
}

void tst_WindowRepaints::expectOneRepaint(Session* s, const std::function<bool()>& act)
{
    const int before = int(s->repaints(0).size());
    const QString shown = sizeText(bitmapSize(s->bitmap));
    QVERIFY(act());
    QCOMPARE(s->repaints(before + 1).mid(before), QStringList { shown });
    // Whatever the window system still had to say of the resize or the uncovering was in
    // the program's hands before that repaint: the next repaint is the test's own.
    QVERIFY(s->writeBitmap(s->bitmap + 1));
    const QString next = sizeText(bitmapSize(s->bitmap));
    QStringList after;
    pollUntil([&] {
        after = s->repaints(0).mid(before);
        return after.contains(next);
    });
    QCOMPARE(after, (QStringList { shown, next }));
}

void tst_WindowRepaints::resizeRepaintsOnce_data()
{
    servers(true);
}

// xdotool resizes in device pixels: grown, shrunk, narrower and taller, wider and
// shorter, and without a window manager by one device pixel, which a scale of 2 rounds.
void tst_WindowRepaints::resizeRepaintsOnce()
{
    Session* s = session();
    QVERIFY(s);
    if (s->wayland) {
        // A Wayland client is resized by the compositor only: maximised from the
        // maximise button of Qt's caption bar, 23 pixels left of its close button
        // (tst_wayland). Weston may not have handed the pointer's arrival to the window
        // yet, and the click is lost: it is clicked again until the repaint comes.
        const QPoint button(s->client.x() + kClient.width() + 3 - 8 - 9 - 23, s->client.y() - 15);
        expectOneRepaint(s, [&] {
            const int before = int(s->repaints(0).size());
            return pollUntil([&] {
                if (!s->servers.pointOnWeston(button))
                    return false;
                s->servers.run("xdotool", { "click", "1" });
                // Only how long to wait before clicking again: the count decides.
                return pollUntil([&] { return s->repaints(0).size() > before; }, 2000);
            });
        });
        return;
    }
    QList<QSize> sizes { { 500, 400 }, { 300, 250 }, { 250, 450 }, { 600, 300 } };
    // A window manager keeps a window at scale 2 to even sizes, in its own whole pixels.
    QFETCH(QString, server);
    if (server == QLatin1String("bare"))
        sizes << QSize(601, 301);
    for (const QSize size : sizes) {
        const QSize before = s->servers.clientGeometry(s->window).size();
        expectOneRepaint(s, [&] {
            s->servers.run("xdotool",
                { "windowsize", s->window, QString::number(size.width()),
                    QString::number(size.height()) });
            return s->sizeOtherThan(before) != before;
        });
        if (QTest::currentTestFailed()) {
            qWarning("at the resize from %s to %s", qPrintable(sizeText(before)),
                qPrintable(sizeText(size)));
            return;
        }
    }
}

void tst_WindowRepaints::uncoveringRepaintsOnce_data()
{
    // A Wayland compositor keeps what a window shows, and tells it nothing of being
    // covered or minimised.
    servers(false);
}

// Unmapped and mapped again, as a window manager minimises and restores a window.
void tst_WindowRepaints::uncoveringRepaintsOnce()
{
    Session* s = session();
    QVERIFY(s);
    expectOneRepaint(s, [&] {
        s->servers.run("xdotool", { "windowunmap", "--sync", s->window });
        s->servers.run("xdotool", { "windowmap", "--sync", s->window });
        return true;
    });
}

QTEST_MAIN(tst_WindowRepaints)
#include "tst_windowrepaints.moc"
