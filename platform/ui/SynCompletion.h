// TSynCompletionProposal: the editor's completion list. A shortcut in the
// editor pops up a list of entries at the caret; the owner may paint each
// entry and decide what a chosen entry inserts in place of the current token.
#pragma once

#include <QKeySequence>
#include <QObject>
#include <QStringList>

#include <functional>

class QListWidget;
class QPainter;
class QRect;

namespace tavix::ui {

class TSynEdit;

class TSynCompletionProposal : public QObject {
    Q_OBJECT
public:
    // Paints one entry into rect; selected is the list's current entry.
    using TPaintItemEvent =
        std::function<void(int index, const QString& entry, QPainter& painter, const QRect& rect, bool selected)>;
    // Turns the chosen entry into the text inserted (value in, text out).
    using TCodeCompletionEvent = std::function<void(QString& value, int index)>;

    explicit TSynCompletionProposal(QObject* owner = nullptr);
    ~TSynCompletionProposal() override;

    QStringList ItemList;
    int NbLinesInWindow = 8;
    int Width = 260;
    QKeySequence ShortCut{Qt::CTRL | Qt::Key_Space};
    // Characters that end a token besides blanks; the inserted text replaces
    // the token that ends at the caret.
    QString EndOfTokenChr;
    TPaintItemEvent OnPaintItem;
    TCodeCompletionEvent OnCodeCompletion;

    TSynEdit* Editor() const { return FEditor; }
    void SetEditor(TSynEdit* editor);

    // Shows the list below the caret (nothing without entries or editor).
    void Execute();
    bool Active() const;
    void Close();
    // Inserts the entry at index as the user's choice would, and closes the list.
    void Accept(int index);
    // The list while shown (a pop-up window of its own).
    QListWidget* Form() const { return FList; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    TSynEdit* FEditor = nullptr;
    QListWidget* FList = nullptr;
};

} // namespace tavix::ui
