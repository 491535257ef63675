#include "prompter.h"

#include <QInputDialog>
#include <QMessageBox>

void DialogPrompter::ShowMessage(const QString &text)
{
    QMessageBox::information(owner, QStringLiteral("Rotorpanel"), text);
}

void DialogPrompter::ShowError(const QString &text)
{
    QMessageBox::critical(owner, QStringLiteral("Rotorpanel"), text);
}

bool DialogPrompter::InputQuery(const QString &caption, const QString &prompt, QString &value)
{
    bool ok = false;
    const QString text = QInputDialog::getText(owner, caption, prompt, QLineEdit::Normal, value, &ok);
    if (ok)
        value = text;
    return ok;
}
