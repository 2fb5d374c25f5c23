// SPDX-License-Identifier: MIT
// A panel paints itself anew when its window is uncovered, as it does after a resize: one
// paint an uncovering, none while the window is off screen, and none besides its own at
// the first show; one paint a resize, whatever exposes follow it.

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

// The panel where the main window puts it: 5 pixels inside `form`'s 212 x 175.
void placeInForm(CountingPanel* panel, QWidget* form)
{
    form->resize(212, 175);
    panel->SetParent(form);
    panel->SetLeft(5);
    panel->SetTop(5);
    panel->SetWidth(202);
    panel->SetHeight(165);
}

} // namespace

class tst_PanelExpose : public QObject
{
    Q_OBJECT

private slots:
    void eachExposePaintsOnce();
    void aResizeAndItsExposesPaintOnce_data();
    void aResizeAndItsExposesPaintOnce();
};

// X reports each mapping twice, Qt's expose at the map and then the server's; the
// offscreen platform sends only the first, so the test sends the server's itself.
void tst_PanelExpose::eachExposePaintsOnce()
{
    QWidget form;
    CountingPanel panel(nullptr);
    placeInForm(&panel, &form);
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

void tst_PanelExpose::aResizeAndItsExposesPaintOnce_data()
{
    QTest::addColumn<QList<QSize>>("sizes"); // the form's, in turn, from 212 x 175
    QTest::addColumn<QList<QRect>>("exposes"); // sent by the server afterwards
    QTest::addColumn<int>("paints"); // besides the first show's
    QTest::newRow("grown: the server exposes what it added")
        << QList<QSize> { { 300, 250 } }
        << QList<QRect> { { 212, 0, 88, 175 }, { 0, 175, 300, 75 } } << 1;
    QTest::newRow("shrunk: nothing from the server")
        << QList<QSize> { { 150, 100 } } << QList<QRect> {} << 1;
    QTest::newRow("narrower and taller: the strip below")
        << QList<QSize> { { 150, 250 } } << QList<QRect> { { 0, 175, 150, 75 } } << 1;
    QTest::newRow("grown twice before the server's exposes")
        << QList<QSize> { { 250, 200 }, { 300, 250 } }
        << QList<QRect> { { 212, 0, 38, 175 }, { 0, 175, 250, 25 }, { 250, 0, 50, 200 },
               { 0, 200, 300, 50 } }
        << 2;
    QTest::newRow("shrunk, then grown back: the server exposes what the second added")
        << QList<QSize> { { 150, 100 }, { 212, 175 } }
        << QList<QRect> { { 150, 0, 62, 100 }, { 0, 100, 212, 75 } } << 2;
    // What the window had before the resize, uncovered: a fresh picture, as always.
    QTest::newRow("grown, then uncovered where it was")
        << QList<QSize> { { 300, 250 } }
        << QList<QRect> { { 212, 0, 88, 175 }, { 0, 175, 300, 75 }, { 100, 100, 20, 20 } } << 2;
    QTest::newRow("grown, then uncovered wholly")
        << QList<QSize> { { 300, 250 } }
        << QList<QRect> { { 212, 0, 88, 175 }, { 0, 175, 300, 75 }, { 0, 0, 300, 250 } } << 2;
}

// The offscreen platform sends its own expose of the whole window with each resize, as
// Qt's X11 platform does when the window shrinks; the exposes of what a resize added come
// from an X server, so the test sends them.
void tst_PanelExpose::aResizeAndItsExposesPaintOnce()
{
    QFETCH(QList<QSize>, sizes);
    QFETCH(QList<QRect>, exposes);
    QFETCH(int, paints);
    QWidget form;
    CountingPanel panel(nullptr);
    placeInForm(&panel, &form);
    panel.SetAnchors(TAnchors(akLeft | akTop | akRight | akBottom));
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QWindow* window = form.windowHandle();
    QExposeEvent mapped { QRegion(0, 0, 212, 175) };
    QCoreApplication::sendEvent(window, &mapped); // the server's expose of the mapping
    QCoreApplication::processEvents();
    QTRY_COMPARE(panel.paints, 1);

    for (const QSize size : sizes) {
        form.resize(size);
        QTRY_COMPARE(window->size(), size);
        QCoreApplication::processEvents();
    }
    for (const QRect area : exposes) {
        QExposeEvent event { QRegion(area) };
        QCoreApplication::sendEvent(window, &event);
        QCoreApplication::processEvents();
    }
    QCOMPARE(panel.paints, 1 + paints);
}

QTEST_MAIN(tst_PanelExpose)
#include "tst_panelexpose.moc"
