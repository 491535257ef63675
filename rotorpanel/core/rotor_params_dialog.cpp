#include "core/rotor_params_dialog.h"

#include "core/number_rules.h"

#include <cmath>

namespace console {

namespace {

using D = TRotorParamsDialog;

constexpr D::TSpinDesign kSpins[] = {
    {D::MinAngle, -180, 540, 1, 0, -180},   {D::MaxAngle, -180, 540, 1, 0, 540},
    {D::StartTime1, 0, 30, 1, 0, 0},        {D::StartTime2, 0, 30, 1, 0, 0},
    {D::StartTime3, 0, 30, 1, 0, 0},        {D::StartPower1, 0, 100, 1, 0, 0},
    {D::StartPower2, 0, 100, 1, 0, 0},      {D::StartPower3, 0, 100, 1, 0, 0},
    {D::MaxPower, 0, 100, 1, 0, 100},       {D::StopTime1, 0, 30, 1, 0, 0},
    {D::StopTime2, 0, 30, 1, 0, 0},         {D::StopTime3, 0, 30, 1, 0, 0},
    {D::StopPower1, 0, 100, 1, 0, 0},       {D::StopPower2, 0, 100, 1, 0, 0},
    {D::StopPower3, 0, 100, 1, 0, 0},       {D::StopAt, 0, 30, 1, 0, 0},
    {D::PulsesTimeout, 1, 10, 1, 0, 1},     {D::Gear, 0.000001, 10, 0.000001, 6, 0.000001},
};

constexpr const char *kState[] = {"OFF", "ON"};
constexpr const char *kType[] = {"DIGITAL", "ANALOG"};
constexpr const char *kKind[] = {"AZIMUTH", "ELEVATION"};
constexpr const char *kInput[] = {"MECHANIC", "ELECTRONIC"};

constexpr D::Control kRampSpins[] = {D::StartPower1, D::StartPower2, D::StartPower3, D::StartTime1,
                                     D::StartTime2,  D::StartTime3,  D::StopPower1,  D::StopPower2,
                                     D::StopPower3,  D::StopTime1,   D::StopTime2,   D::StopTime3};

} // namespace

std::span<const D::TSpinDesign> TRotorParamsDialog::Spins() { return kSpins; }

const D::TSpinDesign &TRotorParamsDialog::Spin(Control control)
{
    for (const TSpinDesign &spin : kSpins)
        if (spin.control == control)
            return spin;
    return kSpins[0];
}

std::span<const char *const> TRotorParamsDialog::Items(Control control)
{
    switch (control) {
    case gState:
        return kState;
    case gType:
        return kType;
    case gKing:
        return kKind;
    case gInput:
        return kInput;
    default:
        return {};
    }
}

double TRotorParamsDialog::Held(Control control, double value)
{
    const TSpinDesign &spin = Spin(control);
    value = RoundToDecimals(value, spin.Decimals);
    if (!(value >= spin.Min))
        return spin.Min;
    return value > spin.Max ? spin.Max : value;
}

void TRotorParamsDialog::FormCreate()
{
    for (Control group : {gState, gType, gKing, gInput})
        view.SetItemIndex(group, 0);
    for (const TSpinDesign &spin : kSpins)
        view.SetValue(spin.control, spin.Value);
}

void TRotorParamsDialog::PutRounded(Control spin, float value)
{
    // Halves go to the even neighbour, as the default rounding mode does.
    Put(spin, std::nearbyint(static_cast<double>(value)));
}

void TRotorParamsDialog::LoadGroup(Control group, std::uint8_t value)
{
    CheckItemIndex(value, static_cast<int>(Items(group).size()));
    view.SetItemIndex(group, value);
}

void TRotorParamsDialog::LoadRotorConfig(const azel_rotor_config &RotorConfig)
{
    PutRounded(MinAngle, RotorConfig.min_angle);
    PutRounded(MaxAngle, RotorConfig.max_angle);
    Put(Gear, static_cast<double>(RotorConfig.gear));
    PutRounded(StopAt, RotorConfig.stop_at);
    LoadGroup(gState, RotorConfig.state);
    LoadGroup(gType, RotorConfig.type);
    LoadGroup(gKing, RotorConfig.kind);
    LoadGroup(gInput, RotorConfig.input);
    Put(StartTime1, RotorConfig.start_time1);
    Put(StartTime2, RotorConfig.start_time2);
    Put(StartTime3, RotorConfig.start_time3);
    Put(StartPower1, RotorConfig.start_power1);
    Put(StartPower2, RotorConfig.start_power2);
    Put(StartPower3, RotorConfig.start_power3);
    Put(StopTime1, RotorConfig.stop_time1);
    Put(StopTime2, RotorConfig.stop_time2);
    Put(StopTime3, RotorConfig.stop_time3);
    Put(StopPower1, RotorConfig.stop_power1);
    Put(StopPower2, RotorConfig.stop_power2);
    Put(StopPower3, RotorConfig.stop_power3);
    Put(MaxPower, RotorConfig.max_power);
    Put(PulsesTimeout, RotorConfig.pulses_timeout);
}

std::uint8_t TRotorParamsDialog::Byte(Control control) const
{
    if (!Items(control).empty())
        return LowByte(view.ItemIndex(control));
    return LowByte(static_cast<int>(view.Value(control)));
}

void TRotorParamsDialog::StoreRotorConfig(azel_rotor_config &RotorConfig) const
{
    RotorConfig.min_angle = static_cast<float>(view.Value(MinAngle));
    RotorConfig.max_angle = static_cast<float>(view.Value(MaxAngle));
    RotorConfig.gear = static_cast<float>(view.Value(Gear));
    RotorConfig.stop_at = static_cast<float>(view.Value(StopAt));
    RotorConfig.state = Byte(gState);
    RotorConfig.type = Byte(gType);
    RotorConfig.kind = Byte(gKing);
    RotorConfig.input = Byte(gInput);
    RotorConfig.start_time1 = Byte(StartTime1);
    RotorConfig.start_time2 = Byte(StartTime2);
    RotorConfig.start_time3 = Byte(StartTime3);
    RotorConfig.start_power1 = Byte(StartPower1);
    RotorConfig.start_power2 = Byte(StartPower2);
    RotorConfig.start_power3 = Byte(StartPower3);
    RotorConfig.stop_time1 = Byte(StopTime1);
    RotorConfig.stop_time2 = Byte(StopTime2);
    RotorConfig.stop_time3 = Byte(StopTime3);
    RotorConfig.stop_power1 = Byte(StopPower1);
    RotorConfig.stop_power2 = Byte(StopPower2);
    RotorConfig.stop_power3 = Byte(StopPower3);
    RotorConfig.max_power = Byte(MaxPower);
    RotorConfig.pulses_timeout = Byte(PulsesTimeout);
}

bool TRotorParamsDialog::ShowRotorConfig(bool ReadOnly)
{
    FReadOnly = ReadOnly;
    for (Control group : {gState, gType, gKing})
        view.SetEnabled(group, false);
    for (Control frame : {gInput, gAngles, gStartRamp, gStopRamp, gOther})
        view.SetEnabled(frame, !ReadOnly);
    view.SetVisible(Button2, !ReadOnly);
    view.SetVisible(Button3, !ReadOnly);
    return view.ShowModal() == mrOk;
}

void TRotorParamsDialog::Button3Click()
{
    view.SetItemIndex(gType, 0);
    view.SetItemIndex(gInput, 1);
    const bool azimuth = view.ItemIndex(gKing) == 0;
    Put(MinAngle, azimuth ? -180 : -15);
    Put(MaxAngle, azimuth ? 540 : 195);
    Put(Gear, 0.09375);
    Put(PulsesTimeout, 4);
    Put(MaxPower, 100);
    Put(StopAt, 5);
    for (Control spin : kRampSpins)
        Put(spin, 0);
}

} // namespace console
