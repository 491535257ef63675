// A Qt dialog as the console core sees it: its controls, found by the names
// of the design in the order of the core's Control enum.
#ifndef ROTORPANEL_QT_DIALOG_VIEW_H
#define ROTORPANEL_QT_DIALOG_VIEW_H

#include "core/dialog_view.h"

#include <initializer_list>
#include <vector>

class QWidget;
class TModalForm;

class QtDialogView : public console::TDialogView {
public:
    QtDialogView(TModalForm &form, std::initializer_list<const char *> controlNames);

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

    QWidget *Control(int control) const { return controls.at(static_cast<std::size_t>(control)); }

private:
    template <class Widget> Widget *As(int control) const;

    TModalForm &form;
    std::vector<QWidget *> controls;
};

#endif
