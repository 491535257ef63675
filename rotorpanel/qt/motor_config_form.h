// The motor configuration dialog: shows the controller configuration block
// for viewing or editing, with the template and second-channel rules. Its
// rules are the console core's.
#ifndef ROTORPANEL_MOTOR_CONFIG_FORM_H
#define ROTORPANEL_MOTOR_CONFIG_FORM_H

#include "rotorlink.h"

#include "core/motor_config_dialog.h"
#include "modal_form.h"

#include <memory>

class QtDialogView;

namespace Ui {
class TForm3;
}

class TForm3 : public TModalForm {
    Q_OBJECT
public:
    explicit TForm3(QWidget *parent = nullptr);
    ~TForm3() override;

    // The dialog's operations and rules, as console::TMotorConfigDialog's.
    void LoadConfig(const azel_config &Config);
    void StoreConfig(azel_config &Config) const;
    bool ShowConfig(bool Editable);
    void EnableControls(bool Enabled);
    void cbxTemplateChange();
    void UseShortWayClick();

    // The dialog as the console's actions use it.
    console::TMotorConfigDialog &Core() { return *core; }

private:
    std::unique_ptr<Ui::TForm3> ui;
    std::unique_ptr<QtDialogView> view;
    std::unique_ptr<console::TMotorConfigDialog> core;
};

extern TForm3 *Form3;

#endif
