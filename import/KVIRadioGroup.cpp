// The radio group: buttons placed down the columns, selection by index.

#include "import/KVIRadioGroup.h"

#include <QGridLayout>
#include <QRadioButton>

namespace tavix::importer {

// Keeps a set of radio buttons in step with one selected index. SetItems builds the buttons, and a
// user's click and a caller's choice both go through SetItemIndex, which checks one button, clears
// the others and runs OnClick. The selection has no field of its own: ItemIndex reads it back from
// the buttons.
TKVIRadioGroup::TKVIRadioGroup(QWidget* parent) : QGroupBox(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 4, 8, 4);
    grid->setSpacing(0);
}

void TKVIRadioGroup::SetItems(const QStringList& items)
{
    for (QRadioButton* button : buttons_)
        delete button;
    buttons_.clear();
    for (const QString& text : items) {
        auto* button = new QRadioButton(text, this);
        // Qt's own exclusivity would refuse to uncheck the selected button, so an index of -1
        // could not clear the group.
        button->setAutoExclusive(false);
        connect(button, &QRadioButton::clicked, this, [this, button] {
            SetItemIndex(int(std::find(buttons_.begin(), buttons_.end(), button) - buttons_.begin()));
        });
        buttons_.push_back(button);
    }
    Arrange();
}

QRadioButton* TKVIRadioGroup::Buttons(int index) const
{
    return index >= 0 && index < Count() ? buttons_[std::size_t(index)] : nullptr;
}

void TKVIRadioGroup::SetColumns(int value)
{
    columns_ = value < 1 ? 1 : value;
    Arrange();
}

int TKVIRadioGroup::ItemIndex() const
{
    for (int i = 0; i < Count(); ++i)
        if (buttons_[std::size_t(i)]->isChecked())
            return i;
    return -1;
}

void TKVIRadioGroup::SetItemIndex(int value)
{
    for (int i = 0; i < Count(); ++i)
        buttons_[std::size_t(i)]->setChecked(i == value);
    if (OnClick)
        OnClick();
}

void TKVIRadioGroup::Arrange()
{
    auto* grid = static_cast<QGridLayout*>(layout());
    // Rounds up: 5 items in 2 columns give 3 rows, so items 0 to 2 fill column 0.
    const int rows = (Count() + columns_ - 1) / columns_;
    for (int i = 0; i < Count(); ++i) {
        grid->removeWidget(buttons_[std::size_t(i)]);
        grid->addWidget(buttons_[std::size_t(i)], rows ? i % rows : 0, rows ? i / rows : 0);
    }
}

} // namespace tavix::importer
