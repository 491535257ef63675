#include "qt_dialog_view.h"

#include "modal_form.h"
#include "option_group.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QSpinBox>

#include <stdexcept>

QtDialogView::QtDialogView(TModalForm &dialog, std::initializer_list<const char *> controlNames) : form(dialog)
{
    for (const char *name : controlNames) {
        QWidget *widget = form.findChild<QWidget *>(QLatin1String(name));
        if (!widget)
            throw std::logic_error(std::string("the design has no control ") + name);
        controls.push_back(widget);
    }
}

template <class Widget> Widget *QtDialogView::As(int control) const
{
    auto *widget = qobject_cast<Widget *>(Control(control));
    if (!widget)
        throw std::logic_error("control " + std::to_string(control) + " is not of the kind asked for");
    return widget;
}

std::string QtDialogView::Text(int control) const { return As<QLineEdit>(control)->text().toStdString(); }

void QtDialogView::SetText(int control, const std::string &text)
{
    As<QLineEdit>(control)->setText(QString::fromStdString(text));
}

bool QtDialogView::Checked(int control) const { return As<QCheckBox>(control)->isChecked(); }

void QtDialogView::SetChecked(int control, bool checked) { As<QCheckBox>(control)->setChecked(checked); }

int QtDialogView::ItemIndex(int control) const
{
    if (auto *list = qobject_cast<QComboBox *>(Control(control)))
        return list->currentIndex();
    return As<OptionGroup>(control)->ItemIndex();
}

void QtDialogView::SetItemIndex(int control, int index)
{
    if (auto *list = qobject_cast<QComboBox *>(Control(control)))
        list->setCurrentIndex(index);
    else
        As<OptionGroup>(control)->SetItemIndex(index);
}

double QtDialogView::Value(int control) const
{
    if (auto *spin = qobject_cast<QDoubleSpinBox *>(Control(control)))
        return spin->value();
    return As<QSpinBox>(control)->value();
}

void QtDialogView::SetValue(int control, double value)
{
    if (auto *spin = qobject_cast<QDoubleSpinBox *>(Control(control)))
        spin->setValue(value);
    else
        As<QSpinBox>(control)->setValue(static_cast<int>(value));
}

void QtDialogView::SetEnabled(int control, bool enabled) { Control(control)->setEnabled(enabled); }

void QtDialogView::SetVisible(int control, bool visible) { Control(control)->setVisible(visible); }

void QtDialogView::FocusControl(int control)
{
    auto *edit = As<QLineEdit>(control);
    edit->setFocus();
    edit->selectAll();
}

void QtDialogView::SetCaption(const std::string &caption) { form.setWindowTitle(QString::fromStdString(caption)); }

int QtDialogView::ShowModal() { return form.ShowModal(); }

void QtDialogView::EndModal(int result) { form.done(result); }
