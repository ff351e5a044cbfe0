// The in-place editor and its pick list.
#include "platform/ui/InplaceEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QToolButton>

namespace tavix::ui {

// Edits one grid cell in a line edit on the grid's viewport and decides key by key who handles the
// input. Typed changes reach the grid through textChanged, unless SetTextQuietly is loading a
// value. keyPressEvent sends movement keys to the grid and asks CanEditModify before a key that
// alters the text reaches QLineEdit. The pick list is a separate popup, built on first use, whose
// closing keys arrive through eventFilter and end in CloseUp. SetEditStyle must run before Move,
// which leaves room for the button only if the style shows one.
TInplaceEdit::TInplaceEdit(TCustomGrid& grid) : QLineEdit(grid.viewport()), grid_(grid)
{
    setObjectName("InplaceEdit");
    setFrame(false);
    hide();
    button_ = new QToolButton(this);
    button_->setObjectName("EditButton");
    button_->setCursor(Qt::ArrowCursor);
    button_->setFocusPolicy(Qt::NoFocus);
    button_->hide();
    connect(button_, &QToolButton::clicked, this, [this] { ButtonClicked(); });
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!quiet_)
            grid_.EditorChanged(text);
    });
}

TInplaceEdit::~TInplaceEdit()
{
    // The list is a popup without a parent, so Qt does not delete it with the editor as it does
    // the button. The pointer is null if the list was never opened, and delete then does nothing.
    delete list_;
}

void TInplaceEdit::SetEditStyle(TEditStyle style, const QStringList& pickList)
{
    editStyle_ = style;
    pickList_ = pickList;
    button_->setVisible(style != TEditStyle::esSimple);
    button_->setText(style == TEditStyle::esEllipsis ? QStringLiteral("...") : QString());
    button_->setArrowType(style == TEditStyle::esPickList ? Qt::DownArrow : Qt::NoArrow);
}

bool TInplaceEdit::ListVisible() const
{
    return list_ && list_->isVisible();
}

void TInplaceEdit::Move(const QRect& cellRect)
{
    setGeometry(cellRect);
    int side = cellRect.height();
    // isVisibleTo asks whether the button would show once the editor does, so the layout is right
    // even while the editor is hidden. A cell 100 wide and 20 high puts the button at x 80 and
    // keeps a text margin of 20.
    if (button_->isVisibleTo(this)) {
        button_->setGeometry(cellRect.width() - side, 0, side, side);
        setTextMargins(0, 0, side, 0);
    } else {
        setTextMargins(0, 0, 0, 0);
    }
}

void TInplaceEdit::SetTextQuietly(const QString& text)
{
    // setText emits textChanged before it returns, so the flag has to cover just this one call.
    quiet_ = true;
    setText(text);
    quiet_ = false;
}

void TInplaceEdit::ButtonClicked()
{
    if (editStyle_ == TEditStyle::esPickList) {
        if (ListVisible())
            CloseUp(false);
        else
            DropDown();
    } else if (editStyle_ == TEditStyle::esEllipsis) {
        grid_.EditButtonClick();
    }
}

void TInplaceEdit::DropDown()
{
    if (editStyle_ != TEditStyle::esPickList || pickList_.isEmpty())
        return;
    if (!list_) {
        list_ = new QListWidget;
        list_->setObjectName("PickList");
        list_->setWindowFlags(Qt::Popup);
        list_->installEventFilter(this);
        connect(list_, &QListWidget::itemClicked, this, [this] { CloseUp(true); });
    }
    list_->clear();
    list_->addItems(pickList_);
    int current = pickList_.indexOf(text());
    list_->setCurrentRow(current < 0 ? 0 : current);
    // At most eight rows show and the rest scroll; 3 entries of 18 pixels give a height of 54 plus
    // the frame.
    int rows = std::min(int(pickList_.size()), 8);
    int rowHeight = list_->sizeHintForRow(0) > 0 ? list_->sizeHintForRow(0) : fontMetrics().height() + 2;
    list_->resize(width(), rows * rowHeight + 2 * list_->frameWidth());
    list_->move(mapToGlobal(QPoint(0, height())));
    list_->show();
    list_->setFocus();
}

void TInplaceEdit::CloseUp(bool accept)
{
    if (!ListVisible())
        return;
    QListWidgetItem* item = list_->currentItem();
    list_->hide();
    setFocus();
    // The grid is asked only when the entry differs from the text, so picking the same value
    // requests no edit. setText then reports the change through textChanged, just as typing does.
    if (accept && item && item->text() != text() && grid_.CanEditModify()) {
        setText(item->text());
        selectAll();
    }
}

bool TInplaceEdit::eventFilter(QObject* watched, QEvent* event)
{
    // The popup takes the focus when it opens, so its keys are caught here before the list handles
    // them.
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            CloseUp(true);
            return true;
        }
        if (key->key() == Qt::Key_Escape ||
            ((key->modifiers() & Qt::AltModifier) && key->key() == Qt::Key_Up)) {
            CloseUp(false);
            return true;
        }
    }
    return QLineEdit::eventFilter(watched, event);
}

bool TInplaceEdit::ModifiesText(QKeyEvent* event) const
{
    if (event->matches(QKeySequence::Paste) || event->matches(QKeySequence::Cut) ||
        event->matches(QKeySequence::Undo) || event->matches(QKeySequence::Redo) ||
        event->matches(QKeySequence::DeleteEndOfWord) || event->matches(QKeySequence::DeleteStartOfWord))
        return true;
    if (event->key() == Qt::Key_Backspace || event->key() == Qt::Key_Delete)
        return true;
    QString text = event->text();
    // Ctrl combinations such as copy insert no text, so they pass without asking the grid.
    return !text.isEmpty() && text.at(0).isPrint() && !(event->modifiers() & Qt::ControlModifier);
}

void TInplaceEdit::keyPressEvent(QKeyEvent* event)
{
    Qt::KeyboardModifiers mods = event->modifiers();
    bool ctrl = mods & Qt::ControlModifier;
    bool forwardMovement = grid_.Options().Contains(TGridOption::goAlwaysShowEditor);
    // A selection counts as neither side: with all the text selected, Right first goes to the line
    // edit and drops the selection, and the next press can leave the cell.
    bool leftSide = cursorPosition() == 0 && !hasSelectedText();
    bool rightSide = cursorPosition() == text().size() && !hasSelectedText();
    auto toGrid = [&] { grid_.EditorKey(event); };
    switch (event->key()) {
    case Qt::Key_Down:
        if ((mods & Qt::AltModifier) && editStyle_ == TEditStyle::esPickList) {
            DropDown();
            return;
        }
        toGrid();
        return;
    case Qt::Key_F4:
        if (editStyle_ == TEditStyle::esPickList) {
            DropDown();
            return;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Escape:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        toGrid();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (ctrl && editStyle_ == TEditStyle::esEllipsis) {
            grid_.EditButtonClick();
            return;
        }
        toGrid();
        return;
    case Qt::Key_Insert:
        if (mods == Qt::NoModifier) {
            toGrid();
            return;
        }
        break;
    case Qt::Key_Left:
        if (forwardMovement && (ctrl || leftSide)) {
            toGrid();
            return;
        }
        break;
    case Qt::Key_Right:
        if (forwardMovement && rightSide) {
            toGrid();
            return;
        }
        break;
    case Qt::Key_Home:
        if (forwardMovement && leftSide) {
            toGrid();
            return;
        }
        break;
    case Qt::Key_End:
        if (forwardMovement && rightSide) {
            toGrid();
            return;
        }
        break;
    case Qt::Key_Delete:
        if (ctrl) {
            toGrid();
            return;
        }
        break;
    case Qt::Key_F2:
        deselect();
        setCursorPosition(text().size());
        return;
    default:
        break;
    }
    if (ModifiesText(event) && !grid_.CanEditModify()) {
        // Accepting the refused key ends it here; an ignored one would travel on to the parent
        // widget.
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

} // namespace tavix::ui
