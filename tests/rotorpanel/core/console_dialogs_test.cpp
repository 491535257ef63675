// The rules of the console core's three dialogs on fake windows: what a
// load puts into the controls, what a store takes back, what each mode
// enables and shows, and the template, pairing and default rules.
#include "core/angle_dialog.h"
#include "core/console_error.h"
#include "core/motor_config_dialog.h"
#include "core/rotor_params_dialog.h"
#include "fake_views.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>

using namespace console;

namespace {

template <class Block> std::vector<std::uint8_t> Bytes(const Block &b)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(&b);
    return std::vector<std::uint8_t>(p, p + sizeof b);
}

azel_config Block(std::initializer_list<int> bytes)
{
    azel_config c{};
    auto *p = reinterpret_cast<std::uint8_t *>(&c);
    for (int b : bytes)
        *p++ = static_cast<std::uint8_t>(b);
    return c;
}

std::string NoItemError(const std::function<void()> &load)
{
    try {
        load();
    } catch (const ConsoleError &error) {
        return error.what();
    }
    return "no error";
}

azel_rotor_config SampleRotor()
{
    return azel_rotor_config{-90.0f, 450.0f, 0.5f, 7.0f, 1, 1, 1, 1, 1, 2, 3, 11, 12, 13, 4, 5, 6, 21, 22, 23, 90, 9,
                             {0xA5, 0x5A}};
}

} // namespace

TEST(AngleDialog, KeyFilter)
{
    const std::pair<char32_t, bool> dot[] = {{8, true},     {U'0', true},   {U'9', true},  {U'.', true},
                                             {U',', false}, {U'-', false},  {U'+', false}, {U'e', false},
                                             {U' ', false}, {9, false},     {13, false},   {127, false},
                                             {0xB2, false}, {0x663, false}, {0, false}};
    for (const auto &[key, passes] : dot) {
        char32_t k = key;
        TAngleDialog::Edit1KeyPress(k, U'.');
        EXPECT_EQ(k, passes ? key : 0) << int(key);
    }
    char32_t comma = U',', stop = U'.';
    TAngleDialog::Edit1KeyPress(comma, U',');
    TAngleDialog::Edit1KeyPress(stop, U',');
    EXPECT_EQ(comma, U',');
    EXPECT_EQ(stop, 0U);
}

TEST(AngleDialog, RowsFocusAndResults)
{
    FakeDialogView view(TAngleDialog::ControlCount);
    TAngleDialog dialog(view);
    dialog.FormCreate();
    EXPECT_EQ(dialog.Edit1Text(), "0");
    EXPECT_EQ(dialog.Edit2Text(), "0");
    EXPECT_FALSE(dialog.CheckBox1Checked());
    const std::pair<int, bool> rows[] = {{1, false}, {2, true}, {0, true}, {3, true}};
    for (const auto &[count, second] : rows) {
        view.focus = -1;
        view.WhenShown([&] { dialog.Button1Click(); });
        EXPECT_TRUE(dialog.AskAngles(count));
        EXPECT_EQ(view.at(TAngleDialog::Edit2).visible, second) << count;
        EXPECT_EQ(view.at(TAngleDialog::Label2).visible, second) << count;
        EXPECT_TRUE(view.at(TAngleDialog::CheckBox1).visible);
        EXPECT_EQ(view.focus, TAngleDialog::Edit1);
    }
    view.WhenShown([&] { dialog.Button2Click(); });
    EXPECT_FALSE(dialog.AskAngles(2));
    EXPECT_FALSE(dialog.AskAngles(2)); // closed by its frame
}

class MotorConfig : public ::testing::Test {
protected:
    void SetUp() override { dialog.FormCreate(); }
    using D = TMotorConfigDialog;
    // c1 p1 c2 p2 enabled, then PairRotors.
    std::string Flags()
    {
        std::string flags;
        for (D::Control c : {D::gControl1, D::gProtocol1, D::gControl2, D::gProtocol2, D::PairRotors})
            flags += view.at(c).enabled ? '1' : '0';
        return flags;
    }
    azel_config Stored()
    {
        azel_config c{};
        dialog.StoreConfig(c);
        return c;
    }
    FakeDialogView view{D::ControlCount};
    TMotorConfigDialog dialog{view};
};

TEST_F(MotorConfig, ItemsOfTheDesign)
{
    using Texts = std::vector<std::string>;
    auto items = [](D::Control c) {
        const auto span = D::Items(c);
        return Texts(span.begin(), span.end());
    };
    EXPECT_EQ(items(D::cbxTemplate), Texts({"1:NC, 2:NC", "1:AZ, 2:NC", "1:NC, 2:EL", "1:AZ, 2:EL", "1:AZ, 2:AZ"}));
    for (D::Control c : {D::cbxControl1, D::cbxControl2})
        EXPECT_EQ(items(c), Texts({"NONE", "COM 0", "COM 1", "ETH", "USB"}));
    for (D::Control c : {D::cbxProtocol1, D::cbxProtocol2})
        EXPECT_EQ(items(c), Texts({"NONE", "VORNA P1", "VORNA P2", "VORNA TRION", "YAESU"}));
    for (D::Control c : {D::UseShortWay, D::UseElevationMap, D::ConstElevationMap, D::MouseControl, D::PairRotors})
        EXPECT_EQ(items(c), Texts({"OFF", "ON"}));
    EXPECT_EQ(items(D::StartRotor), Texts({"IMMEDIATELY", "SOFTLY"}));
    EXPECT_EQ(items(D::StopRotor), Texts({"IMMEDIATELY", "SOFTLY"}));
    EXPECT_EQ(items(D::ShowAzimuth), Texts({"NORMAL", "MATH"}));
    EXPECT_TRUE(items(D::gControl1).empty());
    // Every list and group starts on item 0.
    EXPECT_EQ(Bytes(Stored()), std::vector<std::uint8_t>(13, 0));
}

TEST_F(MotorConfig, LoadAndStoreEveryField)
{
    const azel_config block = Block({3, 1, 0, 1, 0, 1, 0, 1, 4, 3, 2, 1, 1});
    dialog.LoadConfig(block);
    EXPECT_EQ(Bytes(Stored()), Bytes(block));
    for (int field = 1; field <= 7; ++field) {
        azel_config one{};
        reinterpret_cast<std::uint8_t *>(&one)[field] = 1;
        dialog.LoadConfig(one);
        EXPECT_EQ(Bytes(Stored()), Bytes(one)) << field;
    }
    // A list ignores a byte it has no item for and keeps what it had.
    dialog.LoadConfig(Block({2, 0, 0, 0, 0, 0, 0, 0, 3, 1, 2, 4, 0}));
    dialog.LoadConfig(Block({5, 0, 0, 0, 0, 0, 0, 0, 200, 5, 255, 6, 0}));
    EXPECT_EQ(Bytes(Stored()), Bytes(Block({2, 0, 0, 0, 0, 0, 0, 0, 3, 1, 2, 4, 0})));
    // No selection stores 255.
    view.at(D::cbxProtocol2).item = -1;
    view.at(D::ShowAzimuth).item = -1;
    EXPECT_EQ(Stored().protocol2, 255);
    EXPECT_EQ(Stored().show_azimuth, 255);
}

TEST_F(MotorConfig, OptionByteWithoutItemStopsTheLoad)
{
    for (int field : {1, 4, 7, 12}) {
        dialog.LoadConfig(azel_config{});
        azel_config block = Block({2, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1});
        reinterpret_cast<std::uint8_t *>(&block)[field] = 7;
        EXPECT_EQ(NoItemError([&] { dialog.LoadConfig(block); }), "List index (7) out of bounds");
        const azel_config stored = Stored();
        for (int i = 0; i < 13; ++i)
            EXPECT_EQ(int(reinterpret_cast<const std::uint8_t *>(&stored)[i]),
                      i < field ? reinterpret_cast<std::uint8_t *>(&block)[i] : 0)
                << field << " " << i;
    }
}

TEST_F(MotorConfig, TemplateRuleWhenEditingStarts)
{
    struct Row {
        int templ, pair;
        const char *flags;
        std::vector<std::uint8_t> stored; // control1 protocol1 control2 protocol2 pair
    };
    const Row rows[] = {{0, 1, "00000", {0, 0, 0, 0, 0}}, {1, 1, "11000", {3, 4, 0, 0, 0}},
                        {2, 1, "11000", {3, 4, 0, 0, 0}}, {3, 0, "11000", {3, 4, 0, 0, 0}},
                        {4, 1, "11001", {3, 4, 2, 1, 1}}, {4, 0, "11111", {3, 4, 2, 1, 0}}};
    for (const Row &row : rows) {
        dialog.LoadConfig(Block({row.templ, 1, 1, 1, 1, 1, 1, 1, 3, 4, 2, 1, row.pair}));
        std::string seen;
        view.WhenShown([&] {
            seen = Flags();
            dialog.Button1Click();
        });
        EXPECT_TRUE(dialog.ShowConfig(true));
        EXPECT_EQ(seen, row.flags) << row.templ;
        const auto bytes = Bytes(Stored());
        EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 8, bytes.end()), row.stored) << row.templ;
        EXPECT_EQ(bytes[0], row.templ);
    }
}

TEST_F(MotorConfig, ChangingTemplateAndPairing)
{
    dialog.LoadConfig(Block({4, 0, 0, 0, 0, 0, 0, 0, 1, 1, 3, 2, 1}));
    view.WhenShown([&] {
        EXPECT_EQ(Flags(), "11001"); // paired: the second pair keeps its values
        view.at(D::PairRotors).item = 0;
        dialog.UseShortWayClick();
        EXPECT_EQ(Flags(), "11111");
        EXPECT_EQ(view.at(D::cbxControl2).item, 3);
        view.at(D::cbxTemplate).item = 2;
        dialog.cbxTemplateChange();
        EXPECT_EQ(Flags(), "11000");
        EXPECT_EQ(view.at(D::cbxControl2).item, 0);
        EXPECT_EQ(view.at(D::cbxProtocol2).item, 0);
        EXPECT_EQ(view.at(D::cbxControl1).item, 1);
        view.at(D::cbxTemplate).item = 4;
        dialog.cbxTemplateChange();
        EXPECT_EQ(Flags(), "11111");
        view.at(D::cbxTemplate).item = 0;
        dialog.cbxTemplateChange();
        EXPECT_EQ(Flags(), "00000");
        EXPECT_EQ(view.at(D::cbxControl1).item, 0);
        // No selection: no change.
        view.at(D::gControl1).enabled = true;
        view.at(D::cbxTemplate).item = -1;
        dialog.cbxTemplateChange();
        EXPECT_TRUE(view.at(D::gControl1).enabled);
        dialog.Button1Click();
    });
    EXPECT_TRUE(dialog.ShowConfig(true));
}

TEST_F(MotorConfig, SecondChannelRuleResetsNothing)
{
    for (const auto &[templ, open] : {std::pair{3, false}, std::pair{4, true}}) {
        dialog.LoadConfig(Block({templ, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 4, 0}));
        view.at(D::gControl2).enabled = !open;
        view.at(D::gProtocol2).enabled = !open;
        dialog.UseShortWayClick();
        EXPECT_EQ(view.at(D::gControl2).enabled, open);
        EXPECT_EQ(view.at(D::gProtocol2).enabled, open);
        EXPECT_EQ(Stored().control2, 3);
        EXPECT_EQ(Stored().protocol2, 4);
    }
}

TEST_F(MotorConfig, ViewingThenEditing)
{
    const azel_config block = Block({1, 1, 0, 1, 0, 1, 0, 1, 2, 2, 3, 4, 1});
    dialog.LoadConfig(block);
    int usable = 0;
    view.WhenShown([&] {
        for (int c = 0; c < D::ControlCount; ++c)
            usable += view.at(c).enabled && view.at(c).visible && D::Items(static_cast<D::Control>(c)).empty() &&
                      c != D::gControl1 && c != D::gProtocol1 && c != D::gControl2 && c != D::gProtocol2 &&
                      c != D::GroupBox1;
        dialog.Button1Click();
    });
    EXPECT_FALSE(dialog.ShowConfig(false));
    EXPECT_EQ(usable, 1); // "Ok" alone
    EXPECT_TRUE(view.at(D::Button1).enabled);
    EXPECT_FALSE(view.at(D::Button2).visible);
    for (int c : {D::GroupBox1, D::UseShortWay, D::PairRotors, D::gControl1, D::gProtocol2})
        EXPECT_FALSE(view.at(c).enabled) << c;
    EXPECT_EQ(Bytes(Stored()), Bytes(block)); // no rule ran
    view.WhenShown([&] { dialog.Button1Click(); });
    EXPECT_TRUE(dialog.ShowConfig(true));
    EXPECT_TRUE(view.at(D::Button2).visible);
    for (int c : {D::GroupBox1, D::UseShortWay, D::ShowAzimuth, D::gControl1, D::Button2})
        EXPECT_TRUE(view.at(c).enabled) << c;
    EXPECT_EQ(Flags(), "11000");
    view.WhenShown([&] { dialog.Button2Click(); });
    EXPECT_FALSE(dialog.ShowConfig(true));
    EXPECT_FALSE(dialog.ShowConfig(true)); // closed by its frame
}

class RotorParams : public ::testing::Test {
protected:
    using D = TRotorParamsDialog;
    void SetUp() override { dialog.FormCreate(); }
    azel_rotor_config Stored(azel_rotor_config into = {})
    {
        dialog.StoreRotorConfig(into);
        return into;
    }
    FakeDialogView view{D::ControlCount};
    TRotorParamsDialog dialog{view};
};

TEST_F(RotorParams, DesignRangesAndStart)
{
    struct Range {
        D::Control c;
        double lo, hi, value;
    };
    const Range ranges[] = {{D::MinAngle, -180, 540, -180}, {D::MaxAngle, -180, 540, 540}, {D::StartTime1, 0, 30, 0},
                            {D::StartTime3, 0, 30, 0},       {D::StartPower2, 0, 100, 0},   {D::MaxPower, 0, 100, 100},
                            {D::StopTime2, 0, 30, 0},        {D::StopPower3, 0, 100, 0},    {D::StopAt, 0, 30, 0},
                            {D::PulsesTimeout, 1, 10, 1},    {D::Gear, 0.000001, 10, 0.000001}};
    EXPECT_EQ(D::Spins().size(), 18u);
    for (const Range &r : ranges) {
        EXPECT_EQ(D::Spin(r.c).Min, r.lo);
        EXPECT_EQ(D::Spin(r.c).Max, r.hi);
        EXPECT_EQ(view.at(r.c).value, r.value);
        EXPECT_EQ(D::Spin(r.c).Decimals, r.c == D::Gear ? 6 : 0);
        EXPECT_EQ(D::Spin(r.c).Step, r.c == D::Gear ? 0.000001 : 1);
    }
    for (D::Control g : {D::gState, D::gType, D::gKing, D::gInput})
        EXPECT_EQ(view.at(g).item, 0);
}

TEST_F(RotorParams, RoundTripKeepsEveryFieldButReserved)
{
    dialog.LoadRotorConfig(SampleRotor());
    azel_rotor_config out{};
    out.reserved[0] = 1;
    out.reserved[1] = 2;
    azel_rotor_config expected = SampleRotor();
    expected.reserved[0] = 1;
    expected.reserved[1] = 2;
    EXPECT_EQ(Bytes(Stored(out)), Bytes(expected));
}

TEST_F(RotorParams, RoundingAndHolding)
{
    struct Row {
        const char *name;
        std::function<void(azel_rotor_config &)> in, out;
    };
    const Row rows[] = {
        {"12.5 rounds to 12", [](auto &c) { c.min_angle = 12.5f; }, [](auto &c) { c.min_angle = 12.0f; }},
        {"13.5 rounds to 14", [](auto &c) { c.max_angle = 13.5f; }, [](auto &c) { c.max_angle = 14.0f; }},
        {"-179.5 rounds to -180", [](auto &c) { c.min_angle = -179.5f; }, [](auto &c) { c.min_angle = -180.0f; }},
        {"-200 held at -180", [](auto &c) { c.min_angle = -200.0f; }, [](auto &c) { c.min_angle = -180.0f; }},
        {"600 held at 540", [](auto &c) { c.max_angle = 600.0f; }, [](auto &c) { c.max_angle = 540.0f; }},
        {"infinity held at 540", [](auto &c) { c.max_angle = INFINITY; }, [](auto &c) { c.max_angle = 540.0f; }},
        {"not a number at the bound", [](auto &c) { c.max_angle = NAN; }, [](auto &c) { c.max_angle = -180.0f; }},
        {"stop_at 2.5 rounds to 2", [](auto &c) { c.stop_at = 2.5f; }, [](auto &c) { c.stop_at = 2.0f; }},
        {"stop_at 31 held at 30", [](auto &c) { c.stop_at = 31.0f; }, [](auto &c) { c.stop_at = 30.0f; }},
        {"gear 0 held", [](auto &c) { c.gear = 0.0f; }, [](auto &c) { c.gear = 0.000001f; }},
        {"gear below a step held", [](auto &c) { c.gear = 4e-7f; }, [](auto &c) { c.gear = 0.000001f; }},
        {"gear rounded to six places", [](auto &c) { c.gear = 0.0123456789f; }, [](auto &c) { c.gear = 0.012346f; }},
        {"gear 11 held at 10", [](auto &c) { c.gear = 11.0f; }, [](auto &c) { c.gear = 10.0f; }},
        {"gear not a number", [](auto &c) { c.gear = NAN; }, [](auto &c) { c.gear = 0.000001f; }},
        {"start_time1 45 held", [](auto &c) { c.start_time1 = 45; }, [](auto &c) { c.start_time1 = 30; }},
        {"start_power2 200 held", [](auto &c) { c.start_power2 = 200; }, [](auto &c) { c.start_power2 = 100; }},
        {"stop_time3 255 held", [](auto &c) { c.stop_time3 = 255; }, [](auto &c) { c.stop_time3 = 30; }},
        {"max_power 255 held", [](auto &c) { c.max_power = 255; }, [](auto &c) { c.max_power = 100; }},
        {"pulses_timeout 0 held", [](auto &c) { c.pulses_timeout = 0; }, [](auto &c) { c.pulses_timeout = 1; }},
        {"pulses_timeout 11 held", [](auto &c) { c.pulses_timeout = 11; }, [](auto &c) { c.pulses_timeout = 10; }},
        {"min above max kept", [](auto &c) { c.min_angle = 100.0f, c.max_angle = 50.0f; },
         [](auto &c) { c.min_angle = 100.0f, c.max_angle = 50.0f; }},
    };
    for (const Row &row : rows) {
        azel_rotor_config in = SampleRotor(), out = SampleRotor();
        row.in(in);
        row.out(out);
        dialog.LoadRotorConfig(in);
        EXPECT_EQ(Bytes(Stored(in)), Bytes(out)) << row.name;
    }
}

TEST_F(RotorParams, GroupByteWithoutItemStopsTheLoad)
{
    for (std::size_t offset : {offsetof(azel_rotor_config, state), offsetof(azel_rotor_config, type),
                               offsetof(azel_rotor_config, kind), offsetof(azel_rotor_config, input)}) {
        dialog.FormCreate();
        azel_rotor_config c = SampleRotor();
        reinterpret_cast<std::uint8_t *>(&c)[offset] = 2;
        EXPECT_EQ(NoItemError([&] { dialog.LoadRotorConfig(c); }), "List index (2) out of bounds");
        const azel_rotor_config out = Stored();
        EXPECT_EQ(out.min_angle, -90.0f); // before it: loaded
        EXPECT_EQ(out.start_time1, 0);    // after it: not
        EXPECT_EQ(out.max_power, 100);
    }
}

TEST_F(RotorParams, ModesAndButtons)
{
    struct Row {
        bool readOnly;
        bool frames;
    };
    for (const Row row : {Row{true, false}, Row{false, true}, Row{true, false}}) {
        view.WhenShown([&] { dialog.Button1Click(); });
        EXPECT_EQ(dialog.ShowRotorConfig(row.readOnly), !row.readOnly);
        for (D::Control g : {D::gState, D::gType, D::gKing})
            EXPECT_FALSE(view.at(g).enabled);
        for (D::Control f : {D::gInput, D::gAngles, D::gStartRamp, D::gStopRamp, D::gOther})
            EXPECT_EQ(view.at(f).enabled, row.frames);
        EXPECT_TRUE(view.at(D::Button1).visible && view.at(D::Button1).enabled);
        EXPECT_EQ(view.at(D::Button2).visible, !row.readOnly);
        EXPECT_EQ(view.at(D::Button3).visible, !row.readOnly);
    }
    view.WhenShown([&] { dialog.Button2Click(); });
    EXPECT_FALSE(dialog.ShowRotorConfig(false));
    EXPECT_FALSE(dialog.ShowRotorConfig(false)); // closed by its frame
    dialog.SetCaption("CONFGI OF MOTOR 1");
    view.WhenShown([&] { dialog.Button1Click(); });
    dialog.ShowRotorConfig(true);
    EXPECT_EQ(view.caption, "CONFGI OF MOTOR 1");
}

TEST_F(RotorParams, FactoryDefaults)
{
    for (const auto &[kind, lo, hi] : {std::tuple{0, -180.0f, 540.0f}, std::tuple{1, -15.0f, 195.0f}}) {
        azel_rotor_config in = SampleRotor();
        in.kind = static_cast<std::uint8_t>(kind);
        in.input = 0;
        dialog.LoadRotorConfig(in);
        view.WhenShown([&] {
            dialog.Button3Click();
            EXPECT_EQ(view.result, mrNone); // the dialog stays open
            dialog.Button1Click();
        });
        ASSERT_TRUE(dialog.ShowRotorConfig(false));
        azel_rotor_config expected{};
        expected.min_angle = lo;
        expected.max_angle = hi;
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
        EXPECT_EQ(Bytes(Stored(in)), Bytes(expected)) << kind;
    }
}
