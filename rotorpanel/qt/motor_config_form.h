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

    // Selects in each control the item its byte names. A byte with no item
    // in an option group raises console::ConsoleError and stops the load there; a
    // list ignores a byte it has no item for.
    void LoadConfig(const azel_config &Config);
    // Writes all thirteen bytes; a list with no selection stores 255.
    void StoreConfig(azel_config &Config) const;
    // Editing (true) or viewing (false); true when closed with "Ok" while
    // editing.
    bool ShowConfig(bool Editable);
    // Enables or disables every control placed directly on the dialog.
    void EnableControls(bool Enabled);

    // The template rule and the second-channel rule.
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
