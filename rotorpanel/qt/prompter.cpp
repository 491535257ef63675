#include "prompter.h"

#include <QGridLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QSpacerItem>

namespace {

void ShowBox(QWidget *owner, QMessageBox::Icon icon, const QString &text)
{
    QMessageBox box(icon, QStringLiteral("Rotorpanel"), text, QMessageBox::Ok, owner);
    // The box sizes itself to its layout and ignores a minimum width of
    // its own: the width goes into the layout.
    if (auto *grid = qobject_cast<QGridLayout *>(box.layout()))
        grid->addItem(new QSpacerItem(kBoxMinimumWidth, 0, QSizePolicy::Minimum, QSizePolicy::Fixed),
                      grid->rowCount(), 0, 1, grid->columnCount());
    box.exec();
}

} // namespace

void DialogPrompter::ShowMessage(const QString &text) { ShowBox(owner, QMessageBox::Information, text); }

void DialogPrompter::ShowError(const QString &text) { ShowBox(owner, QMessageBox::Critical, text); }

bool DialogPrompter::InputQuery(const QString &caption, const QString &prompt, QString &value)
{
    bool ok = false;
    const QString text = QInputDialog::getText(owner, caption, prompt, QLineEdit::Normal, value, &ok);
    if (ok)
        value = text;
    return ok;
}
