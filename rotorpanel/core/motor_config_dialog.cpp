#include "core/motor_config_dialog.h"

namespace console {

namespace {

using D = TMotorConfigDialog;

constexpr int kTemplateAzAz = 4;

constexpr const char *kTemplates[] = {"1:NC, 2:NC", "1:AZ, 2:NC", "1:NC, 2:EL", "1:AZ, 2:EL", "1:AZ, 2:AZ"};
constexpr const char *kControls[] = {"NONE", "COM 0", "COM 1", "ETH", "USB"};
constexpr const char *kProtocols[] = {"NONE", "VORNA P1", "VORNA P2", "VORNA TRION", "YAESU"};
constexpr const char *kOffOn[] = {"OFF", "ON"};
constexpr const char *kImmediatelySoftly[] = {"IMMEDIATELY", "SOFTLY"};
constexpr const char *kNormalMath[] = {"NORMAL", "MATH"};

constexpr D::Control kLists[] = {D::cbxTemplate, D::cbxControl1, D::cbxProtocol1, D::cbxControl2, D::cbxProtocol2};
constexpr D::Control kGroups[] = {D::UseShortWay, D::UseElevationMap, D::ConstElevationMap, D::MouseControl,
                                  D::StartRotor,  D::StopRotor,       D::ShowAzimuth,       D::PairRotors};
// What lies directly on the dialog; the lists lie in their frames.
constexpr D::Control kOnTheDialog[] = {D::GroupBox1,   D::UseShortWay, D::UseElevationMap, D::ConstElevationMap,
                                       D::MouseControl, D::StartRotor, D::StopRotor,       D::ShowAzimuth,
                                       D::PairRotors,  D::gControl1,   D::gProtocol1,      D::gControl2,
                                       D::gProtocol2,  D::Button1,     D::Button2};

} // namespace

std::span<const char *const> TMotorConfigDialog::Items(Control control)
{
    switch (control) {
    case cbxTemplate:
        return kTemplates;
    case cbxControl1:
    case cbxControl2:
        return kControls;
    case cbxProtocol1:
    case cbxProtocol2:
        return kProtocols;
    case StartRotor:
    case StopRotor:
        return kImmediatelySoftly;
    case ShowAzimuth:
        return kNormalMath;
    case UseShortWay:
    case UseElevationMap:
    case ConstElevationMap:
    case MouseControl:
    case PairRotors:
        return kOffOn;
    default:
        return {};
    }
}

void TMotorConfigDialog::FormCreate()
{
    for (Control group : kGroups)
        view.SetItemIndex(group, 0);
    for (Control list : kLists)
        view.SetItemIndex(list, 0);
}

void TMotorConfigDialog::LoadGroup(Control group, std::uint8_t value)
{
    CheckItemIndex(value, static_cast<int>(Items(group).size()));
    view.SetItemIndex(group, value);
}

void TMotorConfigDialog::LoadList(Control list, std::uint8_t value)
{
    if (value < Items(list).size())
        view.SetItemIndex(list, value);
}

void TMotorConfigDialog::LoadConfig(const azel_config &Config)
{
    LoadList(cbxTemplate, Config.template_);
    LoadGroup(UseShortWay, Config.use_short_way);
    LoadGroup(UseElevationMap, Config.use_elevation_map);
    LoadGroup(ConstElevationMap, Config.const_elevation_map);
    LoadGroup(MouseControl, Config.mouse_control);
    LoadGroup(StartRotor, Config.start_rotor);
    LoadGroup(StopRotor, Config.stop_rotor);
    LoadGroup(ShowAzimuth, Config.show_azimuth);
    LoadList(cbxControl1, Config.control1);
    LoadList(cbxProtocol1, Config.protocol1);
    LoadList(cbxControl2, Config.control2);
    LoadList(cbxProtocol2, Config.protocol2);
    LoadGroup(PairRotors, Config.pair_rotors);
}

void TMotorConfigDialog::StoreConfig(azel_config &Config) const
{
    Config.template_ = Stored(cbxTemplate);
    Config.use_short_way = Stored(UseShortWay);
    Config.use_elevation_map = Stored(UseElevationMap);
    Config.const_elevation_map = Stored(ConstElevationMap);
    Config.mouse_control = Stored(MouseControl);
    Config.start_rotor = Stored(StartRotor);
    Config.stop_rotor = Stored(StopRotor);
    Config.show_azimuth = Stored(ShowAzimuth);
    Config.control1 = Stored(cbxControl1);
    Config.protocol1 = Stored(cbxProtocol1);
    Config.control2 = Stored(cbxControl2);
    Config.protocol2 = Stored(cbxProtocol2);
    Config.pair_rotors = Stored(PairRotors);
}

bool TMotorConfigDialog::ShowConfig(bool Editable)
{
    view.SetVisible(Button2, Editable);
    if (Editable) {
        Button1ModalResult = mrOk;
        EnableControls(true);
        cbxTemplateChange();
    } else {
        EnableControls(false);
        Button1ModalResult = mrCancel;
        view.SetEnabled(Button1, true);
    }
    return view.ShowModal() == mrOk;
}

void TMotorConfigDialog::EnableControls(bool Enabled)
{
    for (Control control : kOnTheDialog)
        view.SetEnabled(control, Enabled);
}

void TMotorConfigDialog::SetSecondPairEnabled(bool enabled)
{
    view.SetEnabled(gControl2, enabled);
    view.SetEnabled(gProtocol2, enabled);
}

void TMotorConfigDialog::cbxTemplateChange()
{
    const int selected = view.ItemIndex(cbxTemplate);
    if (selected < 0)
        return;
    if (selected == kTemplateAzAz) {
        view.SetEnabled(gControl1, true);
        view.SetEnabled(gProtocol1, true);
        SetSecondPairEnabled(view.ItemIndex(PairRotors) == 0);
        view.SetEnabled(PairRotors, true);
        return;
    }
    // Templates without a second azimuth rotor: the second pair is unused,
    // and without any rotor the first one too.
    const bool firstPair = selected != 0;
    view.SetEnabled(gControl1, firstPair);
    view.SetEnabled(gProtocol1, firstPair);
    SetSecondPairEnabled(false);
    if (!firstPair) {
        view.SetItemIndex(cbxControl1, 0);
        view.SetItemIndex(cbxProtocol1, 0);
    }
    view.SetItemIndex(cbxControl2, 0);
    view.SetItemIndex(cbxProtocol2, 0);
    view.SetEnabled(PairRotors, false);
    view.SetItemIndex(PairRotors, 0);
}

void TMotorConfigDialog::UseShortWayClick()
{
    SetSecondPairEnabled(view.ItemIndex(cbxTemplate) >= kTemplateAzAz && view.ItemIndex(PairRotors) == 0);
}

} // namespace console
