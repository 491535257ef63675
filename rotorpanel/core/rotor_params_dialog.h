// The rotor parameters dialog (TfrmRotorParams): one rotor's configuration
// block read-only or for editing, with the factory defaults on request.
#ifndef ROTORPANEL_CORE_ROTOR_PARAMS_DIALOG_H
#define ROTORPANEL_CORE_ROTOR_PARAMS_DIALOG_H

#include "rotorlink.h"

#include "core/dialog_view.h"

#include <span>
#include <string>

namespace console {

class TRotorParamsDialog {
public:
    // Frames are followed by what they hold.
    enum Control {
        gState, gType, gKing, gInput,
        gAngles, MinAngle, MaxAngle,
        gStartRamp, StartTime1, StartTime2, StartTime3, StartPower1, StartPower2, StartPower3, MaxPower,
        gStopRamp, StopTime1, StopTime2, StopTime3, StopPower1, StopPower2, StopPower3, StopAt,
        gOther, PulsesTimeout, Gear,
        Button1, Button2, Button3,
        ControlCount
    };

    // A spin edit of the design: its range, step, decimals (0 for a
    // whole-number spin edit) and value when the form is created.
    struct TSpinDesign {
        Control control;
        double Min, Max, Step;
        int Decimals;
        double Value;
    };
    static std::span<const TSpinDesign> Spins();
    static const TSpinDesign &Spin(Control control);
    // The two items of an option group; empty for any other control.
    static std::span<const char *const> Items(Control control);
    // A value as the spin edit holds it: rounded to its decimals, then held
    // within its range (a value that is not a number at the lower bound).
    static double Held(Control control, double value);

    explicit TRotorParamsDialog(TDialogView &window) : view(window) {}

    // The values of the design: the option groups on item 0, every spin
    // edit at its starting value.
    void FormCreate();

    // Puts every mapped field into its control: angles rounded to whole
    // degrees (halves to even), every value held within its control's
    // range. A state, type, kind or input byte with no item raises
    // ConsoleError and stops the load there.
    void LoadRotorConfig(const azel_rotor_config &RotorConfig);
    // Writes the 34 mapped bytes; the reserved bytes are left as they are.
    void StoreRotorConfig(azel_rotor_config &RotorConfig) const;
    // Viewing (true) or editing (false); true when closed with "Ok" while
    // editing.
    bool ShowRotorConfig(bool ReadOnly);
    // The caller's caption; the dialog never resets it.
    void SetCaption(const std::string &Caption) { view.SetCaption(Caption); }

    void Button1Click() { view.EndModal(FReadOnly ? mrCancel : mrOk); }
    void Button2Click() { view.EndModal(mrCancel); }
    // The factory defaults into the controls; the dialog stays open.
    void Button3Click();

private:
    void Put(Control spin, double value) { view.SetValue(spin, Held(spin, value)); }
    void PutRounded(Control spin, float value);
    void LoadGroup(Control group, std::uint8_t value);
    std::uint8_t Byte(Control control) const;

    TDialogView &view;
    bool FReadOnly = false;
};

} // namespace console

#endif
