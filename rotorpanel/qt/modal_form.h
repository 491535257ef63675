// What the console's three dialogs share: a fixed-size window with a title
// bar and a close box, shown modally in the middle of the screen, ending with
// a modal result; closing by the frame is Cancel, and Escape does nothing,
// since no button is the cancel button.
#ifndef ROTORPANEL_MODAL_FORM_H
#define ROTORPANEL_MODAL_FORM_H

#include "core/dialog_view.h"

#include <QDialog>

class TModalForm : public QDialog {
    Q_OBJECT
public:
    enum ModalResult { mrOk = console::mrOk, mrCancel = console::mrCancel };

    // Centres the dialog, shows it modally and waits; the modal result.
    int ShowModal();

public slots:
    void reject() override;

protected:
    explicit TModalForm(QWidget *parent = nullptr);
    // Fixes the size the design gave; call it once the design is set up.
    void FixDesignSize();

    void keyPressEvent(QKeyEvent *event) override;
};

#endif
