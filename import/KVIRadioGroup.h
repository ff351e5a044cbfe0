// A group box of radio buttons chosen by index, as the wizard's source-kind,
// separator and import-mode groups use it: items laid out down the columns,
// one integer tag per button.
#pragma once

#include <QGroupBox>
#include <QStringList>

#include <functional>
#include <vector>

class QRadioButton;

namespace tavix::importer {

class TKVIRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    explicit TKVIRadioGroup(QWidget* parent = nullptr);

    // Replaces the buttons; none is selected afterwards.
    void SetItems(const QStringList& items);
    int Count() const { return int(buttons_.size()); }
    QRadioButton* Buttons(int index) const;
    int Columns() const { return columns_; }
    void SetColumns(int value);
    // -1 when none is selected. Setting it runs OnClick, as a click would.
    int ItemIndex() const;
    void SetItemIndex(int value);
    std::function<void()> OnClick;

private:
    void Arrange();

    std::vector<QRadioButton*> buttons_;
    int columns_ = 1;
};

} // namespace tavix::importer
