// Small building blocks shared by the console's forms: the error type that
// ends an action, the option group, the button-to-action binding, number
// conversion in the user's format and the message seam.
#ifndef ROTORPANEL_CONTROLS_H
#define ROTORPANEL_CONTROLS_H

#include <QChar>
#include <QGroupBox>
#include <QString>

#include <stdexcept>

class QAction;
class QButtonGroup;
class QPushButton;
class QWidget;

// Raised inside an action (a text that is not a number, an item index that
// does not exist); caught at the action's boundary and shown in an error box.
class ConsoleError : public std::runtime_error {
public:
    explicit ConsoleError(const QString &message);
    QString Message() const;
};

// A titled frame holding two or more radio buttons, exactly one of them (or
// none) selected. The buttons come from the form's design; CollectItems()
// picks them up, in the order they were placed, after the form is set up.
class OptionGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit OptionGroup(QWidget *parent = nullptr);

    void CollectItems();
    int ItemCount() const;
    // -1 when no item is selected.
    int ItemIndex() const;
    // -1 clears the selection; an index below -1 or past the last item
    // raises ConsoleError ("List index (n) out of bounds").
    void SetItemIndex(int index);

signals:
    // Emitted when the user clicks one of the items (not on SetItemIndex).
    void Click();

private:
    QButtonGroup *items = nullptr;
};

// The button shows its action's caption and enabled state and triggers it.
void BindButton(QPushButton *button, QAction *action);

// The decimal separator of the user's number format, read from the system
// locale the first time it is needed (a full stop when the locale has none).
QChar DecimalSeparator();

// "%.Nf" with the user's decimal separator and no digit grouping.
QString FormatFixed(double value, int decimals);

// Text in the user's format to a number; raises ConsoleError when the text
// is not a number (empty, a lone separator, two separators, other letters).
double StrToFloat(const QString &text);

// Whole number in decimal, or the default when the text is not one.
int StrToIntDef(const QString &text, int fallback);

// Every message box and input box of the console goes through this, so the
// tests can answer them.
class Prompter {
public:
    virtual ~Prompter() = default;
    // Plain message: the text and one OK button.
    virtual void ShowMessage(const QString &text) = 0;
    // Error box: caption "Rotorpanel", the text, one OK button.
    virtual void ShowError(const QString &text) = 0;
    // Input box: true when OK was pressed; value holds the default on entry
    // and the edited text on return.
    virtual bool InputQuery(const QString &caption, const QString &prompt, QString &value) = 0;
};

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

// Puts a fixed-size dialog in the middle of its screen.
void CentreOnScreen(QWidget *dialog);

#endif
