// A Win32 dialog as the console core sees it. The dialog is made from its
// template once, hidden, and lives until the program ends; ShowModal shows it
// with a modal loop of its own and hides it again, so its controls keep their
// state between uses.
//
// A frame (group box) holds every control whose rectangle lies inside its
// own, as the dialog templates place them: enabling or disabling the frame
// does the same to them, and a disabled frame's caption is greyed as theirs
// are. An option group is a frame holding radio buttons, its items in
// template order. A spin edit is an edit with an up-down control buddied to
// it.
#ifndef ROTORPANEL_WIN32_WIN_DIALOG_VIEW_H
#define ROTORPANEL_WIN32_WIN_DIALOG_VIEW_H

#include "core/dialog_view.h"

#include <windows.h>

#include <vector>

class WinDialogView : public console::TDialogView {
public:
    // controlIds[i] is the resource number of the core's control number i.
    explicit WinDialogView(std::vector<int> controlIds);

    // At WM_INITDIALOG: finds what every frame holds and the up-down of
    // every edit.
    void Attach(HWND dialog);
    // Makes a control a spin edit of this range, step and number of decimals.
    void SetSpin(int control, double min, double max, double step, int decimals);

    HWND Window() const { return dialog; }
    HWND Item(int control) const;
    // The control number of a resource number, or -1.
    int ControlOf(int id) const;
    // The option group a radio button belongs to, or -1.
    int GroupOfRadio(HWND radio) const;
    bool IsModal() const { return modal; }

    // What every dialog does the same way: closing by the frame is Cancel,
    // Enter and Escape do nothing (no button is the default or the cancel
    // button), spin edits step and tidy up their text. True when handled.
    bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

    std::string Text(int control) const override;
    void SetText(int control, const std::string &text) override;
    bool Checked(int control) const override;
    void SetChecked(int control, bool checked) override;
    int ItemIndex(int control) const override;
    void SetItemIndex(int control, int index) override;
    double Value(int control) const override;
    void SetValue(int control, double value) override;
    void SetEnabled(int control, bool enabled) override;
    void SetVisible(int control, bool visible) override;
    void FocusControl(int control) override;
    void SetCaption(const std::string &caption) override;
    int ShowModal() override;
    void EndModal(int result) override;

private:
    struct Spin {
        HWND updown = nullptr;
        double min = 0, max = 0, step = 1;
        int decimals = 0;
        double value = 0; // the last value put in, for a text that is no number
    };
    struct Entry {
        int id = 0;
        HWND window = nullptr;
        std::vector<HWND> inside; // a frame's controls
        std::vector<HWND> radios; // an option group's items
        bool isSpin = false;
        Spin spin;
    };
    const Entry &At(int control) const { return entries.at(static_cast<std::size_t>(control)); }
    Entry &At(int control) { return entries.at(static_cast<std::size_t>(control)); }
    void StepSpin(int control, int delta);
    void Centre();

    HWND dialog = nullptr;
    std::vector<Entry> entries;
    HWND pendingFocus = nullptr;
    bool modal = false;
    int modalResult = console::mrNone;
};

// The text of any window, in the ANSI code page.
std::string WindowText(HWND window);

// Handles a message of the console's own message loops: no button is the
// default button, so Enter presses none, not even the focused one (the
// dialog manager would make that one the default), and only closes an open
// drop-down list; the dialog manager gets the rest (Tab, arrows, Space).
// True when nothing else is to be done.
bool PreTranslate(HWND dialog, MSG &message);

#endif
