// The angle entry dialog: target angle of one rotor or of both, and whether
// they are calibration values. Its rules are the console core's.
#ifndef ROTORPANEL_ANGLE_FORM_H
#define ROTORPANEL_ANGLE_FORM_H

#include "core/angle_dialog.h"
#include "modal_form.h"

#include <memory>

class QCheckBox;
class QLineEdit;
class QtDialogView;

namespace Ui {
class TForm2;
}

class TForm2 : public TModalForm {
    Q_OBJECT
public:
    explicit TForm2(QWidget *parent = nullptr);
    ~TForm2() override;

    // One angle row for RotorCount 1, two for any other count. Opens with
    // the first angle selected and focused, so typing replaces it. True
    // when the dialog was closed with "Ok".
    bool AskAngles(int RotorCount);

    // Key filter of both edits: backspace, digits and the decimal
    // separator pass; every other character becomes the null character.
    void Edit1KeyPress(QObject *Sender, QChar &Key);

    QLineEdit *Edit1() const;
    QLineEdit *Edit2() const;
    QCheckBox *CheckBox1() const;

    // The dialog as the console's actions use it.
    console::TAngleDialog &Core() { return *core; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    std::unique_ptr<Ui::TForm2> ui;
    std::unique_ptr<QtDialogView> view;
    std::unique_ptr<console::TAngleDialog> core;
};

// The one instance, created at start-up.
extern TForm2 *Form2;

#endif
