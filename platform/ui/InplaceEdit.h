// The grid's in-place editor: a line edit laid over the current cell, with
// an optional drop-down pick list or ellipsis button at its right. Keys that
// move between cells go back to the grid; keys that change the text first
// ask the grid whether the cell may be modified.
#pragma once

#include "platform/ui/CustomGrid.h"

#include <QLineEdit>
#include <QStringList>

class QListWidget;
class QToolButton;

namespace tavix::ui {

class TInplaceEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TInplaceEdit(TCustomGrid& grid);
    ~TInplaceEdit() override;

    TCustomGrid& Grid() const { return grid_; }
    TEditStyle EditStyle() const { return editStyle_; }
    void SetEditStyle(TEditStyle style, const QStringList& pickList);
    const QStringList& PickList() const { return pickList_; }
    QToolButton* Button() const { return button_; }
    QListWidget* ListBox() const { return list_; }
    bool ListVisible() const;

    // Opens the pick list under the editor; CloseUp takes the chosen entry when accepted.
    void DropDown();
    void CloseUp(bool accept);
    // Lays the editor over a cell, leaving room for its button.
    void Move(const QRect& cellRect);
    // Replaces the text without reporting an edit.
    void SetTextQuietly(const QString& text);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ModifiesText(QKeyEvent* event) const;
    void ButtonClicked();

    TCustomGrid& grid_;
    TEditStyle editStyle_ = TEditStyle::esSimple;
    QStringList pickList_;
    QToolButton* button_;
    QListWidget* list_ = nullptr;
    bool quiet_ = false;
};

} // namespace tavix::ui
