// The angle entry dialog: target angle of one rotor or of both, and whether
// they are calibration values.
#ifndef ROTORPANEL_ANGLE_FORM_H
#define ROTORPANEL_ANGLE_FORM_H

#include "modal_form.h"

#include <memory>

class QCheckBox;
class QLineEdit;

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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void Button1Click();
    void Button2Click();

    std::unique_ptr<Ui::TForm2> ui;
};

// The one instance, created at start-up.
extern TForm2 *Form2;

#endif
