// The filter bar: its combo box and the text folding by which the filter
// values and the field texts are compared with case and the acute accents of
// Latin-1 folded away.
#pragma once

#include <QComboBox>
#include <QString>

#include <functional>

namespace tavix::controls {

// The one combo box of a grid's filter bar: an edit box, or a drop-down of a
// column's FilterList, placed over the column's strip while it has the focus.
// Enter and losing the focus are handed to the grid.
class TFilterComboBox : public QComboBox {
public:
    explicit TFilterComboBox(QWidget* parent);

    std::function<void()> OnEnter;
    std::function<void()> OnExit;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// a-z to A-Z; Á/á, É/é, Í/í, Ó/ó, Ú/ú to their plain capitals; ñ to Ñ;
// every other character as it is. Works on characters, never on bytes.
QString FoldFilterText(const QString& text);

} // namespace tavix::controls
