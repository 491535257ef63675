#include "core/angle_dialog.h"

namespace console {

void TAngleDialog::FormCreate()
{
    view.SetText(Edit1, "0");
    view.SetText(Edit2, "0");
    view.SetChecked(CheckBox1, false);
}

bool TAngleDialog::AskAngles(int RotorCount)
{
    const bool both = RotorCount != 1;
    view.SetVisible(Label2, both);
    view.SetVisible(Edit2, both);
    // Focus would otherwise stay on the button that closed the last use.
    view.FocusControl(Edit1);
    return view.ShowModal() == mrOk;
}

void TAngleDialog::Edit1KeyPress(char32_t &Key, char32_t DecimalSeparator)
{
    const bool passes = Key == 8 || (Key >= U'0' && Key <= U'9') || Key == DecimalSeparator;
    if (!passes)
        Key = 0;
}

} // namespace console
