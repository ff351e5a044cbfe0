// The completion list as a frameless pop-up list over the editor: keys move
// and choose while it is open, the owner's painter draws the entries.
#include "platform/ui/SynCompletion.h"

#include "platform/ui/SynEdit.h"

#include <Qsci/qsciscintilla.h>
#include <QKeyEvent>
#include <QListWidget>
#include <QPainter>
#include <QStyledItemDelegate>

namespace tavix::ui {

namespace {

// Shows a list of entries at the caret of a source editor and puts the chosen one in place of the
// token being typed. The proposal object filters the key events of both the editor and the list:
// the shortcut leads to Execute, which fills and places the list, and a choosing key or an
// activated item leads to Accept. Accept lets OnCodeCompletion rewrite the entry before the editor
// takes it. The list is built by the first Execute that has an editor and entries, then reused;
// the delegate draws its rows through OnPaintItem.
class TEntryDelegate : public QStyledItemDelegate {
public:
    explicit TEntryDelegate(TSynCompletionProposal& owner) : QStyledItemDelegate(&owner), FOwner(owner) {}

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        if (!FOwner.OnPaintItem) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        const bool selected = option.state & QStyle::State_Selected;
        // Pen, font or clipping changed by the callback must not leak into the next row, which
        // shares this painter.
        painter->save();
        painter->fillRect(option.rect, selected ? option.palette.highlight() : option.palette.base());
        FOwner.OnPaintItem(index.row(), index.data().toString(), *painter, option.rect, selected);
        painter->restore();
    }

private:
    TSynCompletionProposal& FOwner;
};

} // namespace

TSynCompletionProposal::TSynCompletionProposal(QObject* owner) : QObject(owner) {}

TSynCompletionProposal::~TSynCompletionProposal()
{
    // The list has no parent, so nothing else frees it. Its delegate is a child of this object and
    // goes later, in the base destructor.
    delete FList;
}

void TSynCompletionProposal::SetEditor(TSynEdit* editor)
{
    // The filter comes off while FEditor still points at the old editor; passing nullptr just
    // detaches.
    if (FEditor)
        FEditor->Editor()->removeEventFilter(this);
    FEditor = editor;
    if (FEditor)
        FEditor->Editor()->installEventFilter(this);
}

bool TSynCompletionProposal::Active() const
{
    return FList && FList->isVisible();
}

void TSynCompletionProposal::Close()
{
    if (FList)
        FList->hide();
}

void TSynCompletionProposal::Execute()
{
    if (!FEditor || ItemList.isEmpty())
        return;
    if (!FList) {
        FList = new QListWidget;
        FList->setObjectName("SynCompletionProposalForm");
        FList->setWindowFlags(Qt::Popup | Qt::FramelessWindowHint);
        // The view does not take ownership of a delegate, hence its parent is the proposal object.
        FList->setItemDelegate(new TEntryDelegate(*this));
        FList->setUniformItemSizes(true);
        FList->installEventFilter(this);
        connect(FList, &QListWidget::itemActivated, this,
                [this](QListWidgetItem* item) { Accept(FList->row(item)); });
    }
    FList->clear();
    FList->addItems(ItemList);
    FList->setCurrentRow(0);
    // Measured after filling, since an empty list has no row to measure. Rows of 18 pixels, 8
    // lines and a frame of 1 give a height of 146.
    const int rowHeight = FList->sizeHintForRow(0);
    FList->resize(Width, rowHeight * NbLinesInWindow + 2 * FList->frameWidth());
    QsciScintilla* editor = FEditor->Editor();
    int line = 0;
    int index = 0;
    editor->getCursorPosition(&line, &index);
    const long position = editor->positionFromLineIndex(line, index);
    const int x = int(editor->SendScintilla(QsciScintilla::SCI_POINTXFROMPOSITION, 0, position));
    const int y = int(editor->SendScintilla(QsciScintilla::SCI_POINTYFROMPOSITION, 0, position));
    const int lineHeight = int(editor->SendScintilla(QsciScintilla::SCI_TEXTHEIGHT, line));
    // Scintilla answers in text area coordinates; the added line height puts the list under the
    // caret's line instead of over it.
    FList->move(editor->viewport()->mapToGlobal(QPoint(x, y + lineHeight)));
    FList->show();
    FList->setFocus();
}

void TSynCompletionProposal::Accept(int index)
{
    Close();
    if (!FEditor || index < 0 || index >= ItemList.size())
        return;
    QString value = ItemList.at(index);
    if (OnCodeCompletion)
        OnCodeCompletion(value, index);
    // The token ends at the caret and starts after the last blank or end-of-token character.
    const QString lineText = FEditor->Lines().value(FEditor->CaretY() - 1);
    // CaretX counts from 1 and string positions from 0. The limit covers a caret on a last empty
    // line, which Lines leaves out and value() answers as an empty string.
    int start = qMin(FEditor->CaretX() - 1, int(lineText.size()));
    // With '.' in EndOfTokenChr and the caret at the end of "select t.na", start goes from 11 to 9
    // and just "na" is replaced.
    while (start > 0 && !lineText.at(start - 1).isSpace() && !EndOfTokenChr.contains(lineText.at(start - 1)))
        --start;
    FEditor->ReplaceBeforeCaret(start, value);
    FEditor->Editor()->setFocus();
}

bool TSynCompletionProposal::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (FEditor && watched == FEditor->Editor()) {
        if (QKeySequence(key->keyCombination()) == ShortCut) {
            Execute();
            return true;
        }
        // Other keys pass through, so typing goes on as usual.
        return false;
    }
    if (watched == FList) {
        switch (key->key()) {
        case Qt::Key_Escape:
            Close();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Tab:
            Accept(FList->currentRow());
            // Consuming the key keeps the list from handling it too, which could activate the item
            // and accept it twice.
            return true;
        default:
            break;
        }
    }
    return false;
}

} // namespace tavix::ui
