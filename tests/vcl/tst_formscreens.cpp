// SPDX-License-Identifier: MIT
// A form keeps its bound in device pixels when it moves to a screen of another scale:
// the offscreen platform is given two screens side by side, one at scale 1 and one at 2.

#include "vcl/TForm.h"

#include <QApplication>
#include <QScreen>
#include <QTemporaryFile>
#include <QTest>
#include <QWindow>

namespace {

// Two 8000 x 8000 screens, the second to the right of the first and of twice the density.
constexpr char kScreens[] = R"({ "screens": [
    { "name": "single", "x": 0, "y": 0, "width": 8000, "height": 8000, "dpr": 1 },
    { "name": "double", "x": 8000, "y": 0, "width": 8000, "height": 8000, "dpr": 2 } ] })";

QScreen* screenNamed(const QString& name)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

} // namespace

class tst_FormScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void boundFollowsTheScreen_data();
    void boundFollowsTheScreen();
};

void tst_FormScreens::initTestCase()
{
    QVERIFY(screenNamed("single") && screenNamed("double"));
    QCOMPARE(screenNamed("double")->devicePixelRatio(), 2.0);
}

void tst_FormScreens::boundFollowsTheScreen_data()
{
    constexpr int max = TForm::kMaxDeviceSide;
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<QSize>("size"); // the form's own pixels, before the move
    QTest::addColumn<QSize>("expected"); // the same, after it
    QTest::newRow("to a denser screen: shrunk to the bound there")
        << "single"
        << "double" << QSize(5000, 1000) << QSize(max / 2, 1000);
    QTest::newRow("to a denser screen, within the bound there: kept")
        << "single"
        << "double" << QSize(3000, 1000) << QSize(3000, 1000);
    QTest::newRow("to a sparser screen: kept, and may grow")
        << "double"
        << "single" << QSize(3000, 1000) << QSize(3000, 1000);
}

void tst_FormScreens::boundFollowsTheScreen()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(QSize, size);
    QFETCH(QSize, expected);
    TForm form(nullptr);
    form.winId();
    form.windowHandle()->setScreen(screenNamed(from));
    form.resize(size);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCOMPARE(form.size(), size);

    form.windowHandle()->setScreen(screenNamed(to));
    QTRY_COMPARE(form.devicePixelRatioF(), screenNamed(to)->devicePixelRatio());
    QTRY_COMPARE(form.size(), expected);
    const int side = int(TForm::kMaxDeviceSide / screenNamed(to)->devicePixelRatio());
    QCOMPARE(form.maximumSize(), QSize(side, side));
}

int main(int argc, char** argv)
{
    QTemporaryFile screens;
    if (!screens.open() || screens.write(kScreens) < 0 || !screens.flush())
        return 1;
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(screens.fileName()));
    QApplication application(argc, argv);
    tst_FormScreens test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_formscreens.moc"
