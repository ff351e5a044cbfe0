// TSynEdit and TSynSQLSyn: the source editor control of the SQL and code pages
// and its SQL highlighter, the small interface the windows use (lines, text,
// selection, undo, modified flag, caret, line-number gutter) over QScintilla.
#pragma once

#include <QStringList>
#include <QWidget>

class QMenu;
class QsciLexerSQL;
class QsciScintilla;

namespace tavix::ui {

// SQL highlighting: keywords, comments, strings and numbers in their own styles.
class TSynSQLSyn : public QObject {
    Q_OBJECT
public:
    explicit TSynSQLSyn(QObject* owner = nullptr);
    ~TSynSQLSyn() override;
    QsciLexerSQL* Lexer() const { return FLexer; }

private:
    QsciLexerSQL* FLexer;
};

class TSynEdit : public QWidget {
    Q_OBJECT
public:
    explicit TSynEdit(QWidget* parent = nullptr);

    QStringList Lines() const;
    void SetLines(const QStringList& lines);
    QString Text() const;
    void SetText(const QString& text);
    void Clear();

    QString SelText() const;
    // Selects all text, or from (line, index) to (line, index), both from 0.
    void SelectAll();
    void SetSelection(int lineFrom, int indexFrom, int lineTo, int indexTo);
    void SetSelText(const QString& text);

    bool SelAvail() const;
    bool CanUndo() const;
    void Undo();
    bool CanRedo() const;
    void Redo();
    // Clipboard commands; CanPaste needs text on the clipboard and a writable editor.
    void CutToClipboard();
    void CopyToClipboard();
    void PasteFromClipboard();
    bool CanPaste() const;
    // Inserts text at the caret, replacing from column fromIndex (0-based) of
    // the caret's line up to the caret.
    void ReplaceBeforeCaret(int fromIndex, const QString& text);
    bool Modified() const;
    void SetModified(bool value);

    // The caret as a 1-based column (CaretX) and line (CaretY).
    int CaretX() const;
    int CaretY() const;
    void SetCaretXY(int x, int y);

    bool ReadOnly() const;
    void SetReadOnly(bool value);
    bool GutterShowLineNumbers() const { return FLineNumbers; }
    void SetGutterShowLineNumbers(bool value);
    // Takes the highlighter's styles; nullptr shows plain text.
    void SetHighlighter(TSynSQLSyn* highlighter);
    TSynSQLSyn* Highlighter() const { return FHighlighter; }
    void SetEditorFont(const QFont& font);
    // The pop-up menu a right click in the text runs (through the dialog service).
    void SetPopupMenu(QMenu* menu) { FPopupMenu = menu; }
    QMenu* PopupMenu() const { return FPopupMenu; }

    QsciScintilla* Editor() const { return FEditor; }

signals:
    void Changed();

private:
    QsciScintilla* FEditor;
    TSynSQLSyn* FHighlighter = nullptr;
    QMenu* FPopupMenu = nullptr;
    bool FLineNumbers = false;
    QFont FFont;
};

} // namespace tavix::ui
