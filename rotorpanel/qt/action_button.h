// Buttons that stand for the main form's actions.
#ifndef ROTORPANEL_ACTION_BUTTON_H
#define ROTORPANEL_ACTION_BUTTON_H

class QAction;
class QPushButton;

// The button shows its action's caption and enabled state and triggers it.
void BindButton(QPushButton *button, QAction *action);

#endif
