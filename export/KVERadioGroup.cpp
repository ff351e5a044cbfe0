// The radio group of the export windows: entries kept in a button group that
// allows no selection at all, laid out in columns.
#include "export/KVERadioGroup.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QRadioButton>

namespace tavix::exporter {

TKVERadioGroup::TKVERadioGroup(QWidget* parent)
    : QGroupBox(parent), group_(new QButtonGroup(this)), layout_(new QGridLayout(this))
{
    layout_->setContentsMargins(8, 4, 8, 4);
    layout_->setVerticalSpacing(2);
    group_->setExclusive(true);
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        if (OnClick)
            OnClick(id);
    });
}

void TKVERadioGroup::Clear()
{
    for (QRadioButton* button : buttons_) {
        group_->removeButton(button);
        delete button;
    }
    buttons_.clear();
}

QRadioButton* TKVERadioGroup::Add(const QString& text)
{
    auto* button = new QRadioButton(text, this);
    group_->addButton(button, Count());
    buttons_.push_back(button);
    Relayout();
    return button;
}

int TKVERadioGroup::ItemIndex() const { return group_->checkedId(); }

void TKVERadioGroup::SetItemIndex(int index)
{
    if (index >= 0 && index < Count()) {
        buttons_[std::size_t(index)]->setChecked(true);
        return;
    }
    // Unchecking needs the group's exclusiveness off for a moment.
    group_->setExclusive(false);
    for (QRadioButton* button : buttons_)
        button->setChecked(false);
    group_->setExclusive(true);
}

void TKVERadioGroup::SetColumns(int columns)
{
    columns_ = std::max(1, columns);
    Relayout();
}

void TKVERadioGroup::Relayout()
{
    const int rows = (Count() + columns_ - 1) / columns_;
    for (int i = 0; i < Count(); ++i) {
        layout_->removeWidget(buttons_[std::size_t(i)]);
        layout_->addWidget(buttons_[std::size_t(i)], rows ? i % rows : 0, rows ? i / rows : 0);
    }
}

} // namespace tavix::exporter
