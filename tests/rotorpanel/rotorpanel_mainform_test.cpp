// The main form against a stand-in library: enable rules through the life
// cycle, every action's records and messages, and the error report.
#include "option_group.h"
#include "prompter.h"
#include "panel_support.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

#include <cstring>

namespace {

const QStringList kInit{"acFreeLib", "acNewAppId", "acEthInit", "acCOMinit"};
const QStringList kGet{"acGetAngle", "acGetAngles", "acGetConfig", "acGetRotorConfig"};
const QStringList kSet{"acSetConfig", "acSetRotorConfig", "acSetAngle", "acSetAngles"};

QStringList operator+(const QStringList &a, const char *b) { return a + QStringList{QString::fromLatin1(b)}; }

} // namespace

class MainFormTest : public QObject, private ConsoleFixture {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        fake = std::make_unique<FakeLibrary>(FakePath("fake_full"));
        QVERIFY(fake->IsOpen());
    }

    void init()
    {
        OpenConsole();
        fake->Reset();
    }
    void cleanup() { CloseConsole(); }

    void startState()
    {
        QCOMPARE(Form1->windowTitle(), QStringLiteral("Form1"));
        QCOMPARE(label(), QStringLiteral("App ID: none"));
        QCOMPARE(Enabled(), QStringList{"acLoadLib"});
    }

    void buttonsShowTheirActions()
    {
        struct Row {
            const char *button, *action, *caption, *category;
        };
        const Row rows[] = {
            {"btnLoad", "acLoadLib", "Load lib", "main"},
            {"btnFree", "acFreeLib", "Free lib", "main"},
            {"btn_azel_new_app_id", "acNewAppId", "New app id", "init"},
            {"btn_azel_eth_init", "acEthInit", "ETH init", "init"},
            {"btn_azel_com_init", "acCOMinit", "COM init", "init"},
            {"btn_angle", "acGetAngle", "Get angle", "get"},
            {"btn_angle1", "acGetAngles", "Get angles", "get"},
            {"btn_angle2", "acGetConfig", "Get config", "get"},
            {"btn_angle3", "acGetRotorConfig", "Get rotor cfg", "get"},
            {"btn_angle4", "acLogon", "Logon", "log"},
            {"btn_angle5", "acLogout", "Logout", "log"},
            {"btn_angle6", "acSetAngle", "Set angle", "set"},
            {"btn_angle7", "acSetAngles", "Set angles", "set"},
            {"btn_angle8", "acSetConfig", "Set config", "set"},
            {"btn_angle9", "acSetRotorConfig", "Set rotor cfg", "set"},
        };
        QCOMPARE(Form1->findChild<QActionGroup *>("al")->actions().size(), 15);
        for (const Row &row : rows) {
            QAction *action = Form1->findChild<QAction *>(row.action);
            QPushButton *button = Form1->findChild<QPushButton *>(row.button);
            QVERIFY2(action && button, row.button);
            QCOMPARE(action->text(), QString::fromLatin1(row.caption));
            QCOMPARE(action->property("category").toString(), QString::fromLatin1(row.category));
            QCOMPARE(button->text(), action->text());
            // The button follows its action, both ways.
            action->setEnabled(true);
            QVERIFY(button->isEnabled());
            action->setEnabled(false);
            QVERIFY(!button->isEnabled());
            action->setText(QStringLiteral("changed"));
            QCOMPARE(button->text(), QStringLiteral("changed"));
            action->setText(QString::fromLatin1(row.caption));
        }
    }

    void lifecycle()
    {
        const QStringList link = kInit + kGet;
        CheckEnabled({"acLoadLib"});
        LoadFake();
        CheckEnabled(kInit);
        OpenLink();
        CheckEnabled(link); // no identifier yet: no logon
        MakeId(5, 7);
        CheckEnabled(link + "acLogon");
        LogOn();
        CheckEnabled(link + "acLogon" + "acLogout" + kSet);
        MakeId(5, 8); // a new identifier ends the logon
        CheckEnabled(link + "acLogon");
        LogOn();
        fake->Result(F_COM_INIT) = AZEL_PORT_NOT_OPEN; // a failed open closes the link
        prompter.Answer_("COM7");
        Press("btn_azel_com_init");
        CheckEnabled(kInit + kSet);
        fake->Result(F_COM_INIT) = AZEL_OK;
        prompter.Answer_("127.0.0.1");
        Press("btn_azel_eth_init");
        CheckEnabled(link + "acLogon" + "acLogout" + kSet);
        fake->Result(F_ETH_INIT) = AZEL_HOST_UNREACHABLE; // so does a failed ETH init
        prompter.Answer_("127.0.0.1");
        Press("btn_azel_eth_init");
        CheckEnabled(kInit + kSet);
        fake->Result(F_ETH_INIT) = AZEL_OK;
        prompter.Answer_("127.0.0.1");
        Press("btn_azel_eth_init");
        CheckEnabled(link + "acLogon" + "acLogout" + kSet);
        fake->Result(F_LOGON) = AZEL_DEVICE_IN_USE; // a failed logon ends the logon
        Press("btn_angle4");
        CheckEnabled(link + "acLogon");
        fake->Result(F_LOGON) = AZEL_OK;
        LogOn();
        Press("btn_angle5"); // logout
        QCOMPARE(prompter.messages.last(), QStringLiteral("Ok"));
        CheckEnabled(link + "acLogon");
        LogOn();
        Press("btnFree");
        QCOMPARE(prompter.messages.last(), QStringLiteral("DLL unloaded"));
        CheckEnabled({"acLoadLib"});
        // The identifier outlives the library; the logon does not.
        LoadFake();
        QCOMPARE(label(), QStringLiteral("App ID: 00000005,00000008"));
        OpenLink();
        CheckEnabled(link + "acLogon");
    }

    void appIdToText_data()
    {
        QTest::addColumn<uint>("word1");
        QTest::addColumn<uint>("word2");
        QTest::addColumn<QString>("text");
        QTest::newRow("zero") << 0u << 0u << "none";
        QTest::newRow("255 and 4096") << 255u << 4096u << "000000FF,00001000";
        QTest::newRow("first word zero") << 0u << 0x12345678u << "00000000,12345678";
        QTest::newRow("second word zero") << 0xABCDEFu << 0u << "00ABCDEF,00000000";
        QTest::newRow("all bits") << 0xFFFFFFFFu << 1u << "FFFFFFFF,00000001";
    }
    void appIdToText()
    {
        QFETCH(uint, word1);
        QFETCH(uint, word2);
        QFETCH(QString, text);
        QCOMPARE(AppIdToText(azel_app_id{word1, word2}), text);
    }

    void oneZeroWordShowsDigitsAndBlocksLogon()
    {
        LoadFake();
        OpenLink();
        MakeId(0, 0x12345678);
        QCOMPARE(label(), QStringLiteral("App ID: 00000000,12345678"));
        QVERIFY(!Enabled().contains("acLogon"));
        MakeId(0x12345678, 0);
        QCOMPARE(label(), QStringLiteral("App ID: 12345678,00000000"));
        QVERIFY(!Enabled().contains("acLogon"));
    }

    void newAppIdAdoption_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<uint>("word1");
        QTest::addColumn<uint>("word2");
        QTest::addColumn<bool>("adopted");
        QTest::newRow("same identifier") << AZEL_OK << 5u << 7u << false;
        QTest::newRow("second word differs") << AZEL_OK << 5u << 8u << true;
        QTest::newRow("first word differs") << AZEL_OK << 6u << 7u << true;
        QTest::newRow("both differ") << AZEL_OK << 9u << 9u << true;
        QTest::newRow("call failed") << AZEL_BAD_PARAM << 9u << 9u << false;
    }
    void newAppIdAdoption()
    {
        QFETCH(int, result);
        QFETCH(uint, word1);
        QFETCH(uint, word2);
        QFETCH(bool, adopted);
        LoadFake();
        OpenLink();
        MakeId(5, 7);
        LogOn();
        prompter.Clear();
        fake->Var<azel_app_id>("fake_new_id") = {word1, word2};
        fake->Result(F_NEW_APP_ID) = result;
        Press("btn_azel_new_app_id");
        QCOMPARE(fake->Calls(F_NEW_APP_ID), 2);
        const azel_app_id held = adopted ? azel_app_id{word1, word2} : azel_app_id{5, 7};
        QCOMPARE(AppId.word1, held.word1);
        QCOMPARE(AppId.word2, held.word2);
        QCOMPARE(label(), QStringLiteral("App ID: ") + AppIdToText(held));
        QCOMPARE(Enabled().contains("acSetAngle"), !adopted); // adoption ends the logon
        QCOMPARE(prompter.messages, QStringList());
        QCOMPARE(prompter.errors, QStringList());
    }

    // Every action against every kind of result, with the exact texts.
    void messages_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("slot");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("dialogButton");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("errors");
        const int others[] = {AZEL_PORT_NOT_OPEN, AZEL_SEND_FAILED, AZEL_RECV_FAILED, AZEL_HOST_UNREACHABLE,
                              AZEL_BUSY, AZEL_BAD_REPLY, AZEL_DEVICE_IN_USE, AZEL_ERROR, 9};
        auto rows = [&](const char *name, const char *button, int slot, const char *answer, const char *dialog,
                        std::function<QStringList(int)> message, std::function<QStringList(int)> error) {
            for (int r : {AZEL_OK, AZEL_BAD_PARAM, AZEL_PORT_NOT_OPEN, AZEL_SEND_FAILED, AZEL_RECV_FAILED,
                          AZEL_HOST_UNREACHABLE, AZEL_BUSY, AZEL_BAD_REPLY, AZEL_DEVICE_IN_USE, AZEL_ERROR, 9})
                QTest::addRow("%s %d", name, r) << button << slot << r << answer << dialog << message(r) << error(r);
        };
        (void)others;
        auto none = [](int) { return QStringList(); };
        auto text = [](const char *t) { return QStringList{QString::fromLatin1(t)}; };
        rows("ETH init", "btn_azel_eth_init", F_ETH_INIT, "127.0.0.1", "", [&](int r) {
            return text(r == AZEL_OK ? "Success." : r == AZEL_BAD_PARAM ? "Bad parameters."
                                                 : r == AZEL_HOST_UNREACHABLE ? "Host not exists." : "Unexpected error");
        }, none);
        rows("COM init", "btn_azel_com_init", F_COM_INIT, "/dev/ttyS9", "", [&](int r) {
            return text(r == AZEL_OK ? "Success." : r == AZEL_BAD_PARAM ? "Bad parameters."
                                                 : r == AZEL_PORT_NOT_OPEN ? "COM port not opened." : "Unexpected error");
        }, none);
        for (auto [name, button, slot] : {std::tuple{"Logon", "btn_angle4", int(F_LOGON)},
                                          std::tuple{"Logout", "btn_angle5", int(F_LOGOUT)}})
            rows(name, button, slot, "", "", [&](int r) { return r == AZEL_OK ? text("Ok") : QStringList(); },
                 [&](int r) {
                     return r == AZEL_BAD_PARAM ? text("Bad parameters.")
                            : r == AZEL_DEVICE_IN_USE ? text("Device is used by another user.") : QStringList();
                 });
        auto getMessage = [&](const char *ok) {
            return [&, ok](int r) {
                return r == AZEL_OK ? (*ok ? text(ok) : QStringList())
                                    : text(r == AZEL_BAD_PARAM ? "Bad parameters." : "Unexpected error");
            };
        };
        rows("Get angle", "btn_angle", F_GET_ANGLE, "0", "", getMessage("ROTOR 0: 12.3"), none);
        rows("Get angles", "btn_angle1", F_GET_ANGLES, "", "", getMessage("ROTOR 0: 12.3, ROTOR 1: -45.7"), none);
        rows("Get config", "btn_angle2", F_GET_CONFIG, "", "Button1", getMessage(""), none);
        rows("Get rotor cfg", "btn_angle3", F_GET_ROTOR_CONFIG, "0", "Button1", getMessage(""), none);
        auto setMessage = [&](const char *failed) {
            return [&, failed](int r) { return text(r == AZEL_OK ? "Ok" : failed); };
        };
        rows("Set angle", "btn_angle6", F_SET_ANGLE, "", "Button1", setMessage("error"), none);
        rows("Set angles", "btn_angle7", F_SET_ANGLES, "", "Button1", setMessage("error"), none);
        rows("Set config", "btn_angle8", F_SET_CONFIG, "", "Button1", setMessage("Error!"), none);
        rows("Set rotor cfg", "btn_angle9", F_SET_ROTOR_CONFIG, "0", "Button1", setMessage("Error."), none);
    }
    void messages()
    {
        QFETCH(QString, button);
        QFETCH(int, slot);
        QFETCH(int, result);
        QFETCH(QString, answer);
        QFETCH(QString, dialogButton);
        QFETCH(QStringList, messages);
        QFETCH(QStringList, errors);
        LoadFake();
        OpenLink();
        MakeId(1, 2);
        LogOn();
        prompter.Clear();
        fake->Var<float[2]>("fake_angles")[0] = 12.34f;
        fake->Var<float[2]>("fake_angles")[1] = -45.66f;
        fake->Result(slot) = result;
        const int callsBefore = fake->Calls(slot);
        if (!answer.isEmpty())
            prompter.Answer_(answer);
        bool dialogShown = false;
        if (!dialogButton.isEmpty())
            ClickInModal(dialogButton, [&](QWidget *) { dialogShown = true; });
        Press(button);
        QCOMPARE(fake->Calls(slot), callsBefore + 1);
        QCOMPARE(prompter.messages, messages);
        QCOMPARE(prompter.errors, errors);
        if (slot == F_GET_CONFIG || slot == F_GET_ROTOR_CONFIG)
            QCOMPARE(dialogShown, result == AZEL_OK);
        // Every request record carries the frame words 1 and 1.
        QCOMPARE(fake->Var<std::uint16_t[2]>("fake_frame")[0], std::uint16_t(1));
        QCOMPARE(fake->Var<std::uint16_t[2]>("fake_frame")[1], std::uint16_t(1));
    }

    void inputBoxes()
    {
        LoadFake();
        prompter.Answer_("127.0.0.1");
        Press("btn_azel_eth_init");
        QCOMPARE(prompter.inputs.last(), QStringLiteral("Tets|Host|192.168.1.100"));
        QCOMPARE(QString::fromLatin1(fake->Var<char[256]>("fake_text")), QStringLiteral("127.0.0.1"));
        QCOMPARE(fake->Var<std::int32_t>("fake_number"), 23);
        prompter.Answer_("");
        Press("btn_azel_eth_init");
        QCOMPARE(QString::fromLatin1(fake->Var<char[256]>("fake_text")), QString());
        prompter.Answer_("COM1");
        Press("btn_azel_com_init");
        QCOMPARE(prompter.inputs.last(), QStringLiteral("Rotorpanel|COM port number|COM1"));
        for (const char *button : {"btn_angle", "btn_angle3"}) {
            prompter.Answer_("0");
            ClickInModal("Button1");
            Press(button);
            QCOMPARE(prompter.inputs.last(), QStringLiteral("Rotorpanel|ROTOR number (from zero)|0"));
            CancelModalScripts();
        }
        MakeId(1, 2);
        LogOn();
        prompter.Answer_("0");
        ClickInModal("Button2");
        Press("btn_angle9");
        QCOMPARE(prompter.inputs.last(), QStringLiteral("Rotorpanel|ROTOR number (from zero)|0"));
    }

    void cancelledInputBoxCallsNothing_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("slot");
        QTest::newRow("ETH init") << "btn_azel_eth_init" << int(F_ETH_INIT);
        QTest::newRow("COM init") << "btn_azel_com_init" << int(F_COM_INIT);
        QTest::newRow("Get angle") << "btn_angle" << int(F_GET_ANGLE);
        QTest::newRow("Get rotor cfg") << "btn_angle3" << int(F_GET_ROTOR_CONFIG);
        QTest::newRow("Set rotor cfg") << "btn_angle9" << int(F_GET_ROTOR_CONFIG);
    }
    void cancelledInputBoxCallsNothing()
    {
        QFETCH(QString, button);
        QFETCH(int, slot);
        LoadFake();
        OpenLink();
        MakeId(1, 2);
        LogOn();
        prompter.Clear();
        const int calls = fake->Calls(slot);
        const QStringList before = Enabled();
        prompter.Cancel();
        Press(button);
        QCOMPARE(fake->Calls(slot), calls);
        QCOMPARE(prompter.inputs.size(), 1);
        QCOMPARE(prompter.messages, QStringList());
        QCOMPARE(Enabled(), before); // a cancelled open keeps the link
    }

    void comBaudRate_data()
    {
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("baud");
        QTest::newRow("COM1") << "COM1" << 115200;
        QTest::newRow("COM2") << "COM2" << 115200;
        QTest::newRow("com1") << "com1" << 460800;
        QTest::newRow("COM3") << "COM3" << 460800;
        QTest::newRow("COM1 with a blank") << "COM1 " << 460800;
        QTest::newRow("device path") << "/dev/ttyUSB0" << 460800;
    }
    void comBaudRate()
    {
        QFETCH(QString, port);
        QFETCH(int, baud);
        LoadFake();
        prompter.Answer_(port);
        Press("btn_azel_com_init");
        QCOMPARE(QString::fromLatin1(fake->Var<char[256]>("fake_text")), port);
        QCOMPARE(fake->Var<std::int32_t>("fake_number"), baud);
    }

    void rotorNumber_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("rotor");
        QTest::newRow("1") << "1" << 1;
        QTest::newRow("letters") << "abc" << 0;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("trailing letter") << "2x" << 0;
        QTest::newRow("minus one") << "-1" << 65535;
        QTest::newRow("above 16 bits") << "70000" << 4464;
        QTest::newRow("percent sign") << "%1" << 0;
    }
    void rotorNumber()
    {
        QFETCH(QString, typed);
        QFETCH(int, rotor);
        LoadFake();
        OpenLink();
        prompter.Clear();
        fake->Var<float[2]>("fake_angles")[0] = 1.25f;
        prompter.Answer_(typed);
        Press("btn_angle");
        QCOMPARE(int(fake->Var<std::uint16_t>("fake_rotor")), rotor);
        QCOMPARE(prompter.messages, QStringList{QStringLiteral("ROTOR ") + typed + QStringLiteral(": 1.2")});
        // The rotor parameters caption takes the text as typed as well.
        QString caption;
        prompter.Answer_(typed);
        ClickInModal("Button1", [&](QWidget *w) { caption = w->windowTitle(); });
        Press("btn_angle3");
        QCOMPARE(int(fake->Var<std::uint16_t>("fake_rotor")), rotor);
        QCOMPARE(caption, QStringLiteral("CONFGI OF MOTOR ") + typed);
    }

    void logonCarriesTheIdentifier()
    {
        LoadFake();
        OpenLink();
        MakeId(0xCAFE, 0xBEEF);
        LogOn();
        QCOMPARE(fake->Var<azel_app_id>("fake_app_id").word1, 0xCAFEu);
        QCOMPARE(fake->Var<azel_app_id>("fake_app_id").word2, 0xBEEFu);
        fake->Var<azel_app_id>("fake_app_id") = {0, 0};
        Press("btn_angle5");
        QCOMPARE(fake->Var<azel_app_id>("fake_app_id").word2, 0xBEEFu);
    }

    void setAngleAlwaysRotorZero()
    {
        LoggedOnWithId();
        prompter.Answer_("3");
        Press("btn_angle");
        QCOMPARE(int(fake->Var<std::uint16_t>("fake_rotor")), 3);
        Form2->Edit1()->setText(QStringLiteral("45.5"));
        Form2->Edit2()->setText(QStringLiteral("not a number")); // one rotor: not read
        Form2->CheckBox1()->setChecked(true);
        ClickInModal("Button1");
        Press("btn_angle6");
        const auto sent = fake->Var<azel_angle_args>("fake_angle_sent");
        QCOMPARE(int(sent.rotor), 0);
        QCOMPARE(sent.angle, 45.5f);
        QCOMPARE(int(sent.calibration), 1);
        QCOMPARE(fake->Var<azel_app_id>("fake_app_id").word1, 1u);
        QCOMPARE(prompter.errors, QStringList());
        QCOMPARE(prompter.messages.last(), QStringLiteral("Ok"));
    }

    void setAnglesBothRows()
    {
        LoggedOnWithId();
        Form2->Edit1()->setText(QStringLiteral("10.25"));
        Form2->Edit2()->setText(QStringLiteral("350"));
        Form2->CheckBox1()->setChecked(false);
        bool secondRow = false;
        ClickInModal("Button1", [&](QWidget *) { secondRow = Form2->Edit2()->isVisible(); });
        Press("btn_angle7");
        QVERIFY(secondRow);
        const auto sent = fake->Var<azel_angles_args>("fake_angles_sent");
        QCOMPARE(sent.angles[0], 10.25f);
        QCOMPARE(sent.angles[1], 350.0f);
        QCOMPARE(int(sent.rotor), 0);
        QCOMPARE(int(sent.calibration), 0);
    }

    void angleDialogCancelSendsNothing()
    {
        LoggedOnWithId();
        for (const char *button : {"btn_angle6", "btn_angle7"}) {
            ClickInModal("Button2");
            Press(button);
        }
        QCOMPARE(fake->Calls(F_SET_ANGLE) + fake->Calls(F_SET_ANGLES), 0);
        QCOMPARE(prompter.messages, QStringList());
    }

    // A text that is not a number ends the action with an error box; the
    // program goes on.
    void conversionError_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("edit1");
        QTest::addColumn<QString>("edit2");
        QTest::addColumn<QString>("error");
        QTest::newRow("empty") << "btn_angle6" << "" << "0" << "\"\" is not a valid number";
        QTest::newRow("lone separator") << "btn_angle6" << "." << "0" << "\".\" is not a valid number";
        QTest::newRow("two separators") << "btn_angle6" << "1.2.3" << "0" << "\"1.2.3\" is not a valid number";
        QTest::newRow("pasted letters") << "btn_angle6" << "12a" << "0" << "\"12a\" is not a valid number";
        QTest::newRow("second row") << "btn_angle7" << "12" << "" << "\"\" is not a valid number";
    }
    void conversionError()
    {
        QFETCH(QString, button);
        QFETCH(QString, edit1);
        QFETCH(QString, edit2);
        QFETCH(QString, error);
        LoggedOnWithId();
        Form2->Edit1()->setText(edit1);
        Form2->Edit2()->setText(edit2);
        ClickInModal("Button1");
        Press(button);
        QCOMPARE(prompter.errors, QStringList{error});
        QCOMPARE(prompter.messages, QStringList());
        QCOMPARE(fake->Calls(F_SET_ANGLE) + fake->Calls(F_SET_ANGLES), 0);
        // Still usable afterwards.
        Form2->Edit1()->setText(QStringLiteral("1"));
        Form2->Edit2()->setText(QStringLiteral("2"));
        ClickInModal("Button1");
        Press(button);
        QCOMPARE(prompter.messages, QStringList{"Ok"});
    }

    void getConfigViewsTheBlock()
    {
        LoadFake();
        OpenLink();
        fake->Var<azel_config>("fake_config") = azel_config{1, 1, 0, 0, 1, 0, 1, 0, 3, 2, 4, 4, 0};
        bool cancelVisible = true;
        int control2 = -1;
        ClickInModal("Button1", [&](QWidget *w) {
            cancelVisible = w->findChild<QPushButton *>("Button2")->isVisible();
            // Viewing runs no template rule: the second pair shows as read.
            control2 = w->findChild<QComboBox *>("cbxControl2")->currentIndex();
        });
        Press("btn_angle2");
        QVERIFY(!cancelVisible);
        QCOMPARE(control2, 4);
        QCOMPARE(fake->Calls(F_SET_CONFIG), 0);
    }

    void setConfigEditsAndSends()
    {
        LoggedOnWithId();
        fake->Var<azel_config>("fake_config") = azel_config{4, 0, 1, 0, 1, 0, 1, 0, 3, 2, 1, 4, 0};
        ClickInModal("Button1", [](QWidget *w) {
            w->findChild<OptionGroup *>("UseShortWay")->findChildren<QRadioButton *>().at(1)->click();
        });
        Press("btn_angle8");
        const azel_config sent = fake->Var<azel_config>("fake_config_sent");
        const azel_config expected{4, 1, 1, 0, 1, 0, 1, 0, 3, 2, 1, 4, 0};
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(&sent), 13),
                 QByteArray(reinterpret_cast<const char *>(&expected), 13));
        QCOMPARE(prompter.messages, QStringList{"Ok"});
    }

    void setConfigEndsQuietly_data()
    {
        QTest::addColumn<int>("getResult");
        QTest::addColumn<QString>("dialogButton");
        QTest::addColumn<int>("badField");
        QTest::newRow("get fails") << AZEL_RECV_FAILED << "" << -1;
        QTest::newRow("get refused") << AZEL_BAD_PARAM << "" << -1;
        QTest::newRow("cancelled") << AZEL_OK << "Button2" << -1;
        QTest::newRow("closed by its frame") << AZEL_OK << "close" << -1;
        QTest::newRow("option byte 2") << AZEL_OK << "" << 1;
    }
    void setConfigEndsQuietly()
    {
        QFETCH(int, getResult);
        QFETCH(QString, dialogButton);
        QFETCH(int, badField);
        LoggedOnWithId();
        fake->Result(F_GET_CONFIG) = getResult;
        if (badField >= 0)
            reinterpret_cast<std::uint8_t *>(&fake->Var<azel_config>("fake_config"))[badField] = 2;
        bool dialogShown = false;
        WhenModal([&](QWidget *w) {
            dialogShown = true;
            CloseBy(w, dialogButton.isEmpty() ? QStringLiteral("Button1") : dialogButton);
        });
        Press("btn_angle8");
        QCOMPARE(fake->Calls(F_GET_CONFIG), 1);
        QCOMPARE(fake->Calls(F_SET_CONFIG), 0);
        QCOMPARE(dialogShown, !dialogButton.isEmpty());
        QCOMPARE(prompter.messages, QStringList());
        QCOMPARE(prompter.errors,
                 badField >= 0 ? QStringList{"List index (2) out of bounds"} : QStringList());
    }

    void setRotorConfigKeepsCaptionAndReserved()
    {
        LoggedOnWithId();
        const azel_rotor_config block = SampleRotorConfig();
        fake->Var<azel_rotor_config>("fake_rotor_config") = block;
        prompter.Answer_("1");
        ClickInModal("Button1");
        Press("btn_angle3");
        QCOMPARE(frmRotorParams->windowTitle(), QStringLiteral("CONFGI OF MOTOR 1"));
        QString caption;
        prompter.Answer_("1");
        ClickInModal("Button1", [&](QWidget *w) {
            caption = w->windowTitle();
            w->findChild<QSpinBox *>("MaxPower")->setValue(77);
        });
        Press("btn_angle9");
        QCOMPARE(caption, QStringLiteral("CONFGI OF MOTOR 1"));
        QCOMPARE(int(fake->Var<std::uint16_t>("fake_rotor")), 1);
        azel_rotor_config expected = block;
        expected.max_power = 77;
        const azel_rotor_config sent = fake->Var<azel_rotor_config>("fake_rotor_config_sent");
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(&sent), 36),
                 QByteArray(reinterpret_cast<const char *>(&expected), 36));
        QCOMPARE(prompter.messages, QStringList{"Ok"});
    }

    void setRotorConfigEndsQuietly_data()
    {
        QTest::addColumn<int>("getResult");
        QTest::addColumn<QString>("dialogButton");
        QTest::addColumn<bool>("badState");
        QTest::newRow("get fails") << AZEL_ERROR << "" << false;
        QTest::newRow("cancelled") << AZEL_OK << "Button2" << false;
        QTest::newRow("Default then Cancel") << AZEL_OK << "Button3" << false;
        QTest::newRow("state byte 2") << AZEL_OK << "" << true;
    }
    void setRotorConfigEndsQuietly()
    {
        QFETCH(int, getResult);
        QFETCH(QString, dialogButton);
        QFETCH(bool, badState);
        LoggedOnWithId();
        fake->Result(F_GET_ROTOR_CONFIG) = getResult;
        fake->Var<azel_rotor_config>("fake_rotor_config").pulses_timeout = 1;
        if (badState)
            fake->Var<azel_rotor_config>("fake_rotor_config").state = 2;
        bool dialogShown = false;
        WhenModal([&](QWidget *w) {
            dialogShown = true;
            if (dialogButton == "Button3")
                w->findChild<QPushButton *>("Button3")->click();
            w->findChild<QPushButton *>(dialogButton == "Button3" ? "Button2" : "Button2")->click();
        });
        prompter.Answer_("0");
        Press("btn_angle9");
        QCOMPARE(fake->Calls(F_GET_ROTOR_CONFIG), 1);
        QCOMPARE(fake->Calls(F_SET_ROTOR_CONFIG), 0);
        QCOMPARE(dialogShown, !dialogButton.isEmpty());
        QCOMPARE(prompter.messages, QStringList());
        QCOMPARE(prompter.errors, badState ? QStringList{"List index (2) out of bounds"} : QStringList());
    }

    void freeLibEndsEverything()
    {
        LoggedOnWithId();
        prompter.Clear();
        Press("btnFree");
        QCOMPARE(prompter.messages, QStringList{"DLL unloaded"});
        QCOMPARE(fake->Calls(F_FREE), 1);
        QCOMPARE(Enabled(), QStringList{"acLoadLib"});
        QVERIFY(LibHandle == nullptr);
        // No set button can reach the empty table.
        for (const char *button : {"btn_angle6", "btn_angle7", "btn_angle8", "btn_angle9"})
            QVERIFY(!Form1->findChild<QPushButton *>(button)->isEnabled());
    }

    void idleRecomputesTheActions()
    {
        LoadLib(fake->path);
        Form1->findChild<QPushButton *>("btnLoad")->click();
        QCOMPARE(prompter.messages, QStringList{"DLL loaded"});
        // Nothing has waited for events yet.
        QVERIFY(!Form1->findChild<QAction *>("acFreeLib")->isEnabled());
        QEventLoop loop;
        connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, &loop,
                &QEventLoop::quit, Qt::QueuedConnection);
        loop.exec();
        QVERIFY(Form1->findChild<QAction *>("acFreeLib")->isEnabled());
        QVERIFY(!Form1->findChild<QAction *>("acLoadLib")->isEnabled());
    }

    void closingTheWindowKeepsTheLibrary()
    {
        LoggedOnWithId();
        Form1->show();
        QVERIFY(Form1->close());
        forms.reset();
        QCOMPARE(fake->Calls(F_FREE), 0);
        QVERIFY(LibHandle != nullptr);
    }

    // Without a script the form uses the real boxes: the error of an action
    // comes up as a critical box captioned "Rotorpanel".
    void errorReachesTheRealErrorBox()
    {
        LoggedOnWithId();
        Form1->SetPrompter(nullptr);
        Form2->Edit1()->setText(QStringLiteral("4..5"));
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        ClickInModal("Button1");
        WhenModalOf<QMessageBox>([&](QMessageBox *box) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->button(QMessageBox::Ok)->click();
        });
        Press("btn_angle6");
        QCOMPARE(title, QStringLiteral("Rotorpanel"));
        QCOMPARE(text, QStringLiteral("\"4..5\" is not a valid number"));
        QCOMPARE(icon, QMessageBox::Critical);
        QCOMPARE(fake->Calls(F_SET_ANGLE), 0);
    }

    // Plain messages carry the program's name as their caption, as the
    // error boxes do.
    void plainMessageCaption()
    {
        Form1->SetPrompter(nullptr);
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        WhenModalOf<QMessageBox>([&](QMessageBox *box) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->button(QMessageBox::Ok)->click();
        });
        QVERIFY(LoadLib(fake->path));
        Press("btnLoad");
        QCOMPARE(text, QStringLiteral("DLL loaded"));
        QCOMPARE(title, QStringLiteral("Rotorpanel"));
        QCOMPARE(icon, QMessageBox::Information);
    }

    void realBoxes()
    {
        DialogPrompter boxes(Form1);
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        auto read = [&](QWidget *w) {
            auto *box = qobject_cast<QMessageBox *>(w);
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->button(QMessageBox::Ok)->click();
        };
        WhenModal(read);
        boxes.ShowError(QStringLiteral("Bad parameters."));
        QCOMPARE(title, QStringLiteral("Rotorpanel"));
        QCOMPARE(text, QStringLiteral("Bad parameters."));
        QCOMPARE(icon, QMessageBox::Critical);
        WhenModal(read);
        boxes.ShowMessage(QStringLiteral("DLL loaded"));
        QCOMPARE(title, QStringLiteral("Rotorpanel"));
        QCOMPARE(text, QStringLiteral("DLL loaded"));
        QCOMPARE(icon, QMessageBox::Information);

        QString prompt, shownDefault;
        WhenModal([&](QWidget *w) {
            auto *input = qobject_cast<QInputDialog *>(w);
            QVERIFY(input);
            title = input->windowTitle();
            prompt = input->labelText();
            shownDefault = input->textValue();
            input->setTextValue(QStringLiteral("COM2"));
            input->accept();
        });
        QString value = QStringLiteral("COM1");
        QVERIFY(boxes.InputQuery(QStringLiteral("Rotorpanel"), QStringLiteral("COM port number"), value));
        QCOMPARE(title, QStringLiteral("Rotorpanel"));
        QCOMPARE(prompt, QStringLiteral("COM port number"));
        QCOMPARE(shownDefault, QStringLiteral("COM1"));
        QCOMPARE(value, QStringLiteral("COM2"));
        WhenModal([](QWidget *w) { qobject_cast<QDialog *>(w)->reject(); });
        QVERIFY(!boxes.InputQuery(QStringLiteral("Tets"), QStringLiteral("Host"), value));
        QCOMPARE(value, QStringLiteral("COM2"));
    }

private:
    void LoadFake()
    {
        QVERIFY(LoadLib(fake->path));
        Press("btnLoad");
        QCOMPARE(prompter.messages.last(), QStringLiteral("DLL loaded"));
    }
    void OpenLink()
    {
        prompter.Answer_("/dev/ttyS9");
        Press("btn_azel_com_init");
        QCOMPARE(prompter.messages.last(), QStringLiteral("Success."));
    }
    void MakeId(std::uint32_t w1, std::uint32_t w2)
    {
        fake->Var<azel_app_id>("fake_new_id") = {w1, w2};
        Press("btn_azel_new_app_id");
    }
    void LogOn()
    {
        Press("btn_angle4");
        QCOMPARE(prompter.messages.last(), QStringLiteral("Ok"));
    }
    void LoggedOnWithId()
    {
        LoadFake();
        OpenLink();
        MakeId(1, 2);
        LogOn();
        prompter.Clear();
    }

    std::unique_ptr<FakeLibrary> fake;
};

QTEST_MAIN(MainFormTest)
#include "rotorpanel_mainform_test.moc"
