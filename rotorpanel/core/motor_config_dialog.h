// The motor configuration dialog (TForm3): the controller configuration
// block for viewing or editing, with the template rule and the
// second-channel rule.
#ifndef ROTORPANEL_CORE_MOTOR_CONFIG_DIALOG_H
#define ROTORPANEL_CORE_MOTOR_CONFIG_DIALOG_H

#include "rotorlink.h"

#include "core/dialog_view.h"

#include <span>

namespace console {

class TMotorConfigDialog {
public:
    // Frames are followed by the list they hold.
    enum Control {
        GroupBox1, cbxTemplate,
        UseShortWay, UseElevationMap, ConstElevationMap, MouseControl, StartRotor, StopRotor, ShowAzimuth,
        PairRotors,
        gControl1, cbxControl1, gProtocol1, cbxProtocol1, gControl2, cbxControl2, gProtocol2, cbxProtocol2,
        Button1, Button2,
        ControlCount
    };

    // The items of a list or an option group, in index order; empty for
    // any other control.
    static std::span<const char *const> Items(Control control);

    explicit TMotorConfigDialog(TDialogView &window) : view(window) {}

    // Every list and option group on item 0, as the form is created.
    void FormCreate();

    // Selects in each control the item its byte names. A byte with no item
    // in an option group raises ConsoleError and stops the load there; a
    // list ignores a byte it has no item for.
    void LoadConfig(const azel_config &Config);
    // Writes all thirteen bytes; a list with no selection stores 255.
    void StoreConfig(azel_config &Config) const;
    // Editing (true) or viewing (false); true when closed with "Ok" while
    // editing.
    bool ShowConfig(bool Editable);
    // Enables or disables every control placed directly on the dialog.
    void EnableControls(bool Enabled);

    // The template rule, on a change of the template and when editing starts.
    void cbxTemplateChange();
    // The second-channel rule, on a click in any option group.
    void UseShortWayClick();

    void Button1Click() { view.EndModal(Button1ModalResult); }
    void Button2Click() { view.EndModal(mrCancel); }

private:
    void LoadGroup(Control group, std::uint8_t value);
    void LoadList(Control list, std::uint8_t value);
    std::uint8_t Stored(Control control) const { return LowByte(view.ItemIndex(control)); }
    void SetSecondPairEnabled(bool enabled);

    TDialogView &view;
    // What "Ok" ends the dialog with: Ok while editing, Cancel while viewing.
    int Button1ModalResult = mrOk;
};

} // namespace console

#endif
