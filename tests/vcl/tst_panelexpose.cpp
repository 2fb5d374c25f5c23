// SPDX-License-Identifier: MIT
// A panel paints itself anew when its window is exposed, as it does after a resize: one
// paint for the exposes of one turn of the event loop, none while the window is off
// screen, and none besides the first show's own at the first show.

#include "vcl/TCustomPanel.h"

#include <QExposeEvent>
#include <QTest>
#include <QWindow>

namespace {

class CountingPanel : public TCustomPanel
{
public:
    using TCustomPanel::TCustomPanel;
    int paints = 0;

protected:
    void Paint() override
    {
        ++paints;
        TCustomPanel::Paint();
    }
};

} // namespace

class tst_PanelExpose : public QObject
{
    Q_OBJECT

private slots:
    void eachExposePaintsOnce();
};

void tst_PanelExpose::eachExposePaintsOnce()
{
    QWidget form;
    form.resize(212, 175);
    CountingPanel panel(nullptr);
    panel.SetParent(&form);
    panel.SetLeft(5);
    panel.SetTop(5);
    panel.SetWidth(202);
    panel.SetHeight(165);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_COMPARE(panel.paints, 1);
    QCoreApplication::processEvents();
    QCOMPARE(panel.paints, 1); // the first show paints once

    // The window system exposes the window again (mapped after being unmapped, restored,
    // uncovered): the backing store still holds the old picture, the panel paints anew.
    QWindow* window = form.windowHandle();
    QExposeEvent uncovered(QRegion(0, 0, 212, 175));
    QCoreApplication::sendEvent(window, &uncovered);
    QTRY_COMPARE(panel.paints, 2);
    QCoreApplication::processEvents();
    QCOMPARE(panel.paints, 2);
    QExposeEvent partly(QRegion(100, 100, 20, 20));
    QCoreApplication::sendEvent(window, &partly);
    QTRY_COMPARE(panel.paints, 3);
    QCoreApplication::processEvents();
    QCOMPARE(panel.paints, 3);
    // A mapping comes as two exposes in one turn (Qt's at the map, then the X server's):
    // one paint.
    QExposeEvent mapped(QRegion(0, 0, 212, 175));
    QCoreApplication::sendEvent(window, &mapped);
    QExposeEvent drawn(QRegion(0, 0, 212, 175));
    QCoreApplication::sendEvent(window, &drawn);
    QTRY_COMPARE(panel.paints, 4);
    QCoreApplication::processEvents();
    QCOMPARE(panel.paints, 4);

    // Hidden, the window is not exposed: an expose then (as the unmapping sends) paints
    // nothing, and showing it again paints once.
    form.hide();
    QTRY_VERIFY(!window->isExposed());
    QExposeEvent gone { QRegion() };
    QCoreApplication::sendEvent(window, &gone);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(panel.paints, 4);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_COMPARE(panel.paints, 5);
    QCoreApplication::processEvents();
    QCOMPARE(panel.paints, 5);
}

QTEST_MAIN(tst_PanelExpose)
#include "tst_panelexpose.moc"
