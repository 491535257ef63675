// The message seam: every message box and input box of the console goes
// through a Prompter, so the tests can answer them.
#ifndef ROTORPANEL_PROMPTER_H
#define ROTORPANEL_PROMPTER_H

#include <QString>

class QWidget;

class Prompter {
public:
    virtual ~Prompter() = default;
    // Plain message: caption "Rotorpanel", the text and one OK button.
    virtual void ShowMessage(const QString &text) = 0;
    // Error box: caption "Rotorpanel", the text, one OK button.
    virtual void ShowError(const QString &text) = 0;
    // Input box: true when OK was pressed; value holds the default on entry
    // and the edited text on return.
    virtual bool InputQuery(const QString &caption, const QString &prompt, QString &value) = 0;
};

// The narrowest message box: window managers put an icon and three buttons
// beside the caption, which a box as narrow as "DLL loaded" cuts short.
constexpr int kBoxMinimumWidth = 280;

// The real boxes, owned by the given window.
class DialogPrompter : public Prompter {
public:
    explicit DialogPrompter(QWidget *window) : owner(window) {}
    void ShowMessage(const QString &text) override;
    void ShowError(const QString &text) override;
    bool InputQuery(const QString &caption, const QString &prompt, QString &value) override;

private:
    QWidget *owner;
};

#endif
