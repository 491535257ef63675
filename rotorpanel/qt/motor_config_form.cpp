/*
 * Joins the motor configuration window to console::TMotorConfigDialog, which holds the rules and
 * works on the widgets through a QtDialogView. The constructor prepares the option groups, builds
 * the view and then the core on it, and connects user input last; the public methods forward to
 * the core.
 */
#include "motor_config_form.h"
#include "ui_motor_config_form.h"

#include "option_group.h"
#include "qt_dialog_view.h"

TForm3 *Form3 = nullptr;

TForm3::TForm3(QWidget *parent) : TModalForm(parent), ui(std::make_unique<Ui::TForm3>())
{
    ui->setupUi(this);
    FixDesignSize();
    // All eight groups report to the same slot, which passes no sender on to the core.
    for (OptionGroup *group : {ui->UseShortWay, ui->UseElevationMap, ui->ConstElevationMap, ui->MouseControl,
                               ui->StartRotor, ui->StopRotor, ui->ShowAzimuth, ui->PairRotors}) {
        group->CollectItems();
        connect(group, &OptionGroup::Click, this, &TForm3::UseShortWayClick);
    }
    // In the order of console::TMotorConfigDialog::Control.
    view = std::make_unique<QtDialogView>(
        *this, std::initializer_list<const char *>{
                   "GroupBox1",   "cbxTemplate",  "UseShortWay", "UseElevationMap", "ConstElevationMap",
                   "MouseControl", "StartRotor",  "StopRotor",   "ShowAzimuth",     "PairRotors",
                   "gControl1",   "cbxControl1",  "gProtocol1",  "cbxProtocol1",    "gControl2",
                   "cbxControl2", "gProtocol2",   "cbxProtocol2", "Button1",        "Button2"});
    core = std::make_unique<console::TMotorConfigDialog>(*view);
    core->FormCreate();
    // activated fires only when the user picks an entry, so selecting one from code does not run
    // the template rule.
    connect(ui->cbxTemplate, &QComboBox::activated, this, &TForm3::cbxTemplateChange);
    connect(ui->Button1, &QPushButton::clicked, this, [this] { core->Button1Click(); });
    connect(ui->Button2, &QPushButton::clicked, this, [this] { core->Button2Click(); });
}

// Defined here because the header only forward-declares Ui::TForm3 and QtDialogView, and
// unique_ptr needs complete types to delete them.
TForm3::~TForm3() = default;

void TForm3::LoadConfig(const azel_config &Config)
{
    core->LoadConfig(Config);
}

void TForm3::StoreConfig(azel_config &Config) const { core->StoreConfig(Config); }

bool TForm3::ShowConfig(bool Editable) { return core->ShowConfig(Editable); }

void TForm3::EnableControls(bool Enabled) { core->EnableControls(Enabled); }

void TForm3::cbxTemplateChange() { core->cbxTemplateChange(); }

void TForm3::UseShortWayClick() { core->UseShortWayClick(); }
