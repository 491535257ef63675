// The angle entry dialog: rows shown, key filter, modal results and the
// state kept between uses.
#include "angle_form.h"
#include "panel_support.h"

#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

class AngleFormTest : public DialogTest<TForm2> {
    Q_OBJECT
private slots:
    void designAtCreation()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Form2"));
        QCOMPARE(form->Edit1()->text(), QStringLiteral("0"));
        QCOMPARE(form->Edit2()->text(), QStringLiteral("0"));
        QVERIFY(!form->CheckBox1()->isChecked());
        QCOMPARE(form->CheckBox1()->text(), QStringLiteral("Calibration"));
        QCOMPARE(form->findChild<QLabel *>("Label1")->text(), QStringLiteral("Rotor 1 angle:"));
        QCOMPARE(form->findChild<QLabel *>("Label2")->text(), QStringLiteral("Rotor 2 angle:"));
        QCOMPARE(form->findChild<QPushButton *>("Button1")->text(), QStringLiteral("Ok"));
        QCOMPARE(form->findChild<QPushButton *>("Button2")->text(), QStringLiteral("Cancel"));
        // A fixed-size dialog; neither button reacts to Enter.
        QCOMPARE(form->minimumSize(), form->maximumSize());
        for (auto *button : form->findChildren<QPushButton *>())
            QVERIFY(!button->autoDefault() && !button->isDefault());
    }

    void rowsShownByRotorCount_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("secondRow");
        QTest::newRow("one rotor") << 1 << false;
        QTest::newRow("two rotors") << 2 << true;
        QTest::newRow("any other count") << 0 << true;
    }
    void rowsShownByRotorCount()
    {
        QFETCH(int, count);
        QFETCH(bool, secondRow);
        bool seenSecond = !secondRow, seenCheck = false;
        ClickInModal("Button1", [&](QWidget *w) {
            seenSecond = w->findChild<QLineEdit *>("Edit2")->isVisible() &&
                         w->findChild<QLabel *>("Label2")->isVisible();
            seenCheck = w->findChild<QCheckBox *>("CheckBox1")->isVisible();
        });
        QVERIFY(form->AskAngles(count));
        QCOMPARE(seenSecond, secondRow);
        QVERIFY(seenCheck);
    }

    void modalResults_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("result");
        QTest::newRow("Ok") << "Button1" << true;
        QTest::newRow("Cancel") << "Button2" << false;
        QTest::newRow("closed by its frame") << "close" << false;
    }
    void modalResults()
    {
        QFETCH(QString, how);
        QFETCH(bool, result);
        CloseModalBy(how);
        QCOMPARE(form->AskAngles(2), result);
    }

    void escapeDoesNotClose()
    {
        WhenModal([](QWidget *w) {
            QTest::keyClick(w->findChild<QCheckBox *>("CheckBox1"), Qt::Key_Escape);
            QTest::keyClick(w->findChild<QLineEdit *>("Edit1"), Qt::Key_Escape);
            // Still open: only "Ok" ends it here.
            if (w->isVisible())
                w->findChild<QPushButton *>("Button1")->click();
        });
        QVERIFY(form->AskAngles(1));
    }

    void keyFilterAcceptsDigitsSeparatorBackspace()
    {
        QLineEdit *edit = form->Edit1();
        edit->clear();
        QTest::keyClicks(edit, "12.5");
        QCOMPARE(edit->text(), QStringLiteral("12.5"));
        QTest::keyClick(edit, Qt::Key_Backspace);
        QCOMPARE(edit->text(), QStringLiteral("12."));
        QTest::keyClicks(edit, "07");
        QCOMPARE(edit->text(), QStringLiteral("12.07"));
    }

    void keyFilterRefuses_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("minus") << "-";
        QTest::newRow("plus") << "+";
        QTest::newRow("exponent") << "e";
        QTest::newRow("other letters") << "aZx";
        QTest::newRow("blank") << " ";
        QTest::newRow("comma, not this locale's separator") << ",";
        QTest::newRow("other signs") << "/*#";
    }
    void keyFilterRefuses()
    {
        QFETCH(QString, typed);
        for (QLineEdit *edit : {form->Edit1(), form->Edit2()}) {
            edit->setText(QStringLiteral("7"));
            edit->end(false);
            QTest::keyClicks(edit, typed);
            QCOMPARE(edit->text(), QStringLiteral("7"));
        }
    }

    void filterAsAHandler_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("passes");
        QTest::newRow("backspace") << 8 << true;
        QTest::newRow("0") << int('0') << true;
        QTest::newRow("9") << int('9') << true;
        QTest::newRow("full stop") << int('.') << true;
        QTest::newRow("comma") << int(',') << false;
        QTest::newRow("minus") << int('-') << false;
        QTest::newRow("tab") << 9 << false;
        QTest::newRow("enter") << 13 << false;
        QTest::newRow("escape") << 27 << false;
        QTest::newRow("delete character") << 127 << false;
        QTest::newRow("superscript two") << 0xB2 << false;
        QTest::newRow("arabic-indic digit") << 0x0663 << false;
    }
    void filterAsAHandler()
    {
        QFETCH(int, code);
        QFETCH(bool, passes);
        QChar key(code);
        form->Edit1KeyPress(form->Edit1(), key);
        QCOMPARE(key, passes ? QChar(code) : QChar(0));
    }

    void pasteIsNotFiltered()
    {
        // The filter acts on typed characters only.
        QLineEdit *edit = form->Edit1();
        edit->clear();
        QGuiApplication::clipboard()->setText(QStringLiteral("-1x"));
        edit->paste();
        QCOMPARE(edit->text(), QStringLiteral("-1x"));
    }

    void textsAndCheckKeptBetweenUses()
    {
        ClickInModal("Button1", [](QWidget *w) {
            auto *edit = w->findChild<QLineEdit *>("Edit1");
            edit->clear();
            QTest::keyClicks(edit, "45.5");
            w->findChild<QCheckBox *>("CheckBox1")->setChecked(true);
        });
        QVERIFY(form->AskAngles(2));
        QString shown;
        bool ticked = false;
        ClickInModal("Button2", [&](QWidget *w) {
            shown = w->findChild<QLineEdit *>("Edit1")->text();
            ticked = w->findChild<QCheckBox *>("CheckBox1")->isChecked();
        });
        QVERIFY(!form->AskAngles(1));
        QCOMPARE(shown, QStringLiteral("45.5"));
        QVERIFY(ticked);
        // Cancel keeps what was typed, and the second row stays hidden.
        QCOMPARE(form->Edit1()->text(), QStringLiteral("45.5"));
        QVERIFY(form->Edit2()->isHidden());
    }

    // The dialog opens with the first angle focused and selected, so typed
    // digits replace the "0" instead of following it.
    void typingReplacesTheFirstAngle()
    {
        QString typedInto, text;
        ClickInModal("Button1", [&](QWidget *w) {
            typedInto = TypeAsTheUser(w, "45");
            text = form->Edit1()->text();
        });
        QVERIFY(form->AskAngles(1));
        QCOMPARE(typedInto, QStringLiteral("Edit1"));
        QCOMPARE(text, QStringLiteral("45"));
    }

    // A click on a button takes the focus; the next opening gives it back to
    // the first angle, with the text left there selected.
    void focusBackOnTheFirstAngle_data()
    {
        QTest::addColumn<QString>("closedBy");
        QTest::addColumn<int>("rotors");
        QTest::newRow("Ok, one rotor") << "Button1" << 1;
        QTest::newRow("Cancel, two rotors") << "Button2" << 2;
    }
    void focusBackOnTheFirstAngle()
    {
        QFETCH(QString, closedBy);
        QFETCH(int, rotors);
        QString focusAtClose;
        WhenModal([&](QWidget *w) {
            Activate(w);
            QTest::mouseClick(w->findChild<QPushButton *>(closedBy), Qt::LeftButton);
            focusAtClose = w->focusWidget() ? w->focusWidget()->objectName() : QString();
        });
        form->AskAngles(rotors);
        QCOMPARE(focusAtClose, closedBy); // where the user left it
        QString typedInto, text;
        ClickInModal("Button2", [&](QWidget *w) {
            typedInto = TypeAsTheUser(w, "7");
            text = form->Edit1()->text();
        });
        QVERIFY(!form->AskAngles(rotors));
        QCOMPARE(typedInto, QStringLiteral("Edit1"));
        QCOMPARE(text, QStringLiteral("7"));
    }

    void tabOrder()
    {
        QWidget *expected[] = {form->Edit1(), form->Edit2(), form->findChild<QPushButton *>("Button1"),
                               form->findChild<QPushButton *>("Button2"), form->CheckBox1()};
        for (int i = 0; i + 1 < 5; ++i) {
            QWidget *next = expected[i]->nextInFocusChain();
            while (!(next->focusPolicy() & Qt::TabFocus))
                next = next->nextInFocusChain();
            QCOMPARE(next, expected[i + 1]);
        }
    }
private:
    // The window system's part: the shown dialog becomes the active window
    // and hands the keyboard to its focus widget.
    static void Activate(QWidget *dialog)
    {
        dialog->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dialog));
    }
    // Types into whatever has the keyboard; returns its name.
    static QString TypeAsTheUser(QWidget *dialog, const char *keys)
    {
        Activate(dialog);
        QWidget *focus = QApplication::focusWidget();
        if (!focus)
            return QString();
        QTest::keyClicks(focus, keys);
        return focus->objectName();
    }
};

QTEST_MAIN(AngleFormTest)
#include "rotorpanel_angle_form_test.moc"
