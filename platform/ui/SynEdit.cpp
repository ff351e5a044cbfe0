// The source editor over QScintilla: the line-list view of its text, caret
// positions counted from 1 as the windows use them, and the SQL lexer.
#include "platform/ui/SynEdit.h"

#include "platform/ui/Dialogs.h"

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>
#include <QVBoxLayout>

namespace tavix::ui {

// Wraps a QsciScintilla control in a smaller interface of lines, text, selection and caret. Text
// read from the control has its line ends reduced to '\n' before Lines splits it. The caret
// methods count from 1 while the control, SetSelection and ReplaceBeforeCaret count from 0. Font
// and highlighter meet in SetHighlighter, which SetEditorFont runs again, because an attached
// lexer brings its own fonts.
TSynSQLSyn::TSynSQLSyn(QObject* owner)
    : QObject(owner), FLexer(new QsciLexerSQL(this))
{
}

TSynSQLSyn::~TSynSQLSyn() = default;

TSynEdit::TSynEdit(QWidget* parent)
    : QWidget(parent), FEditor(new QsciScintilla(this)), FFont(font())
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(FEditor);
    FEditor->setUtf8(true);
    FEditor->setEolMode(QsciScintilla::EolUnix);
    // Margin 1 has a width by default; only margin 0, the line numbers, is used here.
    FEditor->setMarginWidth(1, 0);
    SetGutterShowLineNumbers(false);
    connect(FEditor, &QsciScintilla::textChanged, this, &TSynEdit::Changed);
    // The window's own menu replaces the control's built-in one.
    FEditor->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FEditor, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        if (FPopupMenu)
            RunPopupMenu(*FPopupMenu, FEditor->mapToGlobal(at));
    });
}

QStringList TSynEdit::Lines() const
{
    const QString text = Text();
    if (text.isEmpty())
        return {};
    // "a\nb\n" splits into "a", "b" and an empty piece, and the last is dropped. Only one goes, so
    // "a\n\n" still gives "a" and an empty line.
    QStringList lines = text.split('\n');
    // A final line break ends the last line rather than starting an empty one.
    if (lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

void TSynEdit::SetLines(const QStringList& lines)
{
    // The closing line break makes Lines give the same list back: a list of one empty string
    // becomes "\n" and returns as one empty line, while an empty list becomes empty text.
    SetText(lines.isEmpty() ? QString() : lines.join('\n') + '\n');
}

QString TSynEdit::Text() const
{
    QString text = FEditor->text();
    // The control keeps line ends as they were set, so text with "\r\n" can still come out of it.
    text.replace("\r\n", "\n");
    return text;
}

void TSynEdit::SetText(const QString& text)
{
    FEditor->setText(text);
}

void TSynEdit::Clear()
{
    FEditor->clear();
}

QString TSynEdit::SelText() const
{
    return FEditor->selectedText();
}

void TSynEdit::SelectAll()
{
    FEditor->selectAll(true);
}

void TSynEdit::SetSelection(int lineFrom, int indexFrom, int lineTo, int indexTo)
{
    FEditor->setSelection(lineFrom, indexFrom, lineTo, indexTo);
}

void TSynEdit::SetSelText(const QString& text)
{
    if (FEditor->hasSelectedText())
        FEditor->replaceSelectedText(text);
    else
        FEditor->insert(text);
}

bool TSynEdit::SelAvail() const
{
    return FEditor->hasSelectedText();
}

bool TSynEdit::CanRedo() const
{
    return FEditor->isRedoAvailable();
}

void TSynEdit::Redo()
{
    FEditor->redo();
}

void TSynEdit::CutToClipboard()
{
    FEditor->cut();
}

void TSynEdit::CopyToClipboard()
{
    FEditor->copy();
}

void TSynEdit::PasteFromClipboard()
{
    FEditor->paste();
}

bool TSynEdit::CanPaste() const
{
    const QMimeData* data = QApplication::clipboard()->mimeData();
    // The clipboard may offer no data at all, or a text format with nothing in it.
    return !FEditor->isReadOnly() && data && data->hasText() && !data->text().isEmpty();
}

void TSynEdit::ReplaceBeforeCaret(int fromIndex, const QString& text)
{
    int line = 0;
    int index = 0;
    FEditor->getCursorPosition(&line, &index);
    // The selection ends at the caret, so the rest of the line stays. With the caret at index 11
    // and fromIndex 9, two characters are replaced.
    FEditor->setSelection(line, fromIndex, line, index);
    FEditor->replaceSelectedText(text);
}

bool TSynEdit::CanUndo() const
{
    return FEditor->isUndoAvailable();
}

void TSynEdit::Undo()
{
    FEditor->undo();
}

bool TSynEdit::Modified() const
{
    return FEditor->isModified();
}

void TSynEdit::SetModified(bool value)
{
    FEditor->setModified(value);
}

int TSynEdit::CaretX() const
{
    int line = 0;
    int index = 0;
    FEditor->getCursorPosition(&line, &index);
    return index + 1;
}

int TSynEdit::CaretY() const
{
    int line = 0;
    int index = 0;
    FEditor->getCursorPosition(&line, &index);
    return line + 1;
}

void TSynEdit::SetCaretXY(int x, int y)
{
    FEditor->setCursorPosition(y - 1, x - 1);
}

bool TSynEdit::ReadOnly() const
{
    return FEditor->isReadOnly();
}

void TSynEdit::SetReadOnly(bool value)
{
    FEditor->setReadOnly(value);
}

void TSynEdit::SetGutterShowLineNumbers(bool value)
{
    FLineNumbers = value;
    FEditor->setMarginType(0, QsciScintilla::NumberMargin);
    FEditor->setMarginLineNumbers(0, value);
    // Room for five digits plus 6 pixels; a width of 0 hides the margin.
    FEditor->setMarginWidth(0, value ? FEditor->fontMetrics().horizontalAdvance("00000") + 6 : 0);
}

void TSynEdit::SetHighlighter(TSynSQLSyn* highlighter)
{
    // The pointer is kept without ownership and SetEditorFont uses it again, so the highlighter
    // must live as long as it is set here.
    FHighlighter = highlighter;
    if (highlighter) {
        // The lexer gets its fonts before it is attached, so the control takes over styles that
        // already carry FFont.
        highlighter->Lexer()->setDefaultFont(FFont);
        highlighter->Lexer()->setFont(FFont);
    }
    FEditor->setLexer(highlighter ? highlighter->Lexer() : nullptr);
    // Without a lexer the text is drawn in the control's own font, so FFont has to go there.
    if (!highlighter)
        FEditor->setFont(FFont);
}

void TSynEdit::SetEditorFont(const QFont& font)
{
    FFont = font;
    // Attaching the same highlighter again carries the new font to the lexer, or to the control
    // when there is none.
    SetHighlighter(FHighlighter);
}

} // namespace tavix::ui
