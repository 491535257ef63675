/*
 * Gives dialogs their fixed frame, position and closing behaviour. FixDesignSize freezes the size
 * the window has at that moment, so it has to follow setupUi; ShowModal centres the window anew
 * each time.
 */
#include "modal_form.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

TModalForm::TModalForm(QWidget *parent) : QDialog(parent) {}

void TModalForm::FixDesignSize()
{
    setFixedSize(size());
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
}

int TModalForm::ShowModal()
{
    if (QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen()) {
        QRect frame = frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
    return exec();
}

// Closing the window by its frame counts as "Cancel".
void TModalForm::reject() { done(mrCancel); }

void TModalForm::keyPressEvent(QKeyEvent *event)
{
    // QDialog's own handler would call reject() on Escape, so the key is kept from it.
    if (event->key() == Qt::Key_Escape) {
        event->ignore();
        return;
    }
    QDialog::keyPressEvent(event);
}
