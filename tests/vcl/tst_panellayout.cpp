// SPDX-License-Identifier: MIT
#include "vcl/TComponent.h"
#include "vcl/TCustomPanel.h"
#include "vcl/TForm.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QTest>

// Checks how a panel is placed, owned and painted, and how the system colours follow the
// application's palette. The two _data functions fill tables that QTest feeds row by row to the
// test of the same name, which fetches the columns by name. Each test builds its own widgets, so
// no layout carries over from one row to the next.
Q_DECLARE_METATYPE(TAnchors)

class tst_PanelLayout : public QObject
{
    Q_OBJECT

private slots:
    void anchorsFollowTheParent_data();
    void anchorsFollowTheParent();
    void ownerDestroysThePanel();
    void inheritedPaint_data();
    void inheritedPaint();
    void systemColoursTakeTheirPaletteRoles();
};

void tst_PanelLayout::anchorsFollowTheParent_data()
{
    QTest::addColumn<TAnchors>("anchors");
    QTest::addColumn<QSize>("parentSize");
    QTest::addColumn<QRect>("expected");

    const TAnchors all = akLeft | akTop | akRight | akBottom;
    // In the 212 x 175 parent, a panel at (5, 5) of 202 x 165 leaves 5 pixels on the right and
    // below. Held by all four edges it is the parent less 10 each way: 300 - 10 = 290 and 250 - 10
    // = 240.
    QTest::newRow("all four: grows") << all << QSize(300, 250) << QRect(5, 5, 290, 240);
    QTest::newRow("all four: shrinks") << all << QSize(100, 60) << QRect(5, 5, 90, 50);
    // 6 - 10 would give a width of -4 and 4 - 10 a height of -6; both stop at 0.
    QTest::newRow("all four: below the margins") << all << QSize(6, 4) << QRect(5, 5, 0, 0);
    QTest::newRow("left and top only: stays")
        << (akLeft | akTop) << QSize(300, 250) << QRect(5, 5, 202, 165);
    // The size is kept and the far margins stay 5: left is 300 - 5 - 202 = 93, top is 250 - 5 -
    // 165 = 80.
    QTest::newRow("right and bottom: moves")
        << (akRight | akBottom) << QSize(300, 250) << QRect(93, 80, 202, 165);
}

void tst_PanelLayout::anchorsFollowTheParent()
{
    QFETCH(TAnchors, anchors);
    QFETCH(QSize, parentSize);
    QFETCH(QRect, expected);
    QWidget parent;
    parent.resize(212, 175);
    // Declared after the parent so that it is destroyed first: a parent widget deletes the
    // children it still has, and this one is not on the heap.
    TCustomPanel panel(nullptr);
    panel.SetParent(&parent);
    panel.SetLeft(5);
    panel.SetTop(5);
    panel.SetWidth(202);
    panel.SetHeight(165);
    panel.SetAnchors(anchors);
    // A hidden widget hears of its resizes only when it is shown; a form is on screen.
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));

    parent.resize(parentSize);
    QCOMPARE(panel.geometry(), expected);
    // Back at the first size, the panel is back where it was placed.
    parent.resize(212, 175);
    // After the 6 x 4 row this holds only if the margins come from the first placement and not
    // from the size cut to 0.
    QCOMPARE(panel.geometry(), QRect(5, 5, 202, 165));
}

void tst_PanelLayout::ownerDestroysThePanel()
{
    auto* owner = new TComponent(nullptr);
    QWidget parent;
    QPointer<TCustomPanel> panel = new TCustomPanel(owner);
    panel->SetParent(&parent);
    QCOMPARE(owner->ComponentCount(), 1);
    // The owner frees the panel while its parent widget lives on, so the panel must also leave the
    // parent's list of children.
    delete owner;
    QVERIFY(panel.isNull());
    QVERIFY(parent.children().isEmpty());
}

void tst_PanelLayout::inheritedPaint_data()
{
    QTest::addColumn<int>("bevel");
    QTest::addColumn<bool>("parentBackground");
    QTest::addColumn<QRgb>("corner");
    QTest::addColumn<QRgb>("oppositeCorner");
    QTest::addColumn<QRgb>("centre");

    const QRgb light = ColorToQColor(clBtnHighlight).rgb();
    const QRgb dark = ColorToQColor(clBtnShadow).rgb();
    const QRgb white = 0xFFFFFFFF;
    // Opaque black, the colour the image is filled with before the panel is drawn.
    const QRgb behind = 0xFF000000;
    QTest::newRow("no bevel") << int(bvNone) << false << white << white << white;
    QTest::newRow("raised") << int(bvRaised) << false << light << dark << white;
    QTest::newRow("lowered") << int(bvLowered) << false << dark << light << white;
    QTest::newRow("parent background shows through")
        << int(bvNone) << true << behind << behind << behind;
}

void tst_PanelLayout::inheritedPaint()
{
    QFETCH(int, bevel);
    QFETCH(bool, parentBackground);
    QFETCH(QRgb, corner);
    QFETCH(QRgb, oppositeCorner);
    QFETCH(QRgb, centre);
    QWidget parent;
    TCustomPanel panel(nullptr);
    panel.SetParent(&parent);
    panel.setGeometry(0, 0, 20, 10);
    panel.SetColor(clWhite);
    panel.SetBevelOuter(TBevelCut(bevel));
    panel.SetParentBackground(parentBackground);
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::black);
    // With no flags, render draws neither the window background nor child widgets, so black stays
    // wherever the panel's own painting leaves it.
    panel.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    QCOMPARE(image.pixel(0, 0), corner);
    QCOMPARE(image.pixel(19, 9), oppositeCorner);
    QCOMPARE(image.pixel(10, 5), centre);
}

// Qt's own palette gives the button and the window one colour, so only a palette where
// every role differs shows that each system colour takes its own role.
void tst_PanelLayout::systemColoursTakeTheirPaletteRoles()
{
    const QPalette previous = QGuiApplication::palette();
    QPalette distinct = previous;
    distinct.setColor(QPalette::Button, QColor(0x10, 0x20, 0x30));
    distinct.setColor(QPalette::Window, QColor(0x40, 0x50, 0x60));
    distinct.setColor(QPalette::WindowText, QColor(0x70, 0x80, 0x90));
    distinct.setColor(QPalette::Light, QColor(0xA0, 0xB0, 0xC0));
    distinct.setColor(QPalette::Dark, QColor(0xD0, 0xE0, 0xF0));
    QGuiApplication::setPalette(distinct);
    QCOMPARE(ColorToQColor(clBtnFace), QColor(0x10, 0x20, 0x30));
    QCOMPARE(ColorToQColor(clWindowText), QColor(0x70, 0x80, 0x90));
    QCOMPARE(ColorToQColor(clBtnHighlight), QColor(0xA0, 0xB0, 0xC0));
    QCOMPARE(ColorToQColor(clBtnShadow), QColor(0xD0, 0xE0, 0xF0));
    TForm form(nullptr);
    // The form's background takes the Button colour, not the 0x40, 0x50, 0x60 given to the Window
    // role above.
    QCOMPARE(form.palette().color(QPalette::Window), QColor(0x10, 0x20, 0x30));
    QGuiApplication::setPalette(previous);
}

QTEST_MAIN(tst_PanelLayout)
#include "tst_panellayout.moc"
