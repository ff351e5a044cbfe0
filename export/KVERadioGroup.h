// A captioned group of radio buttons addressed by entry number, as the export
// windows use it for targets, separators, layouts and orientations: the
// program's own selection raises no click, only the user's does.
#pragma once

#include <QGroupBox>

#include <functional>
#include <vector>

class QButtonGroup;
class QGridLayout;
class QRadioButton;

namespace tavix::exporter {

class TKVERadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TKVERadioGroup(QWidget* parent = nullptr);

    void Clear();
    QRadioButton* Add(const QString& text);
    int Count() const { return int(buttons_.size()); }
    QRadioButton* Button(int index) const { return buttons_.at(std::size_t(index)); }
    // -1 when no entry is selected.
    int ItemIndex() const;
    void SetItemIndex(int index);
    // Entries fill the columns top to bottom.
    void SetColumns(int columns);
    int Columns() const { return columns_; }

    // A click of the user on an entry (also through the keyboard).
    std::function<void(int index)> OnClick;

private:
    void Relayout();

    QButtonGroup* group_;
    QGridLayout* layout_;
    std::vector<QRadioButton*> buttons_;
    int columns_ = 1;
};

} // namespace tavix::exporter
