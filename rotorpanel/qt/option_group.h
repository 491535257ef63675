// The option group of the console's dialogs.
#ifndef ROTORPANEL_OPTION_GROUP_H
#define ROTORPANEL_OPTION_GROUP_H

#include <QGroupBox>

class QButtonGroup;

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
    // raises console::ConsoleError ("List index (n) out of bounds").
    void SetItemIndex(int index);

signals:
    // Emitted when the user clicks one of the items (not on SetItemIndex).
    void Click();

private:
    QButtonGroup *items = nullptr;
};

#endif
