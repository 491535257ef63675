// The console under a locale whose decimal separator is a comma
// (de_DE.UTF-8, set before the application starts): typing, reading and
// showing numbers.
#include "core/console_error.h"
#include "number_format.h"
#include "panel_support.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QLocale>
#include <QtTest>

class CommaLocaleTest : public QObject, private ConsoleFixture {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        QCOMPARE(QLocale::system().decimalPoint(), QStringLiteral(","));
        QCOMPARE(DecimalSeparator(), QChar(','));
    }

    void keyFilterTakesTheComma()
    {
        TForm2 form;
        QLineEdit *edit = form.Edit1();
        edit->clear();
        QTest::keyClicks(edit, "12.5");
        QCOMPARE(edit->text(), QStringLiteral("125"));
        edit->clear();
        QTest::keyClicks(edit, "12,5");
        QCOMPARE(edit->text(), QStringLiteral("12,5"));
    }

    void conversion_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<double>("value");
        QTest::newRow("12,5") << "12,5" << true << 12.5;
        QTest::newRow("0,25") << "0,25" << true << 0.25;
        QTest::newRow("7") << "7" << true << 7.0;
        QTest::newRow("full stop refused") << "12.5" << false << 0.0;
        QTest::newRow("grouping refused") << "1.234,5" << false << 0.0;
        QTest::newRow("two commas") << "1,2,3" << false << 0.0;
        QTest::newRow("lone comma") << "," << false << 0.0;
    }
    void conversion()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(double, value);
        try {
            QCOMPARE(StrToFloat(text), value);
            QVERIFY(valid);
        } catch (const console::ConsoleError &error) {
            QVERIFY2(!valid, error.what());
        }
    }

    void actionsUseTheComma()
    {
        FakeLibrary fake(FakePath("fake_full"));
        fake.Reset();
        OpenConsole();
        QVERIFY(LoadLib(fake.path));
        Press("btnLoad");
        prompter.Answer_("COM1");
        Press("btn_azel_com_init");
        fake.Var<azel_app_id>("fake_new_id") = {1, 2};
        Press("btn_azel_new_app_id");
        Press("btn_angle4");
        fake.Var<float[2]>("fake_angles")[0] = 10.26f;
        fake.Var<float[2]>("fake_angles")[1] = -3.5f;
        prompter.Clear();
        Press("btn_angle1");
        QCOMPARE(prompter.messages, QStringList{"ROTOR 0: 10,3, ROTOR 1: -3,5"});

        Form2->Edit1()->setText(QStringLiteral("12,5"));
        ClickInModal("Button1");
        Press("btn_angle6");
        QCOMPARE(fake.Var<azel_angle_args>("fake_angle_sent").angle, 12.5f);
        QCOMPARE(prompter.errors, QStringList());

        // The gear shows with a comma, six decimals.
        azel_rotor_config block{};
        block.gear = 0.09375f;
        frmRotorParams->LoadRotorConfig(block);
        QCOMPARE(frmRotorParams->findChild<QDoubleSpinBox *>("Gear")->text(), QStringLiteral("0,093750"));
        CloseConsole();
    }
};

int main(int argc, char *argv[])
{
    qputenv("LC_ALL", "de_DE.UTF-8");
    qputenv("LANG", "de_DE.UTF-8");
    QApplication app(argc, argv);
    CommaLocaleTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "rotorpanel_comma_test.moc"
