#include "motor_params_form.h"
#include "ui_motor_params_form.h"

#include "option_group.h"

#include <cmath>

TfrmRotorParams *frmRotorParams = nullptr;

namespace {

// Whole degrees, halves to the even neighbour, held within the control's
// range; a value that is not a number is held at the lower bound.
void LoadRounded(QSpinBox *spin, float value)
{
    double rounded = std::nearbyint(static_cast<double>(value));
    if (!(rounded >= spin->minimum()))
        rounded = spin->minimum();
    if (rounded > spin->maximum())
        rounded = spin->maximum();
    spin->setValue(static_cast<int>(rounded));
}

std::uint8_t StoreByte(int value) { return static_cast<std::uint8_t>(value & 0xFF); }

} // namespace

TfrmRotorParams::TfrmRotorParams(QWidget *parent) : TModalForm(parent), ui(std::make_unique<Ui::TfrmRotorParams>())
{
    ui->setupUi(this);
    FixDesignSize();
    // Decimals first: the range and step are rounded to them.
    ui->Gear->setDecimals(6);
    ui->Gear->setRange(0.000001, 10.0);
    ui->Gear->setSingleStep(0.000001);
    ui->Gear->setValue(0.000001);
    for (OptionGroup *group : {ui->gState, ui->gType, ui->gKing, ui->gInput}) {
        group->CollectItems();
        group->SetItemIndex(0);
    }
    connect(ui->Button1, &QPushButton::clicked, this, &TfrmRotorParams::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TfrmRotorParams::Button2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TfrmRotorParams::Button3Click);
}

TfrmRotorParams::~TfrmRotorParams() = default;

void TfrmRotorParams::LoadRotorConfig(const azel_rotor_config &RotorConfig)
{
    LoadRounded(ui->MinAngle, RotorConfig.min_angle);
    LoadRounded(ui->MaxAngle, RotorConfig.max_angle);
    const double gear = static_cast<double>(RotorConfig.gear);
    ui->Gear->setValue(std::isnan(gear) ? ui->Gear->minimum() : gear);
    LoadRounded(ui->StopAt, RotorConfig.stop_at);
    ui->gState->SetItemIndex(RotorConfig.state);
    ui->gType->SetItemIndex(RotorConfig.type);
    ui->gKing->SetItemIndex(RotorConfig.kind);
    ui->gInput->SetItemIndex(RotorConfig.input);
    ui->StartTime1->setValue(RotorConfig.start_time1);
    ui->StartTime2->setValue(RotorConfig.start_time2);
    ui->StartTime3->setValue(RotorConfig.start_time3);
    ui->StartPower1->setValue(RotorConfig.start_power1);
    ui->StartPower2->setValue(RotorConfig.start_power2);
    ui->StartPower3->setValue(RotorConfig.start_power3);
    ui->StopTime1->setValue(RotorConfig.stop_time1);
    ui->StopTime2->setValue(RotorConfig.stop_time2);
    ui->StopTime3->setValue(RotorConfig.stop_time3);
    ui->StopPower1->setValue(RotorConfig.stop_power1);
    ui->StopPower2->setValue(RotorConfig.stop_power2);
    ui->StopPower3->setValue(RotorConfig.stop_power3);
    ui->MaxPower->setValue(RotorConfig.max_power);
    ui->PulsesTimeout->setValue(RotorConfig.pulses_timeout);
}

void TfrmRotorParams::StoreRotorConfig(azel_rotor_config &RotorConfig) const
{
    RotorConfig.min_angle = static_cast<float>(ui->MinAngle->value());
    RotorConfig.max_angle = static_cast<float>(ui->MaxAngle->value());
    RotorConfig.gear = static_cast<float>(ui->Gear->value());
    RotorConfig.stop_at = static_cast<float>(ui->StopAt->value());
    RotorConfig.state = StoreByte(ui->gState->ItemIndex());
    RotorConfig.type = StoreByte(ui->gType->ItemIndex());
    RotorConfig.kind = StoreByte(ui->gKing->ItemIndex());
    RotorConfig.input = StoreByte(ui->gInput->ItemIndex());
    RotorConfig.start_time1 = StoreByte(ui->StartTime1->value());
    RotorConfig.start_time2 = StoreByte(ui->StartTime2->value());
    RotorConfig.start_time3 = StoreByte(ui->StartTime3->value());
    RotorConfig.start_power1 = StoreByte(ui->StartPower1->value());
    RotorConfig.start_power2 = StoreByte(ui->StartPower2->value());
    RotorConfig.start_power3 = StoreByte(ui->StartPower3->value());
    RotorConfig.stop_time1 = StoreByte(ui->StopTime1->value());
    RotorConfig.stop_time2 = StoreByte(ui->StopTime2->value());
    RotorConfig.stop_time3 = StoreByte(ui->StopTime3->value());
    RotorConfig.stop_power1 = StoreByte(ui->StopPower1->value());
    RotorConfig.stop_power2 = StoreByte(ui->StopPower2->value());
    RotorConfig.stop_power3 = StoreByte(ui->StopPower3->value());
    RotorConfig.max_power = StoreByte(ui->MaxPower->value());
    RotorConfig.pulses_timeout = StoreByte(ui->PulsesTimeout->value());
}

bool TfrmRotorParams::ShowRotorConfig(bool ReadOnly)
{
    FReadOnly = ReadOnly;
    for (QWidget *group : {ui->gState, ui->gType, ui->gKing})
        group->setEnabled(false);
    for (QWidget *frame : std::initializer_list<QWidget *>{ui->gInput, ui->gAngles, ui->gStartRamp, ui->gStopRamp,
                                                           ui->gOther})
        frame->setEnabled(!ReadOnly);
    ui->Button2->setVisible(!ReadOnly);
    ui->Button3->setVisible(!ReadOnly);
    return ShowModal();
}

void TfrmRotorParams::Button1Click() { done(FReadOnly ? mrCancel : mrOk); }

void TfrmRotorParams::Button2Click() { done(mrCancel); }

void TfrmRotorParams::Button3Click()
{
    ui->gType->SetItemIndex(0);
    ui->gInput->SetItemIndex(1);
    if (ui->gKing->ItemIndex() == 0) {
        ui->MinAngle->setValue(-180);
        ui->MaxAngle->setValue(540);
    } else {
        ui->MinAngle->setValue(-15);
        ui->MaxAngle->setValue(195);
    }
    ui->Gear->setValue(0.09375);
    ui->PulsesTimeout->setValue(4);
    ui->MaxPower->setValue(100);
    ui->StopAt->setValue(5);
    for (QSpinBox *spin : {ui->StartPower1, ui->StartPower2, ui->StartPower3, ui->StartTime1, ui->StartTime2,
                           ui->StartTime3, ui->StopPower1, ui->StopPower2, ui->StopPower3, ui->StopTime1,
                           ui->StopTime2, ui->StopTime3})
        spin->setValue(0);
}
