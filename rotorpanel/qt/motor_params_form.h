// The rotor parameters dialog: shows one rotor's configuration block
// read-only or for editing, with the factory defaults on request. Its rules
// are the console core's.
#ifndef ROTORPANEL_MOTOR_PARAMS_FORM_H
#define ROTORPANEL_MOTOR_PARAMS_FORM_H

#include "rotorlink.h"

#include "core/rotor_params_dialog.h"
#include "modal_form.h"

#include <memory>

class QtDialogView;

namespace Ui {
class TfrmRotorParams;
}

class TfrmRotorParams : public TModalForm {
    Q_OBJECT
public:
    explicit TfrmRotorParams(QWidget *parent = nullptr);
    ~TfrmRotorParams() override;

    // The dialog's operations, as console::TRotorParamsDialog's.
    void LoadRotorConfig(const azel_rotor_config &RotorConfig);
    void StoreRotorConfig(azel_rotor_config &RotorConfig) const;
    bool ShowRotorConfig(bool ReadOnly);

    void Button1Click();
    void Button2Click();
    void Button3Click();

    // The dialog as the console's actions use it.
    console::TRotorParamsDialog &Core() { return *core; }

private:
    std::unique_ptr<Ui::TfrmRotorParams> ui;
    std::unique_ptr<QtDialogView> view;
    std::unique_ptr<console::TRotorParamsDialog> core;
};

extern TfrmRotorParams *frmRotorParams;

#endif
