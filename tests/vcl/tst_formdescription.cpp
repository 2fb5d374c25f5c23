// SPDX-License-Identifier: MIT
#include "vcl/FormDescription.h"
#include "vcl/TForm.h"

#include <QFile>
#include <QTest>

// A form class with one event method, which records what the form looked like when it ran.
// It has the program's form class name, so that the program's own description loads into
// it as it stands.
class TForm1 : public TForm
{
    Q_OBJECT

public:
    using TForm::TForm;
    // Counts the runs, so a test can tell a handler that ran twice or not at all from one that ran
    // once.
    int created = 0;
    QString captionAtCreate;
    int widthAtCreate = 0;

public slots:
    // Copies the values at the moment of the call. Reading them from the form after loading would
    // not show whether they were set before or after the event.
    void FormCreate()
    {
        ++created;
        captionAtCreate = Caption();
        widthAtCreate = ClientWidth();
    }
};

namespace {

// The program's own form description, as the program is built with it.
QString storedForm()
{
    // UNIT1_DFM is a path supplied by the build. A missing file ends the whole run, rather than
    // letting the tests go on with empty text.
    QFile file(QStringLiteral(UNIT1_DFM));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", UNIT1_DFM);
    return QString::fromUtf8(file.readAll());
}

} // namespace

// Tests the reader at two levels: readsValuesOfEveryKind calls the parser alone, and the others
// load a description into a TForm1, where names, classes and value types are checked as well. Qt
// Test calls each function once per row of the _data function of the same name.
class tst_FormDescription : public QObject
{
    Q_OBJECT

private slots:
    void readsValuesOfEveryKind_data();
    void readsValuesOfEveryKind();
    void badDescriptionsNameTheirLine_data();
    void badDescriptionsNameTheirLine();
    void storedFormAppliesEveryProperty();
    void sizesScaleFromTheStoredDensity();
    void fontColourAndStyleAreApplied();
};

// Each row fills in the fields its kind uses and gives the empty or zero value for the rest, as
// the test compares all of them.
void tst_FormDescription::readsValuesOfEveryKind_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("integer");
    QTest::addColumn<QStringList>("items");

    QTest::newRow("integer") << "433" << int(FormValue::Integer) << "" << qint64(433)
                             << QStringList {};
    QTest::newRow("negative integer")
        << "-11" << int(FormValue::Integer) << "" << qint64(-11) << QStringList {};
    // The dollar sign marks hexadecimal: $00FF00 is 65280.
    QTest::newRow("hex integer") << "$00FF00" << int(FormValue::Integer) << "" << qint64(0xFF00)
                                 << QStringList {};
    QTest::newRow("string") << "'Tahoma'" << int(FormValue::String) << "Tahoma" << qint64(0)
                            << QStringList {};
    // Inside quotes, two quotes stand for one, so the last three are an escaped quote followed by
    // the closing one.
    QTest::newRow("string with quotes") << "'It''s ''here'''" << int(FormValue::String)
                                        << "It's 'here'" << qint64(0) << QStringList {};
    // Quoted parts and character codes that touch form one string. The codes are decimal: 30011 is
    // U+753B and 20687 is U+50CF, the two characters expected.
    QTest::newRow("string with character codes")
        << "'GDI+  '#30011#20687'!'" << int(FormValue::String) << QStringLiteral("GDI+  画像!")
        << qint64(0) << QStringList {};
    QTest::newRow("empty string") << "''" << int(FormValue::String) << "" << qint64(0)
                                  << QStringList {};
    // The parser keeps a name as text; turning it into a colour or an enumeration value is left to
    // the form.
    QTest::newRow("identifier") << "clBtnFace" << int(FormValue::Identifier) << "clBtnFace"
                                << qint64(0) << QStringList {};
    QTest::newRow("empty set") << "[]" << int(FormValue::Set) << "" << qint64(0) << QStringList {};
    // Members come out in written order, without the comma and the space between them.
    QTest::newRow("set") << "[biSystemMenu, biMinimize]" << int(FormValue::Set) << "" << qint64(0)
                         << QStringList { "biSystemMenu", "biMinimize" };
}

void tst_FormDescription::readsValuesOfEveryKind()
{
    QFETCH(QString, value);
    QFETCH(int, kind);
    QFETCH(QString, text);
    QFETCH(qint64, integer);
    QFETCH(QStringList, items);
    FormObject root;
    FormError error;
    QVERIFY(parseFormDescription(
        QStringLiteral("object A: TA\n  Font.Name = %1\nend\n").arg(value), &root, &error));
    QCOMPARE(root.properties.size(), 1);
    const FormProperty& property = root.properties.first();
    QCOMPARE(property.name, QStringLiteral("Font.Name"));
    QCOMPARE(property.line, 2);
    // The kind travels through the data table as an int, so it is compared as one.
    QCOMPARE(int(property.value.kind), kind);
    QCOMPARE(property.value.text, text);
    QCOMPARE(property.value.integer, integer);
    QCOMPARE(property.value.items, items);
}

void tst_FormDescription::badDescriptionsNameTheirLine_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("message");

    const QString head = QStringLiteral("object Form1: TForm1\n  Caption = 'x'\n");
    // A missing 'end' is reported at the line that opened the object, not where the text ran out.
    QTest::newRow("missing end") << head << 1 << "no 'end'";
    QTest::newRow("string not closed") << head + "  Font.Name = 'Tahoma\nend\n"
                                       << 3 << "not closed";
    QTest::newRow("set not closed") << head + "  BorderIcons = [biSystemMenu\nend\n"
                                    << 3 << "not closed";
    QTest::newRow("garbage line") << head + "  ??\nend\n" << 3 << "cannot read";
    QTest::newRow("text after the end") << head + "end\nend\n" << 4 << "after the final";
    QTest::newRow("value missing") << head + "  Left =\nend\n" << 3 << "";
    QTest::newRow("unknown property") << head + "  Colour = clBtnFace\nend\n"
                                      << 3 << "unknown property Colour";
    QTest::newRow("unknown nested property") << head + "  Font.Size = 9\nend\n"
                                             << 3 << "unknown property Font.Size";
    // windowTitle is a real property of every QWidget, so a lookup by name alone would find it.
    // The row makes sure that such a property is refused.
    QTest::newRow("Qt's own property is not stored") << head + "  windowTitle = 'x'\nend\n"
                                                     << 3 << "unknown property";
    // TForm1 declares FormCreate but no FormShow, so the event has nothing to connect to.
    QTest::newRow("unknown event method") << head + "  OnCreate = FormShow\nend\n"
                                          << 3 << "no method FormShow";
    QTest::newRow("wrong class") << QString("object Form1: TForm2\nend\n") << 1 << "class TForm2";
    // The text holds digits, but a quoted value must not be converted to a number.
    QTest::newRow("string where a number belongs") << head + "  ClientWidth = '212'\nend\n"
                                                   << 3 << "cannot be";
    QTest::newRow("unknown enumeration value") << head + "  Position = poNowhere\nend\n"
                                               << 3 << "cannot be";
    // One bad member is enough to fail the set, even after a valid one.
    QTest::newRow("unknown set member") << head + "  BorderIcons = [biSystemMenu, biRestore]\nend\n"
                                        << 3 << "cannot be";
    QTest::newRow("unknown constant") << head + "  Color = clPurpleHaze\nend\n" << 3 << "cannot be";
    QTest::newRow("boolean spelt wrong") << head + "  OldCreateOrder = no\nend\n"
                                         << 3 << "cannot be";
}

void tst_FormDescription::badDescriptionsNameTheirLine()
{
    QFETCH(QString, description);
    QFETCH(int, line);
    QFETCH(QString, message);
    TForm1 form(nullptr);
    const FormError error = form.LoadFromDescription(description);
    QCOMPARE(error.line, line);
    // Only part of the message is compared, so the words around it may change; the whole message
    // is printed when the check fails.
    QVERIFY2(error.message.contains(message), qPrintable(error.message));
    // A description that fails must not have run the create event.
    QCOMPARE(form.created, 0);
}

void tst_FormDescription::storedFormAppliesEveryProperty()
{
    TForm1 form(nullptr);
    const FormError error = form.LoadFromDescription(storedForm());
    QVERIFY2(!error.isError(), qPrintable(error.message));
    QCOMPARE(form.objectName(), QStringLiteral("Form1"));
    QCOMPARE(form.pos(), QPoint(433, 196));
    QCOMPARE(form.BorderIcons(), TForm::TBorderIcons(TForm::biSystemMenu));
    // The icon set must reach the window flags too: with the system menu alone there is a close
    // button, but none to minimize or maximize.
    QVERIFY(!(form.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(form.windowFlags() & Qt::WindowCloseButtonHint);
    // The sizes are those stored at 96 dots per inch, so they hold on a screen of that density;
    // sizesScaleFromTheStoredDensity covers the scaling.
    QCOMPARE(QSize(form.ClientWidth(), form.ClientHeight()), QSize(212, 175));
    QCOMPARE(form.Color(), clBtnFace);
    // Checks that the colour reached the widget's palette and not just the property.
    QCOMPARE(form.palette().color(QPalette::Window), ColorToQColor(clBtnFace));
    QCOMPARE(form.Font()->Name(), QStringLiteral("Tahoma"));
    QCOMPARE(form.Font()->Height(), -11);
    QCOMPARE(form.Font()->Charset(), 1);
    QCOMPARE(form.Font()->Color(), clWindowText);
    QCOMPARE(form.Font()->Style(), TFont::TFontStyles());
    // A Height of -11 gives a font 11 pixels high, the sign dropped.
    QCOMPARE(form.font().pixelSize(), 11);
    QCOMPARE(form.Position(), TForm::poMainFormCenter);
    QCOMPARE(form.PixelsPerInch(), 96);
    QCOMPARE(form.TextHeight(), 13);
    // OnCreate ran once, after every property was in place.
    QCOMPARE(form.created, 1);
    QCOMPARE(form.captionAtCreate, QStringLiteral("Form1"));
    QCOMPARE(form.widthAtCreate, 212);
}

void tst_FormDescription::sizesScaleFromTheStoredDensity()
{
    const int screenDpi = qRound(QGuiApplication::primaryScreen()->logicalDotsPerInch());
    TForm1 form(nullptr);
    QString stored = storedForm();
    // Claiming half the screen's density makes everything double: on a 96 dpi screen the text says
    // 48, so 212 by 175 becomes 424 by 350 and the font goes from 11 to 22 pixels. If the stored
    // text were spelt differently, nothing would be replaced and the sizes would not match.
    stored.replace("PixelsPerInch = 96", QStringLiteral("PixelsPerInch = %1").arg(screenDpi / 2));
    QVERIFY(!form.LoadFromDescription(stored).isError());
    QCOMPARE(QSize(form.ClientWidth(), form.ClientHeight()), QSize(424, 350));
    QCOMPARE(form.font().pixelSize(), 22);
    // The handler must already see the scaled width, so scaling has to come before the create
    // event.
    QCOMPARE(form.widthAtCreate, 424);
}

// The stored font colour and style are the defaults; other values show they are read.
void tst_FormDescription::fontColourAndStyleAreApplied()
{
    QString stored = storedForm();
    // Both replacements need the exact spelling of the stored lines; without a match the defaults
    // stay and the comparisons below fail.
    stored.replace("Font.Color = clWindowText", "Font.Color = clBtnFace");
    stored.replace("Font.Style = []", "Font.Style = [fsBold, fsItalic]");
    TForm1 form(nullptr);
    QVERIFY(!form.LoadFromDescription(stored).isError());
    QCOMPARE(form.Font()->Color(), clBtnFace);
    QCOMPARE(form.Font()->Style(), TFont::TFontStyles(TFont::fsBold | TFont::fsItalic));
}

// Supplies a main that creates the application object, which must exist before a form can be
// built.
QTEST_MAIN(tst_FormDescription)
#include "tst_formdescription.moc"
