// The motor configuration dialog: load and store of the thirteen bytes, the
// template rule, the second-channel rule, and viewing versus editing.
#include "motor_config_form.h"
#include "option_group.h"
#include "panel_support.h"

#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>
#include <QtTest>

namespace {

// Lets a test write a record as its raw bytes in storage order: byte 0 is the template, 1 to 7 are
// two-way options, 8 to 11 are control 1, protocol 1, control 2 and protocol 2, and 12 is the
// pairing. There is no bounds check, so a list must not be longer than the record.
azel_config Block(std::initializer_list<int> bytes)
{
    // The braces zero the record, so a list shorter than thirteen values leaves the rest at 0.
    azel_config c{};
    auto *p = reinterpret_cast<std::uint8_t *>(&c);
    int i = 0;
    for (int b : bytes)
        p[i++] = static_cast<std::uint8_t>(b);
    return c;
}

// Copies the whole record into a byte array so that one QCOMPARE covers every field. Comparing the
// result with thirteen zero bytes, as startsWithItemZero does, also pins the size of the record.
QByteArray Bytes(const azel_config &c) { return QByteArray(reinterpret_cast<const char *>(&c), sizeof c); }

const char *const kGroups[] = {"UseShortWay", "UseElevationMap", "ConstElevationMap", "MouseControl",
                               "StartRotor",  "StopRotor",       "ShowAzimuth",       "PairRotors"};
// The order here fixes the first four digits of enabledFlags, and the expected strings in the
// tests depend on it.
const char *const kFrames[] = {"gControl1", "gProtocol1", "gControl2", "gProtocol2"};

} // namespace

// Each test loads a record into the form, drives the controls or the modal dialog, and stores the
// record back for comparison. Several expectations, such as zeros after a stopped load, hold only
// if the form starts each test and each data row with everything at item zero.
class MotorConfigTest : public DialogTest<TForm3> {
    Q_OBJECT
private slots:
    void designTexts()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Motor configuration"));
        const std::pair<const char *, const char *> titles[] = {
            {"GroupBox1", " Template "},         {"UseShortWay", " Use short way "},
            {"UseElevationMap", " Use elevation map "}, {"ConstElevationMap", " Const elevation map "},
            {"MouseControl", " Mouse control "}, {"StartRotor", " Start rotor "},
            {"StopRotor", " Stop rotor "},       {"ShowAzimuth", " Show azimuth "},
            {"gControl1", " Control 1 via "},    {"gProtocol1", " Protocol 1 "},
            {"gControl2", " Control 2 via "},    {"gProtocol2", " Protocol 2 "},
            {"PairRotors", " Pair rotors "}};
        for (const auto &[name, title] : titles)
            QCOMPARE(frame(name)->title(), QString::fromLatin1(title));
        // The position of a text is the value stored for it: with StartRotor, 0 is IMMEDIATELY and
        // 1 is SOFTLY.
        const std::pair<const char *, QStringList> items[] = {
            {"UseShortWay", {"OFF", "ON"}},         {"StartRotor", {"IMMEDIATELY", "SOFTLY"}},
            {"StopRotor", {"IMMEDIATELY", "SOFTLY"}}, {"ShowAzimuth", {"NORMAL", "MATH"}},
            {"PairRotors", {"OFF", "ON"}},          {"MouseControl", {"OFF", "ON"}},
            {"UseElevationMap", {"OFF", "ON"}},     {"ConstElevationMap", {"OFF", "ON"}}};
        for (const auto &[name, texts] : items)
            QCOMPARE(radioTexts(name), texts);
        QCOMPARE(listTexts("cbxTemplate"),
                 QStringList({"1:NC, 2:NC", "1:AZ, 2:NC", "1:NC, 2:EL", "1:AZ, 2:EL", "1:AZ, 2:AZ"}));
        const QStringList control{"NONE", "COM 0", "COM 1", "ETH", "USB"};
        const QStringList protocol{"NONE", "VORNA P1", "VORNA P2", "VORNA TRION", "YAESU"};
        QCOMPARE(listTexts("cbxControl1"), control);
        QCOMPARE(listTexts("cbxControl2"), control);
        QCOMPARE(listTexts("cbxProtocol1"), protocol);
        QCOMPARE(listTexts("cbxProtocol2"), protocol);
        QCOMPARE(button("Button1")->text(), QStringLiteral("Ok"));
        QCOMPARE(button("Button2")->text(), QStringLiteral("Cancel"));
        // Equal minimum and maximum sizes mean the user cannot resize the dialog.
        QCOMPARE(form->minimumSize(), form->maximumSize());
    }

    void startsWithItemZero()
    {
        // Filled with 9 beforehand, so a byte that StoreConfig failed to write would show up as a
        // 9 instead of passing as zero.
        azel_config stored = Block({9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9});
        form->StoreConfig(stored);
        QCOMPARE(Bytes(stored), QByteArray(13, '\0'));
    }

    void loadAndStoreEveryField()
    {
        // Every byte at its largest item, so a field mapped to the wrong
        // control shows.
        const azel_config block = Block({3, 1, 0, 1, 0, 1, 0, 1, 4, 3, 2, 1, 1});
        form->LoadConfig(block);
        QCOMPARE(list("cbxTemplate")->currentText(), QStringLiteral("1:AZ, 2:EL"));
        QCOMPARE(list("cbxControl1")->currentText(), QStringLiteral("USB"));
        QCOMPARE(list("cbxProtocol1")->currentText(), QStringLiteral("VORNA TRION"));
        QCOMPARE(list("cbxControl2")->currentText(), QStringLiteral("COM 1"));
        QCOMPARE(list("cbxProtocol2")->currentText(), QStringLiteral("VORNA P1"));
        azel_config stored{};
        form->StoreConfig(stored);
        QCOMPARE(Bytes(stored), Bytes(block));
        // The block above has several options at 1 together, so two of them swapped could go
        // unnoticed. Here a single option is set at a time: with field 3 the record is 0, 0, 0, 1
        // and then zeros, and only that byte may come back as 1.
        for (int field = 1; field <= 7; ++field) {
            azel_config one{};
            reinterpret_cast<std::uint8_t *>(&one)[field] = 1;
            form->LoadConfig(one);
            azel_config back{};
            form->StoreConfig(back);
            QCOMPARE(Bytes(back), Bytes(one));
        }
    }

    void optionByteWithoutItemStopsTheLoad_data()
    {
        QTest::addColumn<int>("field");
        // Samples the first, a middle and the last of the seven options, then the pairing byte,
        // which sits behind the four lists.
        for (int field : {1, 4, 7, 12})
            QTest::newRow(qPrintable(QString::number(field))) << field;
    }
    void optionByteWithoutItemStopsTheLoad()
    {
        QFETCH(int, field);
        // Every byte is nonzero, so a loaded field can be told from one still at its starting
        // zero. The groups have items 0 and 1 only, which makes the 2 written on the next line a
        // value without an item.
        azel_config block = Block({2, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1});
        reinterpret_cast<std::uint8_t *>(&block)[field] = 2;
        ExpectNoItemTwo([&] { form->LoadConfig(block); });
        azel_config stored{};
        form->StoreConfig(stored);
        // The fields before the bad one were loaded, none after it.
        for (int i = 0; i < 13; ++i) {
            // With field 4 the stored record must be 2, 1, 1, 1 followed by nine zeros. With field
            // 12 all four lists keep their 2 although the template is 2, so loading by itself does
            // not apply the template rule.
            const int expected = i < field ? reinterpret_cast<std::uint8_t *>(&block)[i] : 0;
            QCOMPARE(int(reinterpret_cast<std::uint8_t *>(&stored)[i]), expected);
        }
    }

    void listIgnoresByteWithoutItem()
    {
        // The first load gives the lists known selections. The second offers values past their
        // last index, 4, and each list must keep what it had. The option bytes stay at 0 in both,
        // since a bad one there would stop the load before it reached the lists.
        form->LoadConfig(Block({2, 0, 0, 0, 0, 0, 0, 0, 3, 1, 2, 4, 0}));
        form->LoadConfig(Block({5, 0, 0, 0, 0, 0, 0, 0, 200, 5, 255, 6, 0}));
        azel_config stored{};
        form->StoreConfig(stored);
        QCOMPARE(Bytes(stored), Bytes(Block({2, 0, 0, 0, 0, 0, 0, 0, 3, 1, 2, 4, 0})));
    }

    void listWithoutSelectionStores255()
    {
        // Index -1 is Qt's value for no selection, and narrowed to a byte it becomes 255. Loading
        // does not reverse this: listIgnoresByteWithoutItem shows a 255 leaving the current
        // selection alone.
        list("cbxProtocol2")->setCurrentIndex(-1);
        azel_config stored{};
        form->StoreConfig(stored);
        QCOMPARE(int(stored.protocol2), 255);
    }

    // Editing opens with the template rule applied to the loaded record.
    void templateRuleOnEdit_data()
    {
        QTest::addColumn<int>("templ");
        QTest::addColumn<int>("pair");
        QTest::addColumn<QString>("enabled");  // frames, as 4 flags c1 p1 c2 p2, then PairRotors
        QTest::addColumn<QByteArray>("stored"); // control1 protocol1 control2 protocol2 pair
        // The explicit length is needed because the data contains zero bytes, at which a plain C
        // string would end.
        QTest::newRow("0 1:NC, 2:NC") << 0 << 1 << "00000" << QByteArray("\0\0\0\0\0", 5);
        QTest::newRow("1 1:AZ, 2:NC") << 1 << 1 << "11000" << QByteArray("\3\4\0\0\0", 5);
        QTest::newRow("2 1:NC, 2:EL") << 2 << 1 << "11000" << QByteArray("\3\4\0\0\0", 5);
        QTest::newRow("3 1:AZ, 2:EL") << 3 << 0 << "11000" << QByteArray("\3\4\0\0\0", 5);
        // While paired, the second pair is disabled but keeps its 2 and 1. Templates 0 to 3
        // instead set it to zero.
        QTest::newRow("4 paired") << 4 << 1 << "11001" << QByteArray("\3\4\2\1\1", 5);
        QTest::newRow("4 not paired") << 4 << 0 << "11111" << QByteArray("\3\4\2\1\0", 5);
    }
    void templateRuleOnEdit()
    {
        QFETCH(int, templ);
        QFETCH(int, pair);
        QFETCH(QString, enabled);
        QFETCH(QByteArray, stored);
        // All rows load the same 3, 4, 2, 1 into the lists, so any difference in the stored bytes
        // comes from the template and the pairing.
        form->LoadConfig(Block({templ, 1, 1, 1, 1, 1, 1, 1, 3, 4, 2, 1, pair}));
        QString seen;
        // Has to be set up before ShowConfig, which does not return until the dialog is closed.
        // The lambda runs while the dialog is open and only records the flags; they are compared
        // afterwards.
        ClickInModal("Button1", [&](QWidget *) { seen = enabledFlags(); });
        QVERIFY(form->ShowConfig(true));
        QCOMPARE(seen, enabled);
        azel_config out{};
        form->StoreConfig(out);
        // Offset 8 skips the template and the seven options, leaving the four lists and the
        // pairing byte.
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(&out) + 8, 5), stored);
        QCOMPARE(int(out.template_), templ);
        QCOMPARE(int(out.use_short_way), 1);
    }

    void changingTemplate()
    {
        // Starts unpaired with 1, 1, 3, 2 in the lists, so each reset to index 0 below is a
        // visible change.
        form->LoadConfig(Block({4, 0, 0, 0, 0, 0, 0, 0, 1, 1, 3, 2, 0}));
        ClickInModal("Button1", [&](QWidget *) {
            // 4 to 2: second pair reset and disabled, pairing off and disabled.
            chooseTemplate(2);
            QCOMPARE(enabledFlags(), QStringLiteral("11000"));
            QCOMPARE(list("cbxControl2")->currentIndex(), 0);
            QCOMPARE(list("cbxProtocol2")->currentIndex(), 0);
            QCOMPARE(list("cbxControl1")->currentIndex(), 1);
            // Back to 4: pairing enabled and still off, so the second pair opens.
            chooseTemplate(4);
            QCOMPARE(enabledFlags(), QStringLiteral("11111"));
            QCOMPARE(group("PairRotors")->ItemIndex(), 0);
            // Template 0 resets the first pair as well.
            chooseTemplate(0);
            QCOMPARE(enabledFlags(), QStringLiteral("00000"));
            QCOMPARE(list("cbxControl1")->currentIndex(), 0);
            QCOMPARE(list("cbxProtocol1")->currentIndex(), 0);
        });
        QVERIFY(form->ShowConfig(true));
    }

    void pairingKeepsTheSecondPair()
    {
        form->LoadConfig(Block({4, 0, 0, 0, 0, 0, 0, 0, 1, 1, 3, 2, 1}));
        ClickInModal("Button1", [&](QWidget *) {
            QCOMPARE(enabledFlags(), QStringLiteral("11001"));
            QCOMPARE(list("cbxControl2")->currentText(), QStringLiteral("ETH"));
            // Switching the pairing only enables or disables the second pair's frames. The
            // selections survive both directions, so 3 and 2 are still stored after pairing is
            // turned on again.
            clickItem("PairRotors", 0);
            QCOMPARE(enabledFlags(), QStringLiteral("11111"));
            QCOMPARE(list("cbxControl2")->currentText(), QStringLiteral("ETH"));
            QCOMPARE(list("cbxProtocol2")->currentText(), QStringLiteral("VORNA P2"));
            clickItem("PairRotors", 1);
            QCOMPARE(enabledFlags(), QStringLiteral("11001"));
        });
        QVERIFY(form->ShowConfig(true));
        azel_config out{};
        form->StoreConfig(out);
        QCOMPARE(int(out.control2), 3);
        QCOMPARE(int(out.protocol2), 2);
        QCOMPARE(int(out.pair_rotors), 1);
    }

    void secondChannelRuleOnAnyGroup_data()
    {
        QTest::addColumn<int>("templ");
        QTest::addColumn<bool>("secondPair");
        QTest::newRow("template 3") << 3 << false;
        QTest::newRow("template 4, not paired") << 4 << true;
    }
    void secondChannelRuleOnAnyGroup()
    {
        QFETCH(int, templ);
        QFETCH(bool, secondPair);
        form->LoadConfig(Block({templ, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
        ClickInModal("Button1", [&](QWidget *) {
            for (const char *name : kGroups) {
                // PairRotors is left out because choosing its item 1 would itself close the second
                // pair under template 4, and under template 3 the group is disabled.
                if (QByteArray(name) == "PairRotors")
                    continue;
                // Turn the frames the other way first, so the rule must act.
                frame("gControl2")->setEnabled(!secondPair);
                frame("gProtocol2")->setEnabled(!secondPair);
                // The record was loaded with every option at 0, so clicking item 1 is a real
                // change of selection for each group.
                clickItem(name, 1);
                QCOMPARE(frame("gControl2")->isEnabled(), secondPair);
                QCOMPARE(frame("gProtocol2")->isEnabled(), secondPair);
            }
        });
        QVERIFY(form->ShowConfig(true));
    }

    void secondChannelRuleResetsNothing()
    {
        // Viewing leaves a template-1 record with a second pair as it is;
        // a click then disables that pair without resetting it.
        form->LoadConfig(Block({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 4, 0}));
        // Calls the handler directly without opening the dialog, so the template rule that runs at
        // the start of editing cannot reset the second pair first.
        form->UseShortWayClick();
        QVERIFY(!frame("gControl2")->isEnabled());
        azel_config out{};
        form->StoreConfig(out);
        QCOMPARE(int(out.control2), 3);
        QCOMPARE(int(out.protocol2), 4);
    }

    void viewingShowsTheRecordAndOnlyOk()
    {
        form->LoadConfig(Block({1, 1, 0, 1, 0, 1, 0, 1, 2, 2, 3, 4, 1}));
        QString seenEnabled;
        // Each flag starts at the opposite of what is expected, so the checks fail if the lambda
        // never runs.
        bool cancelVisible = true, okEnabled = false, templateEnabled = true, groupsEnabled = true;
        ClickInModal("Button1", [&](QWidget *) {
            seenEnabled = enabledFlags();
            // Has to be read inside the lambda, because a widget counts as visible only while its
            // window is shown.
            cancelVisible = button("Button2")->isVisible();
            okEnabled = button("Button1")->isEnabled();
            templateEnabled = frame("GroupBox1")->isEnabled();
            // Cleared and then combined with OR, so a single group left enabled is enough to fail
            // the check.
            groupsEnabled = false;
            for (const char *name : kGroups)
                groupsEnabled = groupsEnabled || group(name)->isEnabled();
        });
        // Viewing returns false even when it is closed with Ok, so a true result always means an
        // accepted edit.
        QVERIFY(!form->ShowConfig(false));
        QCOMPARE(seenEnabled, QStringLiteral("00000"));
        QVERIFY(!cancelVisible);
        QVERIFY(okEnabled);
        QVERIFY(!templateEnabled);
        QVERIFY(!groupsEnabled);
        // Viewing runs no rule: the record is shown unchanged.
        azel_config out{};
        form->StoreConfig(out);
        QCOMPARE(Bytes(out), Bytes(Block({1, 1, 0, 1, 0, 1, 0, 1, 2, 2, 3, 4, 1})));

        // A following edit enables everything again, then runs the rule.
        bool allGroups = false, cancelShown = false;
        ClickInModal("Button1", [&](QWidget *) {
            // Combined with AND, starting from the template frame, so one control left disabled by
            // the earlier viewing fails the check. PairRotors is excluded because template 1 keeps
            // it disabled, as the last digit of 11000 shows.
            allGroups = frame("GroupBox1")->isEnabled();
            for (const char *name : kGroups)
                if (QByteArray(name) != "PairRotors")
                    allGroups = allGroups && group(name)->isEnabled();
            cancelShown = button("Button2")->isVisible();
            seenEnabled = enabledFlags();
        });
        QVERIFY(form->ShowConfig(true));
        QVERIFY(allGroups);
        QVERIFY(cancelShown);
        QCOMPARE(seenEnabled, QStringLiteral("11000"));
    }

    void cancelAndFrameClose_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "Button2";
        QTest::newRow("closed by its frame") << "close";
    }
    void cancelAndFrameClose()
    {
        QFETCH(QString, how);
        // Arranged before ShowConfig for the same reason as the clicks in the other tests: the
        // call blocks while the dialog is open. Both ways of leaving must give false.
        CloseModalBy(how);
        QVERIFY(!form->ShowConfig(true));
    }

private:
    // Finds a child by object name and type, and gives null if none matches. The tests use the
    // result unchecked, so a renamed control crashes them rather than failing a comparison.
    OptionGroup *group(const char *name) { return form->findChild<OptionGroup *>(name); }
    // Also used with the names of option groups, in designTexts for instance, so it reaches both
    // plain frames and groups.
    QGroupBox *frame(const char *name) { return form->findChild<QGroupBox *>(name); }
    QComboBox *list(const char *name) { return form->findChild<QComboBox *>(name); }
    QPushButton *button(const char *name) { return form->findChild<QPushButton *>(name); }
    QStringList radioTexts(const char *name)
    {
        QStringList texts;
        // Reads the buttons in child order, the same order by which clickItem picks its index.
        for (auto *r : group(name)->findChildren<QRadioButton *>())
            texts << r->text();
        return texts;
    }
    QStringList listTexts(const char *name)
    {
        QStringList texts;
        for (int i = 0; i < list(name)->count(); ++i)
            texts << list(name)->itemText(i);
        return texts;
    }
    // Builds five digits, the four frames in kFrames order and then PairRotors. For example, 11001
    // means the first pair is open, the second is closed and pairing can be changed.
    QString enabledFlags()
    {
        QString flags;
        for (const char *name : kFrames)
            flags += frame(name)->isEnabled() ? '1' : '0';
        flags += group("PairRotors")->isEnabled() ? '1' : '0';
        return flags;
    }
    void clickItem(const char *name, int index)
    {
        // A click on a disabled radio button does nothing in Qt, so the group must be enabled for
        // the selection to change.
        group(name)->findChildren<QRadioButton *>().at(index)->click();
    }
    // As the user does it: open the list and pick the item.
    void chooseTemplate(int index)
    {
        QComboBox *box = list("cbxTemplate");
        box->setCurrentIndex(index);
        // Qt emits activated only for a choice made by the user, not for setCurrentIndex, so the
        // signal is sent by hand after the index is in place.
        emit box->activated(index);
    }
};

// Supplies a main that creates the application object and runs the private slots as tests, once
// per row where a matching _data slot exists. The moc include after it is needed because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(MotorConfigTest)
#include "rotorpanel_motor_config_test.moc"
