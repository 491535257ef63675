// The Win32 console's four forms over the console core: each is a dialog
// made from its template in rotorpanel.rc when the program starts, alive
// until it ends. Form1 is the main window; the three dialogs are owned by it,
// hidden until an action shows one modally.
#ifndef ROTORPANEL_WIN32_WIN_FORMS_H
#define ROTORPANEL_WIN32_WIN_FORMS_H

#include "core/console.h"
#include "win_dialog_view.h"

#include <windows.h>

#include <string>

// A dialog made from its template, its messages handled by the object.
class TWinForm {
public:
    virtual ~TWinForm();
    TWinForm(const TWinForm &) = delete;
    TWinForm &operator=(const TWinForm &) = delete;

    HWND Window() const { return window; }

protected:
    TWinForm() = default;
    // Makes the dialog; WM_INITDIALOG reaches Handle before this returns.
    void Create(int templateId, HWND owner);
    virtual INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam) = 0;

    HWND window = nullptr;

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
};

// The angle entry dialog.
class TForm2 : public TWinForm {
public:
    explicit TForm2(HWND owner);
    bool AskAngles(int RotorCount) { return core.AskAngles(RotorCount); }
    console::TAngleDialog &Core() { return core; }
    WinDialogView &View() { return view; }

private:
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam) override;
    static LRESULT CALLBACK Edit1KeyPress(HWND edit, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                          DWORD_PTR data);

    WinDialogView view;
    console::TAngleDialog core{view};
};

// The motor configuration dialog.
class TForm3 : public TWinForm {
public:
    explicit TForm3(HWND owner);
    console::TMotorConfigDialog &Core() { return core; }
    WinDialogView &View() { return view; }

private:
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam) override;
    // The template list's notifications: the rule runs on a choice only.
    bool TemplateListNotice(int notice);

    WinDialogView view;
    console::TMotorConfigDialog core{view};
    int templateOnDrop = -1;   // what the list showed when it opened
    bool templateChosen = false;
};

// The rotor parameters dialog.
class TfrmRotorParams : public TWinForm {
public:
    explicit TfrmRotorParams(HWND owner);
    console::TRotorParamsDialog &Core() { return core; }
    WinDialogView &View() { return view; }

private:
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam) override;

    WinDialogView view;
    console::TRotorParamsDialog core{view};
};

// The main window: one button per action, the identifier's label.
class TForm1 : public TWinForm, private console::TConsoleView {
public:
    TForm1();
    // Recomputes the enabled state of all fifteen actions; the message
    // loop runs it whenever the queue is empty, and each action before any
    // box it shows and when it ends. The focus leaves a button that became
    // disabled for the next enabled one.
    void alUpdate();
    console::TConsole &Core() { return core; }
    // The button that shows an action.
    HWND Button(console::TAction action) const;

private:
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam) override;

    void ShowMessage(const std::string &text) override;
    void ShowError(const std::string &text) override;
    bool InputQuery(const std::string &caption, const std::string &prompt, std::string &value) override;
    void SetAppIdCaption(const std::string &caption) override;
    void SetActionEnabled(console::TAction action, bool enabled) override;
    std::string DecimalSeparator() const override;
    console::TAngleDialog &Form2() override;
    console::TMotorConfigDialog &Form3() override;
    console::TRotorParamsDialog &frmRotorParams() override;

    console::TConsole core{*this};
};

// The four forms, made together: Form1 first, then the dialogs it owns;
// published in Form1, Form2, Form3 and frmRotorParams while they live.
class TConsoleForms {
public:
    TConsoleForms();
    ~TConsoleForms();
    TConsoleForms(const TConsoleForms &) = delete;
    TConsoleForms &operator=(const TConsoleForms &) = delete;

    TForm1 Main;
    TForm2 Angles;
    TForm3 Config;
    TfrmRotorParams RotorParams;
};

extern TForm1 *Form1;
extern TForm2 *Form2;
extern TForm3 *Form3;
extern TfrmRotorParams *frmRotorParams;

// The caption of every message box and of the error box.
extern const char *const MessageCaption;

// The message loop of the program, until the main window is closed; the
// actions are recomputed whenever the queue runs empty. The quit code.
int RunMessageLoop(TForm1 &main);

#endif
