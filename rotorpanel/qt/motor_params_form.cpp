/*
 * Joins the rotor parameters window to console::TRotorParamsDialog, which holds the rules and
 * works on the widgets through a QtDialogView. The core's Spins table supplies the limits of the
 * number boxes, and the view's name list turns each table entry into a widget. Loading, storing,
 * showing and the three buttons all forward to the core.
 */
#include "motor_params_form.h"
#include "ui_motor_params_form.h"

#include "option_group.h"
#include "qt_dialog_view.h"

TfrmRotorParams *frmRotorParams = nullptr;

TfrmRotorParams::TfrmRotorParams(QWidget *parent) : TModalForm(parent), ui(std::make_unique<Ui::TfrmRotorParams>())
{
    ui->setupUi(this);
    FixDesignSize();
    for (OptionGroup *group : {ui->gState, ui->gType, ui->gKing, ui->gInput})
        group->CollectItems();
    // In the order of console::TRotorParamsDialog::Control.
    view = std::make_unique<QtDialogView>(
        *this, std::initializer_list<const char *>{
                   "gState",      "gType",       "gKing",       "gInput",      "gAngles",     "MinAngle",
                   "MaxAngle",    "gStartRamp",  "StartTime1",  "StartTime2",  "StartTime3",  "StartPower1",
                   "StartPower2", "StartPower3", "MaxPower",    "gStopRamp",   "StopTime1",   "StopTime2",
                   "StopTime3",   "StopPower1",  "StopPower2",  "StopPower3",  "StopAt",      "gOther",
                   "PulsesTimeout", "Gear",      "Button1",     "Button2",     "Button3"});
    // Ranges and steps as the core knows them; decimals first, since the
    // range and step are rounded to them.
    for (const auto &spin : console::TRotorParamsDialog::Spins()) {
        // The widget's class decides the branch: a cast to the wrong class gives null, so the
        // integer box is tried next, and a control of neither kind is passed over.
        if (auto *decimal = qobject_cast<QDoubleSpinBox *>(view->Control(spin.control))) {
            decimal->setDecimals(spin.Decimals);
            decimal->setRange(spin.Min, spin.Max);
            decimal->setSingleStep(spin.Step);
        } else if (auto *whole = qobject_cast<QSpinBox *>(view->Control(spin.control))) {
            // The table holds limits that also serve decimal boxes; for whole boxes the casts drop
            // any fraction, so 2.9 would become 2.
            whole->setRange(static_cast<int>(spin.Min), static_cast<int>(spin.Max));
            whole->setSingleStep(static_cast<int>(spin.Step));
        }
    }
    // Created after the ranges are set, since a spin box clamps each value it is given to the
    // range in force at that time.
    core = std::make_unique<console::TRotorParamsDialog>(*view);
    core->FormCreate();
    connect(ui->Button1, &QPushButton::clicked, this, &TfrmRotorParams::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TfrmRotorParams::Button2Click);
    connect(ui->Button3, &QPushButton::clicked, this, &TfrmRotorParams::Button3Click);
}

// Defined where the Ui and view classes are complete, as the unique_ptr members need in order to
// delete them.
TfrmRotorParams::~TfrmRotorParams() = default;

void TfrmRotorParams::LoadRotorConfig(const azel_rotor_config &RotorConfig)
{
    core->LoadRotorConfig(RotorConfig);
}

void TfrmRotorParams::StoreRotorConfig(azel_rotor_config &RotorConfig) const { core->StoreRotorConfig(RotorConfig); }

bool TfrmRotorParams::ShowRotorConfig(bool ReadOnly) { return core->ShowRotorConfig(ReadOnly); }

void TfrmRotorParams::Button1Click() { core->Button1Click(); }

void TfrmRotorParams::Button2Click() { core->Button2Click(); }

void TfrmRotorParams::Button3Click() { core->Button3Click(); }
