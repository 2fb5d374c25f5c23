// SPDX-License-Identifier: MIT
// A panel paints itself anew when its window is uncovered, as it does after a resize: one
// paint an uncovering, none while the window is off screen, and none besides its own at
// the first show.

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

// X reports each mapping twice, Qt's expose at the map and then the server's; the
// offscreen platform sends only the first, so the test sends the server's itself.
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
    QWindow* window = form.windowHandle();
    auto expose = [window](QRect area) {
        QExposeEvent event { QRegion(area) };
        QCoreApplication::sendEvent(window, &event);
        QCoreApplication::processEvents();
    };
    const QRect whole(0, 0, 212, 175);
    QTRY_COMPARE(panel.paints, 1);
    expose(whole); // the server's expose of the first mapping
    QCOMPARE(panel.paints, 1); // the first show paints once

    // Uncovered, wholly or in part: the backing store still holds the old picture, the
    // panel paints anew, once.
    expose(whole);
    QCOMPARE(panel.paints, 2);
    expose(QRect(100, 100, 20, 20));
    QCOMPARE(panel.paints, 3);

    // Unmapped, the window is not exposed: an expose then paints nothing. Mapped again,
    // it paints once.
    form.hide();
    QTRY_VERIFY(!window->isExposed());
    QExposeEvent gone { QRegion() };
    QCoreApplication::sendEvent(window, &gone);
    QCoreApplication::processEvents();
    QCOMPARE(panel.paints, 3);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QCoreApplication::processEvents();
    expose(whole);
    QCOMPARE(panel.paints, 4); // once for the mapping, whichever expose it was at
    QCoreApplication::processEvents();
    QCOMPARE(panel.paints, 4);
}

QTEST_MAIN(tst_PanelExpose)
#include "tst_panelexpose.moc"
