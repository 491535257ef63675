/*
 * Copies an action's text and enabled state to a button at once and after each change, and turns
 * clicks into triggers.
 */
#include "action_button.h"

#include <QAction>
#include <QPushButton>

void BindButton(QPushButton *button, QAction *action)
{
    auto show = [button, action] {
        button->setText(action->text());
        button->setEnabled(action->isEnabled());
    };
    show();
    QObject::connect(action, &QAction::changed, button, show);
    QObject::connect(button, &QPushButton::clicked, action, [action] { action->trigger(); });
}
