// SPDX-License-Identifier: MIT
// The keyboard closes a form as in any Linux desktop program: Ctrl+W the form, Ctrl+Q
// every form; other keys leave it open.

#include "vcl/TForm.h"

#include <QKeySequence>
#include <QSignalSpy>
#include <QTest>

class tst_FormKeyboard : public QObject
{
    Q_OBJECT

private slots:
    void keysThatClose_data();
    void keysThatClose();
};

void tst_FormKeyboard::keysThatClose_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closesThis");
    QTest::addColumn<bool>("closesTheOther");
    QTest::newRow("Ctrl+W closes the form") << int(Qt::Key_W) << true << false;
    QTest::newRow("Ctrl+Q closes every form") << int(Qt::Key_Q) << true << true;
    QTest::newRow("Ctrl+E closes nothing") << int(Qt::Key_E) << false << false;
}

void tst_FormKeyboard::keysThatClose()
{
    QFETCH(int, key);
    QFETCH(bool, closesThis);
    QFETCH(bool, closesTheOther);
    // The offscreen platform follows the Windows keyboard scheme, which has no Quit
    // sequence; on X11 and Wayland it is Ctrl+Q (the window test presses it there).
    const QKeySequence pressed(QKeyCombination(Qt::ControlModifier, Qt::Key(key)));
    if (key == Qt::Key_Q && !QKeySequence::keyBindings(QKeySequence::Quit).contains(pressed))
        QSKIP("this platform's keyboard scheme has no Quit sequence");
    TForm form(nullptr);
    TForm other(nullptr);
    QSignalSpy formClosed(&form, &TForm::closed);
    QSignalSpy otherClosed(&other, &TForm::closed);
    other.show();
    form.show();
    form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&form));

    QTest::keyClick(&form, Qt::Key(key), Qt::ControlModifier);
    QCOMPARE(formClosed.count(), closesThis ? 1 : 0);
    QCOMPARE(otherClosed.count(), closesTheOther ? 1 : 0);
    QCOMPARE(form.isVisible(), !closesThis);
}

QTEST_MAIN(tst_FormKeyboard)
#include "tst_formkeyboard.moc"
