// SPDX-License-Identifier: MIT
// A panel paints itself anew when its window is exposed, as it does after a resize: one
// paint for each expose, none while the window is off screen, and no paint of its own
// while nothing happens.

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
    QCoreApplication::processEvents();
    QCOMPARE(panel.paints, 2);
    QExposeEvent partly(QRegion(100, 100, 20, 20));
    QCoreApplication::sendEvent(window, &partly);
    QCoreApplication::processEvents();
    QCOMPARE(panel.paints, 3);

    // Hidden, the window is not exposed: an expose then (as the unmapping sends) paints
    // nothing, and showing it again paints once.
    form.hide();
    QTRY_VERIFY(!window->isExposed());
    QExposeEvent gone { QRegion() };
    QCoreApplication::sendEvent(window, &gone);
    QCoreApplication::processEvents();
    QCOMPARE(panel.paints, 3);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTRY_COMPARE(panel.paints, 4);
    QCoreApplication::processEvents();
    QCOMPARE(panel.paints, 4);
}

QTEST_MAIN(tst_PanelExpose)
#include "tst_panelexpose.moc"
