#include "option_group.h"

#include "core/dialog_view.h"

#include <QButtonGroup>
#include <QRadioButton>

OptionGroup::OptionGroup(QWidget *parent) : QGroupBox(parent) {}

void OptionGroup::CollectItems()
{
    if (items)
        return;
    items = new QButtonGroup(this);
    items->setExclusive(true);
    int id = 0;
    for (QRadioButton *button : findChildren<QRadioButton *>(QString(), Qt::FindDirectChildrenOnly))
        items->addButton(button, id++);
    connect(items, &QButtonGroup::idClicked, this, [this](int) { emit Click(); });
}

int OptionGroup::ItemCount() const { return items ? static_cast<int>(items->buttons().size()) : 0; }

int OptionGroup::ItemIndex() const { return items ? items->checkedId() : -1; }

void OptionGroup::SetItemIndex(int index)
{
    console::CheckItemIndex(index, ItemCount());
    if (index == -1) {
        // An exclusive group never lets its last checked button go.
        items->setExclusive(false);
        if (QAbstractButton *checked = items->checkedButton())
            checked->setChecked(false);
        items->setExclusive(true);
        return;
    }
    items->button(index)->setChecked(true);
}
