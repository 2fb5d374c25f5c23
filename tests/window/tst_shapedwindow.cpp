// SPDX-License-Identifier: MIT
// The silhouette as the window (--shaped), on an Xvfb of the test's own, bare or under a
// window manager, read back from outside: its bounding and input shapes through the X
// Shape extension against the reference scan of its bitmap at every screen scale, clicks
// beside the shape landing on the window below, the shape following its bitmap, and the
// keys, the menu and the drag that a user takes it with. On weston, the picture showing only
// on the shape, and a click beside the shape reaching a Wayland client below.

#include "ReferenceScan.h"
#include "TestSupport.h"
#include "WindowServers.h"

#include <QBuffer>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTest>

#include <cmath>

namespace {

constexpr QSize kScreen(1024, 768);
constexpr QSize kUnshaped(202, 165);
// Odd on both sides, so that at 1.5 half of the bitmap's edges fall on half device pixels.
constexpr QSize kBitmap(41, 31);

// The shape the bitmap's silhouette must give the window at `scale`, one "x,y WxH" per
// rectangle as the X server reports a region: the reference scan's runs, rows with the
// same runs merged into one band, each edge at the nearest device pixel edge, halves up.
QStringList expectedShape(const QImage& bitmap, double scale)
{
    const QImage pixels = bitmap.convertToFormat(QImage::Format_ARGB32);
    std::vector<std::vector<std::pair<int, int>>> rows(size_t(pixels.height()));
    forEachReferenceRun(pixels.constBits(), int(pixels.bytesPerLine()), pixels.width(),
        pixels.height(), pixels.pixel(0, 0),
        [&](int x, int y, int width) { rows[size_t(y)].emplace_back(x, x + width); });
    auto edge = [scale](int v) { return int(std::floor(v * scale + 0.5)); };
    QStringList shape;
    for (int y = 0; y < int(rows.size());) {
        int end = y + 1;
        while (end < int(rows.size()) && rows[size_t(end)] == rows[size_t(y)])
            ++end;
        for (const auto& [x1, x2] : rows[size_t(y)])
            shape << QStringLiteral("%1,%2 %3x%4")
                         .arg(edge(x1))
                         .arg(edge(y))
                         .arg(edge(x2) - edge(x1))
                         .arg(edge(end) - edge(y));
        y = end;
    }
    return shape;
}

// A point of the window's own pixels inside the shape's first rectangle, and one outside
// the shape (the key-coloured top-left corner, which patternArt keeps background).
QPoint insideShape(const QStringList& shape)
{
    const QStringList parts = shape.value(0).split(QRegularExpression("[, x]"));
    return QPoint(parts.value(0).toInt() + parts.value(2).toInt() / 2,
        parts.value(1).toInt() + parts.value(3).toInt() / 2);
}

// The program shaped on its own servers, with its folder.
struct ShapedSession
{
    WindowServers servers;
    ProgramRun program;
    QString window;

    // Xvfb, then `manager` unless it is empty, with QT_SCALE_FACTOR `scale` unless empty.
    QString start(const QString& manager, const QString& scale = {})
    {
        QString error = servers.startX(kScreen, 300);
        if (error.isEmpty() && !manager.isEmpty())
            error = servers.startWindowManager(manager);
        if (!scale.isEmpty())
            servers.environment().insert("QT_SCALE_FACTOR", scale);
        return error;
    }
    QString bitmapPath() const { return servers.folder() + "/503.bmp"; }
    // The program started shaped; empty when its window shows.
    QString launch()
    {
        if (!program.launch(servers.environment(), servers.folder(), { "--shaped" }))
            return QStringLiteral("the program does not start");
        window = servers.waitForWindow(program.processId());
        return window.isEmpty() ? QStringLiteral("the program showed no window") : QString();
    }
    // The pattern bitmap of kBitmap's size in the folder: all a test that needs some shape
    // shows.
    bool savePattern() const { return imageFromArt(patternArt(kBitmap)).save(bitmapPath(), "BMP"); }
    QStringList shape(const char* kind) const
    {
        return servers.run(XPROBE, { "shape", window, kind }).split('\n', Qt::SkipEmptyParts);
    }
    // The bounding shape once the window has taken one of more than a rectangle; empty if
    // it never does.
    QStringList waitForBounding() const
    {
        QStringList bounding;
        return pollUntil([&] { return (bounding = shape("bounding")).size() > 1; }) ? bounding
                                                                                    : QStringList();
    }
    // Waits until both shapes are `expected` and the client area is `size`; the fault if not.
    QString waitForShape(const QStringList& expected, QSize size) const
    {
        QString fault;
        pollUntil([&] {
            const QStringList bounding = shape("bounding");
            const QStringList input = shape("input");
            const QSize client = servers.clientGeometry(window).size();
            fault.clear();
            if (client != size)
                fault = QStringLiteral("client area %1x%2, not %3x%4")
                            .arg(client.width())
                            .arg(client.height())
                            .arg(size.width())
                            .arg(size.height());
            else if (bounding != expected)
                fault = "bounding shape:\n  " + bounding.join("\n  ");
            else if (input != expected)
                fault = "input shape:\n  " + input.join("\n  ");
            return fault.isEmpty();
        });
        return fault.isEmpty() ? QString() : fault + "\nexpected:\n  " + expected.join("\n  ");
    }
    // Ends with exit code 0 within the patience; the fault if not.
    QString waitForCleanExit()
    {
        if (!program.waitForFinished(kPatienceMs))
            return QStringLiteral("the program is still running");
        if (program.exitStatus() != QProcess::NormalExit || program.exitCode() != 0)
            return QStringLiteral("the program ended with code %1").arg(program.exitCode());
        return {};
    }
};

// Replaces the file at `path` in one step, as an editor's save does.
bool save(const QString& path, const QByteArray& bytes)
{
    QSaveFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
}

QByteArray bmpBytes(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

// The window below the program's, printing each press that reaches it.
class ClickRecorder : public ProgramRun
{
public:
    bool show(const WindowServers& servers, const QRect& area)
    {
        if (!launch(servers.environment(), servers.folder(),
                { "click-recorder", QString::number(area.x()), QString::number(area.y()),
                    QString::number(area.width()), QString::number(area.height()) },
                XPROBE))
            return false;
        return nextLine().startsWith("ready ");
    }
    // The same on Wayland (waylandclicks): a window of `size` wherever the compositor puts
    // it, each pixel naming its place (recorderPlace), printing "press BUTTON X Y" in its
    // own pixels.
    bool showOnWayland(const QProcessEnvironment& environment, const QString& folder, QSize size)
    {
        if (!launch(environment, folder,
                { QString::number(size.width()), QString::number(size.height()) }, WAYLANDCLICKS))
            return false;
        return nextLine() == QLatin1String("shown");
    }
    // The next line it prints, waiting at most `timeoutMs` for it; empty if none comes.
    QString nextLine(int timeoutMs = kPatienceMs)
    {
        while (!canReadLine())
            if (!waitForReadyRead(timeoutMs))
                return {};
        return QString::fromUtf8(readLine()).trimmed();
    }
};

QString xdotool(const WindowServers& servers, const QStringList& arguments)
{
    return servers.run("xdotool", arguments);
}

// The place in waylandclicks' window that its pixel `rgb` names (see waylandclicks.cpp),
// or (-1, -1) for a colour it does not paint.
QPoint recorderPlace(QRgb rgb)
{
    if ((qBlue(rgb) & 0xE4) != 0x80)
        return { -1, -1 };
    return { (qBlue(rgb) >> 3 & 3) << 8 | qRed(rgb), (qBlue(rgb) & 3) << 8 | qGreen(rgb) };
}

// How many pixels of `a` and `b` differ, from row `top` down.
int pixelsDiffering(const QImage& a, const QImage& b, int top)
{
    if (a.size() != b.size())
        return a.width() * a.height();
    int count = 0;
    for (int y = top; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            count += (a.pixel(x, y) | 0xFF000000) != (b.pixel(x, y) | 0xFF000000);
    return count;
}

// Brings the pointer onto weston's output at `at` (X screen pixels) and waits until weston
// draws its own pointer there, which it does once it has taken the move and given the
// pointer to the surface below: a click sent before that is lost or goes where the pointer
// was. Weston on X takes a move reliably only where the pointer comes into its window, so
// it starts outside, at the screen's far corner. False if weston's pointer does not come.
} // namespace

class tst_ShapedWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void shapes_data();
    void shapes();
    void clicksPassBeside_data();
    void clicksPassBeside();
    void followsTheBitmap();
    void noSilhouette_data();
    void noSilhouette();
    void closes_data();
    void closes();
    void dragMoves_data();
    void dragMoves();
    void transparentOnWayland();
    void clicksPassBesideOnWayland();
};

void tst_ShapedWindow::initTestCase()
{
    if (QStandardPaths::findExecutable("xdotool").isEmpty())
        QFAIL("xdotool is not installed: run scripts/install-deps");
}

void tst_ShapedWindow::shapes_data()
{
    QTest::addColumn<QString>("manager"); // empty for a bare X server
    QTest::addColumn<QString>("scale"); // QT_SCALE_FACTOR
    QTest::addColumn<double>("factor");
    for (const QString& manager :
        { QString(), QStringLiteral("openbox"), QStringLiteral("metacity") })
        for (const auto& [scale, factor] :
            { std::pair { "1", 1.0 }, std::pair { "1.5", 1.5 }, std::pair { "2", 2.0 } })
            QTest::addRow(
                "%s, scale %s", manager.isEmpty() ? "bare Xvfb" : qPrintable(manager), scale)
                << manager << QString::fromLatin1(scale) << factor;
}

// Both shapes are the silhouette's banded rectangles, each edge rounded as the fill rounds
// it, and the client area is the bitmap's size at the scale.
void tst_ShapedWindow::shapes()
{
    QFETCH(QString, manager);
    QFETCH(QString, scale);
    QFETCH(double, factor);
    ShapedSession s;
    const QString error = s.start(manager, scale);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QImage bitmap = imageFromArt(patternArt(kBitmap));
    QVERIFY(bitmap.save(s.bitmapPath(), "BMP"));
    const QString launched = s.launch();
    QVERIFY2(launched.isEmpty(), qPrintable(launched));
    const QSize device(int(std::floor(kBitmap.width() * factor + 0.5)),
        int(std::floor(kBitmap.height() * factor + 0.5)));
    const QString fault = s.waitForShape(expectedShape(bitmap, factor), device);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void tst_ShapedWindow::clicksPassBeside_data()
{
    QTest::addColumn<QString>("manager");
    QTest::addColumn<QString>("scale");
    QTest::newRow("bare Xvfb") << QString() << QStringLiteral("1");
    QTest::newRow("bare Xvfb, scale 1.5") << QString() << QStringLiteral("1.5");
    QTest::newRow("openbox") << QStringLiteral("openbox") << QStringLiteral("1");
    QTest::newRow("metacity") << QStringLiteral("metacity") << QStringLiteral("1");
}

// A click inside the window's box but beside the shape lands on the window below; one on
// the shape does not. The click on the shape comes first, so when the recorder reports
// its first press, that press shows whether the shape's click went through.
void tst_ShapedWindow::clicksPassBeside()
{
    QFETCH(QString, manager);
    QFETCH(QString, scale);
    ShapedSession s;
    const QString error = s.start(manager, scale);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(s.savePattern());
    ClickRecorder below;
    QVERIFY2(below.show(s.servers, QRect(QPoint(0, 0), kScreen)), "no window below");
    const QString launched = s.launch();
    QVERIFY2(launched.isEmpty(), qPrintable(launched));
    const QStringList bounding = s.waitForBounding();
    QVERIFY(!bounding.isEmpty());
    const QPoint corner = s.servers.clientGeometry(s.window).topLeft();

    const QPoint onShape = corner + insideShape(bounding);
    const QPoint beside = corner; // the key-coloured top-left pixel
    for (const QPoint& at : { onShape, beside })
        xdotool(s.servers,
            { "mousemove", "--sync", QString::number(at.x()), QString::number(at.y()), "click",
                "1" });
    QCOMPARE(below.nextLine(), QStringLiteral("press 1 %1 %2").arg(beside.x()).arg(beside.y()));
}

// Saving another bitmap reshapes the window at once, size and shape; a broken one leaves it
// unshaped at the panel's size; a good one again shapes it again.
void tst_ShapedWindow::followsTheBitmap()
{
    ShapedSession s;
    const QString error = s.start(QString());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QImage first = imageFromArt(patternArt(kBitmap));
    QVERIFY(first.save(s.bitmapPath(), "BMP"));
    const QString launched = s.launch();
    QVERIFY2(launched.isEmpty(), qPrintable(launched));
    QString fault = s.waitForShape(expectedShape(first, 1), kBitmap);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    const QImage second = imageFromArt({ "......", ".##...", ".##.#.", "....#.", "......" });
    QVERIFY(save(s.bitmapPath(), bmpBytes(second)));
    fault = s.waitForShape(expectedShape(second, 1), second.size());
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    QVERIFY(save(s.bitmapPath(), QByteArray("BM not a bitmap")));
    fault = s.waitForShape({ QStringLiteral("0,0 202x165") }, kUnshaped);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));

    QVERIFY(save(s.bitmapPath(), bmpBytes(first)));
    fault = s.waitForShape(expectedShape(first, 1), kBitmap);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void tst_ShapedWindow::noSilhouette_data()
{
    QTest::addColumn<QByteArray>("bitmap"); // the file's bytes; null for no file
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("broken") << QByteArray("BM\x10\x00 broken");
    QTest::newRow("all key") << bmpBytes(imageFromArt({ "...", "...", "..." }));
}

// With no silhouette the window does not vanish: it shows unshaped at 202 x 165, the
// picture (here a missing one, so white) over all of it.
void tst_ShapedWindow::noSilhouette()
{
    QFETCH(QByteArray, bitmap);
    ShapedSession s;
    const QString error = s.start(QString());
    QVERIFY2(error.isEmpty(), qPrintable(error));
    if (!bitmap.isNull())
        QVERIFY(save(s.bitmapPath(), bitmap));
    const QString launched = s.launch();
    QVERIFY2(launched.isEmpty(), qPrintable(launched));
    const QString fault = s.waitForShape({ QStringLiteral("0,0 202x165") }, kUnshaped);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QVERIFY(pollUntil([&] {
        const QImage shot = s.servers.screenshot(s.window);
        if (shot.size() != kUnshaped)
            return false;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x)
                if (shot.pixel(x, y) != 0xFFFFFFFF)
                    return false;
        return true;
    }));
}

void tst_ShapedWindow::closes_data()
{
    QTest::addColumn<QString>("manager");
    QTest::addColumn<QString>("keys"); // for xdotool key; empty for the menu's Close
    QTest::newRow("Ctrl+Q") << QString() << QStringLiteral("ctrl+q");
    QTest::newRow("Ctrl+W") << QString() << QStringLiteral("ctrl+w");
    QTest::newRow("Escape") << QString() << QStringLiteral("Escape");
    QTest::newRow("Escape under openbox") << QStringLiteral("openbox") << QStringLiteral("Escape");
    QTest::newRow("the menu's Close") << QString() << QString();
    QTest::newRow("the menu's Close under metacity") << QStringLiteral("metacity") << QString();
}

// Each of the keys, and the right-click menu's one item, ends the program with code 0.
void tst_ShapedWindow::closes()
{
    QFETCH(QString, manager);
    QFETCH(QString, keys);
    ShapedSession s;
    const QString error = s.start(manager);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(s.savePattern());
    const QString launched = s.launch();
    QVERIFY2(launched.isEmpty(), qPrintable(launched));
    const QStringList bounding = s.waitForBounding();
    QVERIFY(!bounding.isEmpty());
    const QPoint onShape = s.servers.clientGeometry(s.window).topLeft() + insideShape(bounding);
    xdotool(s.servers,
        { "mousemove", "--sync", QString::number(onShape.x()), QString::number(onShape.y()) });

    if (!keys.isEmpty()) {
        xdotool(s.servers, { "windowfocus", "--sync", s.window });
        xdotool(s.servers, { "key", keys });
    } else {
        xdotool(s.servers, { "click", "3" });
        // The menu is a second window of the program's; its one item fills it.
        QString menu;
        QVERIFY(pollUntil([&] {
            const QStringList windows = xdotool(s.servers,
                { "search", "--onlyvisible", "--pid", QString::number(s.program.processId()) })
                                            .split('\n', Qt::SkipEmptyParts);
            for (const QString& id : windows)
                if (id.toULongLong() != s.window.toULongLong(nullptr, 16))
                    menu = QStringLiteral("0x%1").arg(id.toULongLong(), 0, 16);
            return !menu.isEmpty();
        }));
        const QRect item = s.servers.clientGeometry(menu);
        xdotool(s.servers,
            { "mousemove", "--sync", QString::number(item.center().x()),
                QString::number(item.center().y()), "click", "1" });
    }
    const QString fault = s.waitForCleanExit();
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
}

void tst_ShapedWindow::dragMoves_data()
{
    QTest::addColumn<QString>("manager");
    QTest::newRow("bare Xvfb, the window moves itself") << QString();
    QTest::newRow("openbox moves it") << QStringLiteral("openbox");
    QTest::newRow("metacity moves it") << QStringLiteral("metacity");
}

// A left-button drag on the shape moves the window with the pointer. The drag starts once
// the pointer moves with the button held, and a window manager takes it over some steps
// later, so the pointer is moved on a step at a time until the window follows, then to its
// end.
void tst_ShapedWindow::dragMoves()
{
    QFETCH(QString, manager);
    ShapedSession s;
    const QString error = s.start(manager);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(s.savePattern());
    const QString launched = s.launch();
    QVERIFY2(launched.isEmpty(), qPrintable(launched));
    const QStringList bounding = s.waitForBounding();
    QVERIFY(!bounding.isEmpty());
    const QPoint start = s.servers.clientGeometry(s.window).topLeft();
    const QPoint grip = start + insideShape(bounding);
    auto moveTo = [&](const QPoint& at) {
        xdotool(
            s.servers, { "mousemove", "--sync", QString::number(at.x()), QString::number(at.y()) });
    };
    moveTo(grip);
    xdotool(s.servers, { "mousedown", "1" });
    int step = 0;
    QVERIFY2(pollUntil([&] {
        ++step;
        moveTo(grip + QPoint(step, step));
        return s.servers.clientGeometry(s.window).topLeft() != start;
    }),
        "the window did not follow the pointer");
    const int followedAt = step;
    const QPoint by(120, 80);
    moveTo(grip + by);
    xdotool(s.servers, { "mouseup", "1" });
    // Moving itself, the window keeps the point taken under the pointer. A manager moves it
    // by as much as the pointer moved after it took the drag over, which is after the
    // first step and at the latest when the window first followed.
    auto lag = [&] { return start + by - s.servers.clientGeometry(s.window).topLeft(); };
    QVERIFY(pollUntil([&] {
        const QPoint behind = lag();
        return behind.x() == behind.y() && behind.x() >= 0 && behind.x() <= followedAt;
    }));
    if (manager.isEmpty())
        QCOMPARE(lag(), QPoint(0, 0));
}

// On Wayland the surface is transparent outside the shape: on weston's output, inside the
// bitmap's box, the picture (plain red) shows exactly where the bitmap has its shape, and
// weston's own background everywhere else (not the window's white, nor black).
void tst_ShapedWindow::transparentOnWayland()
{
    constexpr QRgb kRed = 0xFFFF0000;
    WindowServers servers;
    const QString error = servers.startWeston(QSize(640, 480), false);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QStringList art = patternArt(kBitmap);
    QVERIFY(imageFromArt(art).save(servers.folder() + "/503.bmp", "BMP"));
    QImage picture(kBitmap, QImage::Format_RGB32);
    picture.fill(kRed);
    QVERIFY(picture.save(servers.folder() + "/051946.jpg", "PNG"));
    QProcessEnvironment environment = servers.environment();
    environment.insert("QT_QPA_PLATFORM", "wayland");
    ProgramRun program;
    QVERIFY(program.launch(environment, servers.folder(), { "--shaped" }));

    // The art's first shape pixel in reading order is the output's first red one.
    QPoint firstShape(-1, -1);
    for (int y = 0; y < art.size() && firstShape.x() < 0; ++y)
        if (const int x = int(art[y].indexOf(QRegularExpression("[^.]"))); x >= 0)
            firstShape = QPoint(x, y);
    QString fault;
    const bool shown = pollUntil([&] {
        const QImage shot = servers.screenshotOfWeston();
        QPoint origin(-1, -1);
        for (int y = 0; y < shot.height() && origin.x() < 0; ++y)
            for (int x = 0; x < shot.width() && origin.x() < 0; ++x)
                if ((shot.pixel(x, y) | 0xFF000000) == kRed)
                    origin = QPoint(x, y) - firstShape;
        fault = QStringLiteral("no red on weston's output");
        if (origin.x() < 0)
            return false;
        fault.clear();
        for (int y = 0; y < kBitmap.height() && fault.isEmpty(); ++y)
            for (int x = 0; x < kBitmap.width() && fault.isEmpty(); ++x) {
                const QRgb seen = shot.pixel(origin + QPoint(x, y)) | 0xFF000000;
                const bool shape = art[y][x] != '.';
                // Outside, neither the picture nor anything the window could paint there
                // (its white, or black for a surface that is not transparent).
                const bool right = shape ? seen == kRed
                                         : seen != kRed && seen != 0xFFFFFFFF && seen != 0xFF000000;
                if (!right)
                    fault = QStringLiteral("bitmap pixel %1,%2 is #%3 on the output")
                                .arg(x)
                                .arg(y)
                                .arg(seen, 8, 16);
            }
        return fault.isEmpty();
    });
    QVERIFY2(shown, qPrintable(fault));
}

// On Wayland a click inside the bitmap's box but beside the shape reaches the client below,
// and one on the shape does not. Weston, drawn on an Xvfb, places the recorder (as big as
// its output) over its whole work area and the program's window somewhere inside it, on
// top. The window is found on the output by the picture (plain red) on its shape, with
// the recorder showing through everywhere else in the box, its pixels there naming the
// places of its own under them. A right click on the shape opens the program's menu, which shows
// that the program had it; Escape closes the menu. Then a click beside the shape must be the
// recorder's first press, at that place of its own. (Weston raises a window that is clicked, so the
// click beside comes last.)
void tst_ShapedWindow::clicksPassBesideOnWayland()
{
    constexpr QRgb kRed = 0xFFFF0000;
    constexpr QSize kOutput(800, 600);
    WindowServers servers;
    QString error = servers.startX(kScreen, 300);
    if (error.isEmpty())
        error = servers.startWeston(kOutput, true);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QStringList art = patternArt(kBitmap);
    const QImage bitmap = imageFromArt(art);
    QVERIFY(bitmap.save(servers.folder() + "/503.bmp", "BMP"));
    QImage picture(kBitmap, QImage::Format_RGB32);
    picture.fill(kRed);
    QVERIFY(picture.save(servers.folder() + "/051946.jpg", "PNG"));
    QProcessEnvironment environment = servers.environment();
    environment.insert("QT_QPA_PLATFORM", "wayland");
    environment.remove("DISPLAY");
    ClickRecorder below;
    QVERIFY2(below.showOnWayland(environment, servers.folder(), kOutput), "no window below");
    ProgramRun program;
    QVERIFY(program.launch(environment, servers.folder(), { "--shaped" }));

    QPoint firstShape(-1, -1);
    for (int y = 0; y < art.size() && firstShape.x() < 0; ++y)
        if (const int x = int(art[y].indexOf(QRegularExpression("[^.]"))); x >= 0)
            firstShape = QPoint(x, y);
    // The recorder's place under the box's corner.
    QPoint recorder(-1, -1);
    QPoint box(-1, -1);
    QString fault;
    const bool found = pollUntil([&] {
        const QImage shot = servers.screenshotOfWeston();
        box = QPoint(-1, -1);
        for (int y = 0; y < shot.height() && box.x() < 0; ++y)
            for (int x = 0; x < shot.width() && box.x() < 0; ++x)
                if ((shot.pixel(x, y) | 0xFF000000) == kRed)
                    box = QPoint(x, y) - firstShape;
        fault = QStringLiteral("the picture is not on weston's output");
        if (box.x() < 0 || !shot.rect().contains(QRect(box, kBitmap)))
            return false;
        recorder = recorderPlace(shot.pixel(box));
        fault.clear();
        for (int y = 0; y < kBitmap.height() && fault.isEmpty(); ++y)
            for (int x = 0; x < kBitmap.width() && fault.isEmpty(); ++x) {
                const QRgb seen = shot.pixel(box + QPoint(x, y));
                const bool right = art[y][x] != '.'
                    ? (seen | 0xFF000000) == kRed
                    : recorder.x() >= 0 && recorderPlace(seen) == recorder + QPoint(x, y);
                if (!right)
                    fault = QStringLiteral("bitmap pixel %1,%2 is #%3 on the output")
                                .arg(x)
                                .arg(y)
                                .arg(seen, 8, 16);
            }
        return fault.isEmpty();
    });
    QVERIFY2(found, qPrintable(fault));

    const QPoint onShape = box + insideShape(expectedShape(bitmap, 1));
    QVERIFY2(servers.pointOnWeston(onShape), "weston's pointer did not come onto the shape");
    const QImage pointed = servers.screenshotOfWeston();
    servers.run("xdotool", { "click", "3" });
    // The menu covers far more than the pointer does; the clock on weston's panel above
    // the work area may change meanwhile, so only the rows from the box down are compared.
    QVERIFY2(pollUntil([&] {
        return below.canReadLine()
            || pixelsDiffering(servers.screenshotOfWeston(), pointed, box.y()) > 200;
    }),
        "the program's menu did not open");
    if (below.canReadLine())
        QFAIL(qPrintable("the recorder had the click on the shape: " + below.nextLine()));
    servers.run("xdotool", { "key", "Escape" });
    QVERIFY2(pollUntil([&] {
        return pixelsDiffering(servers.screenshotOfWeston(), pointed, box.y()) == 0;
    }),
        "the program's menu did not close");

    const QPoint beside = box; // the key-coloured top-left pixel
    QVERIFY2(servers.pointOnWeston(beside), "weston's pointer did not come beside the shape");
    servers.run("xdotool", { "click", "1" });
    QCOMPARE(below.nextLine(), QStringLiteral("press 1 %1 %2").arg(recorder.x()).arg(recorder.y()));
    QCOMPARE(program.state(), QProcess::Running);
}

QTEST_MAIN(tst_ShapedWindow)
#include "tst_shapedwindow.moc"
