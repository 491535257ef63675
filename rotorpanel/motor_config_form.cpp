#include "motor_config_form.h"
#include "ui_motor_config_form.h"

#include "option_group.h"

TForm3 *Form3 = nullptr;

namespace {

constexpr int kTemplateAzAz = 4;

// A list takes only a byte that names one of its items.
void LoadList(QComboBox *list, std::uint8_t value)
{
    if (value < list->count())
        list->setCurrentIndex(value);
}

std::uint8_t StoreIndex(int index) { return static_cast<std::uint8_t>(index & 0xFF); }

} // namespace

TForm3::TForm3(QWidget *parent) : TModalForm(parent), ui(std::make_unique<Ui::TForm3>())
{
    ui->setupUi(this);
    FixDesignSize();
    for (OptionGroup *group : {ui->UseShortWay, ui->UseElevationMap, ui->ConstElevationMap, ui->MouseControl,
                               ui->StartRotor, ui->StopRotor, ui->ShowAzimuth, ui->PairRotors}) {
        group->CollectItems();
        group->SetItemIndex(0);
        connect(group, &OptionGroup::Click, this, &TForm3::UseShortWayClick);
    }
    for (QComboBox *list : {ui->cbxTemplate, ui->cbxControl1, ui->cbxProtocol1, ui->cbxControl2, ui->cbxProtocol2})
        list->setCurrentIndex(0);
    connect(ui->cbxTemplate, &QComboBox::activated, this, &TForm3::cbxTemplateChange);
    connect(ui->Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
    connect(ui->Button2, &QPushButton::clicked, this, &TForm3::Button2Click);
}

TForm3::~TForm3() = default;

void TForm3::LoadConfig(const azel_config &Config)
{
    LoadList(ui->cbxTemplate, Config.template_);
    ui->UseShortWay->SetItemIndex(Config.use_short_way);
    ui->UseElevationMap->SetItemIndex(Config.use_elevation_map);
    ui->ConstElevationMap->SetItemIndex(Config.const_elevation_map);
    ui->MouseControl->SetItemIndex(Config.mouse_control);
    ui->StartRotor->SetItemIndex(Config.start_rotor);
    ui->StopRotor->SetItemIndex(Config.stop_rotor);
    ui->ShowAzimuth->SetItemIndex(Config.show_azimuth);
    LoadList(ui->cbxControl1, Config.control1);
    LoadList(ui->cbxProtocol1, Config.protocol1);
    LoadList(ui->cbxControl2, Config.control2);
    LoadList(ui->cbxProtocol2, Config.protocol2);
    ui->PairRotors->SetItemIndex(Config.pair_rotors);
}

void TForm3::StoreConfig(azel_config &Config) const
{
    Config.template_ = StoreIndex(ui->cbxTemplate->currentIndex());
    Config.use_short_way = StoreIndex(ui->UseShortWay->ItemIndex());
    Config.use_elevation_map = StoreIndex(ui->UseElevationMap->ItemIndex());
    Config.const_elevation_map = StoreIndex(ui->ConstElevationMap->ItemIndex());
    Config.mouse_control = StoreIndex(ui->MouseControl->ItemIndex());
    Config.start_rotor = StoreIndex(ui->StartRotor->ItemIndex());
    Config.stop_rotor = StoreIndex(ui->StopRotor->ItemIndex());
    Config.show_azimuth = StoreIndex(ui->ShowAzimuth->ItemIndex());
    Config.control1 = StoreIndex(ui->cbxControl1->currentIndex());
    Config.protocol1 = StoreIndex(ui->cbxProtocol1->currentIndex());
    Config.control2 = StoreIndex(ui->cbxControl2->currentIndex());
    Config.protocol2 = StoreIndex(ui->cbxProtocol2->currentIndex());
    Config.pair_rotors = StoreIndex(ui->PairRotors->ItemIndex());
}

bool TForm3::ShowConfig(bool Editable)
{
    ui->Button2->setVisible(Editable);
    if (Editable) {
        Button1ModalResult = mrOk;
        EnableControls(true);
        cbxTemplateChange();
    } else {
        EnableControls(false);
        Button1ModalResult = mrCancel;
        ui->Button1->setEnabled(true);
    }
    return ShowModal();
}

void TForm3::EnableControls(bool Enabled)
{
    for (QWidget *control : std::initializer_list<QWidget *>{
             ui->GroupBox1, ui->UseShortWay, ui->UseElevationMap, ui->ConstElevationMap, ui->MouseControl,
             ui->StartRotor, ui->StopRotor, ui->ShowAzimuth, ui->PairRotors, ui->gControl1, ui->gProtocol1,
             ui->gControl2, ui->gProtocol2, ui->Button1, ui->Button2})
        control->setEnabled(Enabled);
}

void TForm3::cbxTemplateChange()
{
    const int selected = ui->cbxTemplate->currentIndex();
    if (selected < 0)
        return;
    if (selected == kTemplateAzAz) {
        ui->gControl1->setEnabled(true);
        ui->gProtocol1->setEnabled(true);
        const bool secondPair = ui->PairRotors->ItemIndex() == 0;
        ui->gControl2->setEnabled(secondPair);
        ui->gProtocol2->setEnabled(secondPair);
        ui->PairRotors->setEnabled(true);
        return;
    }
    // Templates without a second azimuth rotor: the second pair is unused.
    const bool firstPair = selected != 0;
    ui->gControl1->setEnabled(firstPair);
    ui->gProtocol1->setEnabled(firstPair);
    ui->gControl2->setEnabled(false);
    ui->gProtocol2->setEnabled(false);
    if (!firstPair) {
        ui->cbxControl1->setCurrentIndex(0);
        ui->cbxProtocol1->setCurrentIndex(0);
    }
    ui->cbxControl2->setCurrentIndex(0);
    ui->cbxProtocol2->setCurrentIndex(0);
    ui->PairRotors->setEnabled(false);
    ui->PairRotors->SetItemIndex(0);
}

void TForm3::UseShortWayClick()
{
    const bool secondPair = ui->cbxTemplate->currentIndex() >= kTemplateAzAz && ui->PairRotors->ItemIndex() == 0;
    ui->gControl2->setEnabled(secondPair);
    ui->gProtocol2->setEnabled(secondPair);
}

void TForm3::Button1Click() { done(Button1ModalResult); }
void TForm3::Button2Click() { done(mrCancel); }
