// The rotor parameters dialog: mapping with rounding and range holding,
// viewing versus editing, and the factory defaults.
#include "motor_params_form.h"
#include "option_group.h"
#include "panel_support.h"

#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>
#include <QtTest>

#include <algorithm>
#include <cmath>

Q_DECLARE_METATYPE(azel_rotor_config)

namespace {

QByteArray Bytes(const azel_rotor_config &c) { return QByteArray(reinterpret_cast<const char *>(&c), sizeof c); }

} // namespace

class MotorParamsTest : public DialogTest<TfrmRotorParams> {
    Q_OBJECT
private slots:
    void designTexts()
    {
        QCOMPARE(form->windowTitle(), QStringLiteral("Rotor params"));
        const std::pair<const char *, const char *> titles[] = {
            {"gState", " State (readonly) "}, {"gType", " Type (readonly) "}, {"gKing", " Kind (readonly) "},
            {"gInput", " Input "}, {"gAngles", " Angle boundaries "}, {"gStartRamp", " Start ramp function "},
            {"gStopRamp", " Stop ramp function "}, {"gOther", " Other "}};
        for (const auto &[name, title] : titles)
            QCOMPARE(form->findChild<QGroupBox *>(name)->title(), QString::fromLatin1(title));
        const std::pair<const char *, QStringList> items[] = {{"gState", {"OFF", "ON"}},
                                                              {"gType", {"DIGITAL", "ANALOG"}},
                                                              {"gKing", {"AZIMUTH", "ELEVATION"}},
                                                              {"gInput", {"MECHANIC", "ELECTRONIC"}}};
        for (const auto &[name, texts] : items) {
            QStringList seen;
            for (auto *r : form->findChild<OptionGroup *>(name)->findChildren<QRadioButton *>())
                seen << r->text();
            QCOMPARE(seen, texts);
        }
        // The labels of each frame, in the order they read.
        const std::pair<const char *, QStringList> labels[] = {
            {"gAngles", {"Min angle:", "degree", "Max angle:", "degree"}},
            {"gStartRamp",
             {"Time 1:", "s,   2:", "s,   3:", "s", "Power 1:", "%, 2:", "%, 3:", "%", "Max power:", "%"}},
            {"gStopRamp",
             {"Time 1:", "s,   2:", "s,   3:", "s", "Power 1:", "%, 2:", "%, 3:", "%", "Stop at:",
              "degree\n(overtaking before stop angle)"}},
            {"gOther", {"Pulses timeout:", "s", "Gear:", "degree/pulse"}}};
        for (const auto &[name, texts] : labels) {
            QStringList seen;
            for (auto *l : form->findChild<QGroupBox *>(name)->findChildren<QLabel *>())
                seen << l->text();
            QCOMPARE(seen, texts);
        }
        const QStringList buttons{"Ok", "Cancel", "Default"};
        for (int i = 0; i < 3; ++i)
            QCOMPARE(button(i + 1)->text(), buttons[i]);
        QCOMPARE(form->minimumSize(), form->maximumSize());
    }

    // Every label's text keeps clear of the spin boxes in its row, before
    // and after it, in the font the dialog is shown with.
    void labelsClearTheSpinBoxes()
    {
        constexpr int kGap = 3;
        QStringList tight;
        int pairs = 0;
        for (auto *frame : form->findChildren<QGroupBox *>()) {
            const auto spins = frame->findChildren<QAbstractSpinBox *>(Qt::FindDirectChildrenOnly);
            for (auto *label : frame->findChildren<QLabel *>(Qt::FindDirectChildrenOnly)) {
                int width = 0;
                for (const QString &line : label->text().split(QLatin1Char('\n')))
                    width = std::max(width, label->fontMetrics().horizontalAdvance(line));
                const int left = label->x() + label->contentsRect().left(), right = left + width;
                for (auto *spin : spins) {
                    const QRect box = spin->geometry();
                    if (box.bottom() < label->y() || box.top() > label->geometry().bottom())
                        continue; // another row
                    ++pairs;
                    const bool clear = box.left() >= label->x() ? right + kGap <= box.left()
                                                                : box.left() + box.width() + kGap <= left;
                    if (!clear)
                        tight << QStringLiteral("%1 (text %2..%3) and %4 (%5..%6)")
                                     .arg(label->text())
                                     .arg(left)
                                     .arg(right)
                                     .arg(spin->objectName())
                                     .arg(box.left())
                                     .arg(box.left() + box.width());
                }
            }
        }
        QVERIFY2(tight.isEmpty(), qPrintable(tight.join(QStringLiteral("; "))));
        QVERIFY2(pairs >= 40, qPrintable(QString::number(pairs)));
    }

    void rangesAndValuesAtCreation()
    {
        struct Range {
            const char *name;
            int lo, hi, value;
        };
        const Range ranges[] = {{"MinAngle", -180, 540, -180},  {"MaxAngle", -180, 540, 540},
                                {"StartTime1", 0, 30, 0},       {"StartTime3", 0, 30, 0},
                                {"StartPower2", 0, 100, 0},     {"MaxPower", 0, 100, 100},
                                {"StopTime2", 0, 30, 0},        {"StopPower3", 0, 100, 0},
                                {"StopAt", 0, 30, 0},           {"PulsesTimeout", 1, 10, 1}};
        for (const Range &r : ranges) {
            auto *spin = form->findChild<QSpinBox *>(r.name);
            QVERIFY2(spin, r.name);
            QCOMPARE(spin->minimum(), r.lo);
            QCOMPARE(spin->maximum(), r.hi);
            QCOMPARE(spin->value(), r.value);
            QCOMPARE(spin->singleStep(), 1);
        }
        auto *gear = form->findChild<QDoubleSpinBox *>("Gear");
        QCOMPARE(gear->decimals(), 6);
        QCOMPARE(gear->minimum(), 0.000001);
        QCOMPARE(gear->maximum(), 10.0);
        QCOMPARE(gear->singleStep(), 0.000001);
        QCOMPARE(gear->value(), 0.000001);
        QCOMPARE(gear->text(), QStringLiteral("0.000001"));
    }

    void roundTripKeepsEveryFieldAndReserved()
    {
        const azel_rotor_config in = SampleRotorConfig();
        form->LoadRotorConfig(in);
        azel_rotor_config out{};
        out.reserved[0] = 1;
        out.reserved[1] = 2;
        form->StoreRotorConfig(out);
        azel_rotor_config expected = in;
        expected.reserved[0] = 1; // not written by the store
        expected.reserved[1] = 2;
        QCOMPARE(Bytes(out), Bytes(expected));
    }

    void roundingAndHolding_data()
    {
        QTest::addColumn<azel_rotor_config>("in");
        QTest::addColumn<azel_rotor_config>("out");
        auto row = [](const char *name, auto change, auto expect) {
            azel_rotor_config in = SampleRotorConfig(), out = SampleRotorConfig();
            change(in);
            expect(out);
            QTest::newRow(name) << in << out;
        };
        row("12.5 rounds to 12", [](auto &c) { c.min_angle = 12.5f; }, [](auto &c) { c.min_angle = 12.0f; });
        row("13.5 rounds to 14", [](auto &c) { c.max_angle = 13.5f; }, [](auto &c) { c.max_angle = 14.0f; });
        row("-179.5 rounds to -180", [](auto &c) { c.min_angle = -179.5f; }, [](auto &c) { c.min_angle = -180.0f; });
        row("12.6 rounds to 13", [](auto &c) { c.min_angle = 12.6f; }, [](auto &c) { c.min_angle = 13.0f; });
        row("-200 held at -180", [](auto &c) { c.min_angle = -200.0f; }, [](auto &c) { c.min_angle = -180.0f; });
        row("600 held at 540", [](auto &c) { c.max_angle = 600.0f; }, [](auto &c) { c.max_angle = 540.0f; });
        row("not a number held at the bound", [](auto &c) { c.max_angle = NAN; },
            [](auto &c) { c.max_angle = -180.0f; });
        row("stop_at 2.5 rounds to 2", [](auto &c) { c.stop_at = 2.5f; }, [](auto &c) { c.stop_at = 2.0f; });
        row("stop_at 31 held at 30", [](auto &c) { c.stop_at = 31.0f; }, [](auto &c) { c.stop_at = 30.0f; });
        row("stop_at -1 held at 0", [](auto &c) { c.stop_at = -1.0f; }, [](auto &c) { c.stop_at = 0.0f; });
        row("gear 0 held at 0.000001", [](auto &c) { c.gear = 0.0f; }, [](auto &c) { c.gear = 0.000001f; });
        row("gear 11 held at 10", [](auto &c) { c.gear = 11.0f; }, [](auto &c) { c.gear = 10.0f; });
        row("gear 0.09375", [](auto &c) { c.gear = 0.09375f; }, [](auto &c) { c.gear = 0.09375f; });
        row("start_time1 45 held at 30", [](auto &c) { c.start_time1 = 45; }, [](auto &c) { c.start_time1 = 30; });
        row("start_power2 200 held at 100", [](auto &c) { c.start_power2 = 200; },
            [](auto &c) { c.start_power2 = 100; });
        row("stop_time3 255 held at 30", [](auto &c) { c.stop_time3 = 255; }, [](auto &c) { c.stop_time3 = 30; });
        row("stop_power1 101 held at 100", [](auto &c) { c.stop_power1 = 101; },
            [](auto &c) { c.stop_power1 = 100; });
        row("max_power 255 held at 100", [](auto &c) { c.max_power = 255; }, [](auto &c) { c.max_power = 100; });
        row("pulses_timeout 0 held at 1", [](auto &c) { c.pulses_timeout = 0; },
            [](auto &c) { c.pulses_timeout = 1; });
        row("pulses_timeout 11 held at 10", [](auto &c) { c.pulses_timeout = 11; },
            [](auto &c) { c.pulses_timeout = 10; });
        row("min above max kept", [](auto &c) { c.min_angle = 100.0f, c.max_angle = 50.0f; },
            [](auto &c) { c.min_angle = 100.0f, c.max_angle = 50.0f; });
    }
    void roundingAndHolding()
    {
        QFETCH(azel_rotor_config, in);
        QFETCH(azel_rotor_config, out);
        form->LoadRotorConfig(in);
        azel_rotor_config stored = in;
        form->StoreRotorConfig(stored);
        QCOMPARE(Bytes(stored), Bytes(out));
    }

    void shownValues()
    {
        azel_rotor_config c = SampleRotorConfig();
        c.min_angle = 12.5f;
        c.gear = 0.09375f;
        form->LoadRotorConfig(c);
        QCOMPARE(form->findChild<QSpinBox *>("MinAngle")->text(), QStringLiteral("12"));
        QCOMPARE(form->findChild<QDoubleSpinBox *>("Gear")->text(), QStringLiteral("0.093750"));
    }

    void groupByteWithoutItemStopsTheLoad_data()
    {
        QTest::addColumn<int>("offset");
        QTest::newRow("state") << int(offsetof(azel_rotor_config, state));
        QTest::newRow("type") << int(offsetof(azel_rotor_config, type));
        QTest::newRow("kind") << int(offsetof(azel_rotor_config, kind));
        QTest::newRow("input") << int(offsetof(azel_rotor_config, input));
    }
    void groupByteWithoutItemStopsTheLoad()
    {
        QFETCH(int, offset);
        azel_rotor_config c = SampleRotorConfig();
        reinterpret_cast<std::uint8_t *>(&c)[offset] = 2;
        ExpectNoItemTwo([&] { form->LoadRotorConfig(c); });
        // The angles before it were loaded, the times after it were not.
        azel_rotor_config out{};
        form->StoreRotorConfig(out);
        QCOMPARE(out.min_angle, -90.0f);
        QCOMPARE(int(out.start_time1), 0);
        QCOMPARE(int(out.max_power), 100);
    }

    void viewingShowsOnlyOk()
    {
        form->LoadRotorConfig(SampleRotorConfig());
        QStringList enabled;
        bool cancelVisible = true, defaultVisible = true, okUsable = false;
        ClickInModal("Button1", [&](QWidget *) {
            enabled = enabledFrames();
            cancelVisible = button(2)->isVisible();
            defaultVisible = button(3)->isVisible();
            okUsable = button(1)->isVisible() && button(1)->isEnabled();
        });
        QVERIFY(!form->ShowRotorConfig(true));
        QCOMPARE(enabled, QStringList());
        QVERIFY(!cancelVisible);
        QVERIFY(!defaultVisible);
        QVERIFY(okUsable);
    }

    void editingEnablesAllButTheReadOnlyGroups()
    {
        QStringList enabled;
        bool buttons = false;
        ClickInModal("Button1", [&](QWidget *) {
            enabled = enabledFrames();
            buttons = button(1)->isVisible() && button(2)->isVisible() && button(3)->isVisible();
        });
        QVERIFY(form->ShowRotorConfig(false));
        QCOMPARE(enabled, QStringList({"gInput", "gAngles", "gStartRamp", "gStopRamp", "gOther"}));
        QVERIFY(buttons);
        // A view after an edit goes back to read-only.
        ClickInModal("Button1", [&](QWidget *) { enabled = enabledFrames(); });
        QVERIFY(!form->ShowRotorConfig(true));
        QCOMPARE(enabled, QStringList());
    }

    void closing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Cancel") << "Button2";
        QTest::newRow("closed by its frame") << "close";
    }
    void closing()
    {
        QFETCH(QString, how);
        CloseModalBy(how);
        QVERIFY(!form->ShowRotorConfig(false));
    }

    void factoryDefaults_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<float>("minAngle");
        QTest::addColumn<float>("maxAngle");
        QTest::newRow("azimuth") << 0 << -180.0f << 540.0f;
        QTest::newRow("elevation") << 1 << -15.0f << 195.0f;
    }
    void factoryDefaults()
    {
        QFETCH(int, kind);
        QFETCH(float, minAngle);
        QFETCH(float, maxAngle);
        azel_rotor_config in = SampleRotorConfig();
        in.kind = static_cast<std::uint8_t>(kind);
        in.input = 0;
        form->LoadRotorConfig(in);
        ClickInModal("Button1", [](QWidget *w) { w->findChild<QPushButton *>("Button3")->click(); });
        QVERIFY(form->ShowRotorConfig(false));
        azel_rotor_config out = in;
        form->StoreRotorConfig(out);
        azel_rotor_config expected{};
        expected.min_angle = minAngle;
        expected.max_angle = maxAngle;
        expected.gear = 0.09375f;
        expected.stop_at = 5.0f;
        expected.state = 1; // state and kind stay
        expected.type = 0;
        expected.kind = static_cast<std::uint8_t>(kind);
        expected.input = 1;
        expected.max_power = 100;
        expected.pulses_timeout = 4;
        expected.reserved[0] = in.reserved[0];
        expected.reserved[1] = in.reserved[1];
        QCOMPARE(Bytes(out), Bytes(expected));
    }

    void defaultThenCancel()
    {
        form->LoadRotorConfig(SampleRotorConfig());
        ClickInModal("Button2", [](QWidget *w) { w->findChild<QPushButton *>("Button3")->click(); });
        QVERIFY(!form->ShowRotorConfig(false));
        // The controls keep the defaults until the next load.
        QCOMPARE(form->findChild<QSpinBox *>("PulsesTimeout")->value(), 4);
    }

    void captionIsTheCallers()
    {
        form->setWindowTitle(QStringLiteral("CONFGI OF MOTOR 1"));
        ClickInModal("Button1");
        form->ShowRotorConfig(true);
        QCOMPARE(form->windowTitle(), QStringLiteral("CONFGI OF MOTOR 1"));
    }

private:
    QPushButton *button(int n) { return form->findChild<QPushButton *>(QStringLiteral("Button%1").arg(n)); }
    QStringList enabledFrames()
    {
        QStringList names;
        for (const char *name : {"gState", "gType", "gKing", "gInput", "gAngles", "gStartRamp", "gStopRamp", "gOther"})
            if (form->findChild<QGroupBox *>(name)->isEnabled())
                names << name;
        return names;
    }
};

QTEST_MAIN(MotorParamsTest)
#include "rotorpanel_motor_params_test.moc"
