// Windows for the console core without any toolkit: each control is a record
// of what was put into it, a modal show runs the test's next step, and the
// main window records every box it was asked to show.
#ifndef ROTORPANEL_CORE_FAKE_VIEWS_H
#define ROTORPANEL_CORE_FAKE_VIEWS_H

#include "core/console.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

struct FakeControl {
    std::string text;
    bool checked = false;
    int item = -1;
    double value = 0.0;
    bool enabled = true;
    bool visible = true;
};

class FakeDialogView : public console::TDialogView {
public:
    explicit FakeDialogView(int controlCount) : controls(static_cast<std::size_t>(controlCount)) {}

    std::string Text(int c) const override { return at(c).text; }
    void SetText(int c, const std::string &text) override { at(c).text = text; }
    bool Checked(int c) const override { return at(c).checked; }
    void SetChecked(int c, bool checked) override { at(c).checked = checked; }
    int ItemIndex(int c) const override { return at(c).item; }
    void SetItemIndex(int c, int index) override { at(c).item = index; }
    double Value(int c) const override { return at(c).value; }
    void SetValue(int c, double value) override { at(c).value = value; }
    void SetEnabled(int c, bool enabled) override { at(c).enabled = enabled; }
    void SetVisible(int c, bool visible) override { at(c).visible = visible; }
    void FocusControl(int c) override { focus = c; }
    void SetCaption(const std::string &text) override { caption = text; }
    // Runs the next step queued by the test (none: the window is closed by
    // its frame); the step ends the dialog through the dialog's buttons.
    int ShowModal() override
    {
        ++shows;
        result = console::mrNone;
        if (steps.empty())
            return console::mrCancel;
        auto step = steps.front();
        steps.pop_front();
        step();
        return result == console::mrNone ? console::mrCancel : result;
    }
    void EndModal(int r) override { result = r; }

    void WhenShown(std::function<void()> step) { steps.push_back(std::move(step)); }

    FakeControl &at(int c) { return controls.at(static_cast<std::size_t>(c)); }
    const FakeControl &at(int c) const { return controls.at(static_cast<std::size_t>(c)); }

    std::vector<FakeControl> controls;
    std::deque<std::function<void()>> steps;
    std::string caption;
    int focus = -1;
    int shows = 0;
    int result = console::mrNone;
};

// The main window with its three dialogs. An input box without a queued
// answer is cancelled.
class FakeConsoleView : public console::TConsoleView {
public:
    explicit FakeConsoleView(std::string separator = ".") : decimal(std::move(separator))
    {
        angles.FormCreate();
        config.FormCreate();
        rotor.FormCreate();
    }

    void ShowMessage(const std::string &text) override { messages.push_back(text); }
    void ShowError(const std::string &text) override { errors.push_back(text); }
    bool InputQuery(const std::string &caption, const std::string &prompt, std::string &value) override
    {
        inputs.push_back(caption + "|" + prompt + "|" + value);
        if (answers.empty())
            return false;
        const auto [ok, text] = answers.front();
        answers.pop_front();
        if (ok)
            value = text;
        return ok;
    }
    void SetAppIdCaption(const std::string &caption) override { label = caption; }
    void SetActionEnabled(console::TAction action, bool enabled) override { shownEnabled[action] = enabled; }
    std::string DecimalSeparator() const override { return decimal; }
    console::TAngleDialog &Form2() override { return angles; }
    console::TMotorConfigDialog &Form3() override { return config; }
    console::TRotorParamsDialog &frmRotorParams() override { return rotor; }

    void Answer(const std::string &text) { answers.push_back({true, text}); }
    void Cancel() { answers.push_back({false, std::string()}); }
    void Clear()
    {
        messages.clear();
        errors.clear();
        inputs.clear();
    }

    std::string decimal;
    std::vector<std::string> messages, errors, inputs; // inputs: "caption|prompt|default"
    std::deque<std::pair<bool, std::string>> answers;
    std::string label;
    std::array<bool, console::ActionCount> shownEnabled{};

    FakeDialogView angleView{console::TAngleDialog::ControlCount};
    FakeDialogView configView{console::TMotorConfigDialog::ControlCount};
    FakeDialogView rotorView{console::TRotorParamsDialog::ControlCount};
    console::TAngleDialog angles{angleView};
    console::TMotorConfigDialog config{configView};
    console::TRotorParamsDialog rotor{rotorView};
};

#endif
