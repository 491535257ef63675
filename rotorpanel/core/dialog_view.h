// What the console's dialogs need of a toolkit: one window whose controls are
// named by number (each dialog numbers its own, see its Control enum), shown
// modally until a button ends it with a modal result. The dialogs' rules
// (what is loaded, enabled, shown and stored) live in the console core and
// reach the window only through this interface.
#ifndef ROTORPANEL_CORE_DIALOG_VIEW_H
#define ROTORPANEL_CORE_DIALOG_VIEW_H

#include <cstdint>
#include <string>

namespace console {

enum ModalResult { mrNone = 0, mrOk = 1, mrCancel = 2 };

class TDialogView {
public:
    virtual ~TDialogView() = default;

    // Single-line edits.
    virtual std::string Text(int control) const = 0;
    virtual void SetText(int control, const std::string &text) = 0;
    // Check boxes.
    virtual bool Checked(int control) const = 0;
    virtual void SetChecked(int control, bool checked) = 0;
    // Drop-down lists and option groups: the selected item, -1 for none.
    // SetItemIndex is given an index of an item or -1, nothing else.
    virtual int ItemIndex(int control) const = 0;
    virtual void SetItemIndex(int control, int index) = 0;
    // Spin edits: SetValue is given a value already held within the
    // control's range (and rounded to its decimals).
    virtual double Value(int control) const = 0;
    virtual void SetValue(int control, double value) = 0;
    // Any control. A disabled frame or group makes every control inside it
    // unusable.
    virtual void SetEnabled(int control, bool enabled) = 0;
    virtual void SetVisible(int control, bool visible) = 0;
    // Gives the keyboard to an edit with its whole text selected.
    virtual void FocusControl(int control) = 0;

    virtual void SetCaption(const std::string &caption) = 0;
    // Centres the window on the screen, shows it modally and waits until
    // EndModal (or a close by the frame, which is mrCancel); returns the
    // modal result.
    virtual int ShowModal() = 0;
    virtual void EndModal(int result) = 0;
};

// An option group takes the index of one of its items, or -1 for none;
// anything else raises ConsoleError "List index (n) out of bounds".
void CheckItemIndex(int index, int count);

// A byte written back from a control is the low eight bits of its value or
// item index, so no selection (-1) gives 255.
std::uint8_t LowByte(int value);

} // namespace console

#endif
