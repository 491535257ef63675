// The angle entry dialog (TForm2): the target angle of one rotor or of both,
// and whether they are calibration values. The caller reads the edits and the
// check box itself after a true AskAngles.
#ifndef ROTORPANEL_CORE_ANGLE_DIALOG_H
#define ROTORPANEL_CORE_ANGLE_DIALOG_H

#include "core/dialog_view.h"

#include <string>

namespace console {

class TAngleDialog {
public:
    enum Control { Label1, Edit1, Label2, Edit2, Button1, Button2, CheckBox1, ControlCount };

    explicit TAngleDialog(TDialogView &window) : view(window) {}

    // The values of the design: "0" in both edits, not ticked.
    void FormCreate();

    // One angle row for RotorCount 1, two for any other count. Opens with
    // the first angle focused and selected, so typing replaces it. True
    // when the dialog was closed with "Ok".
    bool AskAngles(int RotorCount);

    // Key filter of both edits: backspace, the ten digits and the decimal
    // separator pass; every other character becomes the null character.
    static void Edit1KeyPress(char32_t &Key, char32_t DecimalSeparator);

    void Button1Click() { view.EndModal(mrOk); }
    void Button2Click() { view.EndModal(mrCancel); }

    std::string Edit1Text() const { return view.Text(Edit1); }
    std::string Edit2Text() const { return view.Text(Edit2); }
    bool CheckBox1Checked() const { return view.Checked(CheckBox1); }

private:
    TDialogView &view;
};

} // namespace console

#endif
