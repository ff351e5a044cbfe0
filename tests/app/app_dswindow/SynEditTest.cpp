// The source editor's interface: lines and text agree, selection replaces,
// undo and the modified flag follow edits, the caret counts from 1.
#include "platform/ui/SynEdit.h"

#include <Qsci/qscilexersql.h>
#include <Qsci/qsciscintilla.h>
#include <gtest/gtest.h>

namespace tavix::ui {

TEST(AppDswindowSynEdit, LinesTextSelectionUndoAndCaret)
{
    TSynEdit edit;
    EXPECT_TRUE(edit.Lines().isEmpty());
    edit.SetLines({"SELECT *", "FROM t"});
    // Text ends each line with a newline, the last one too, yet Lines gives two entries rather
    // than a third empty one.
    EXPECT_EQ(edit.Text(), "SELECT *\nFROM t\n");
    EXPECT_EQ(edit.Lines(), QStringList({"SELECT *", "FROM t"}));
    // Cleared here so that the true expected after the replacement can only come from SetSelText.
    edit.SetModified(false);
    EXPECT_FALSE(edit.Modified());

    edit.SetSelection(1, 5, 1, 6);
    EXPECT_EQ(edit.SelText(), "t");
    edit.SetSelText("orders");
    EXPECT_EQ(edit.Lines().value(1), "FROM orders");
    EXPECT_TRUE(edit.Modified());
    ASSERT_TRUE(edit.CanUndo());
    edit.Undo();
    EXPECT_EQ(edit.Lines().value(1), "FROM t");

    edit.SetCaretXY(3, 2);
    EXPECT_EQ(edit.CaretX(), 3);
    EXPECT_EQ(edit.CaretY(), 2);
    edit.SetText("a\r\nb");
    EXPECT_EQ(edit.Lines(), QStringList({"a", "b"}));
}

TEST(AppDswindowSynEdit, SqlHighlighterAndGutter)
{
    TSynEdit edit;
    TSynSQLSyn sql;
    edit.SetHighlighter(&sql);
    EXPECT_EQ(edit.Editor()->lexer(), sql.Lexer());
    edit.SetGutterShowLineNumbers(true);
    EXPECT_TRUE(edit.GutterShowLineNumbers());
    EXPECT_GT(edit.Editor()->marginWidth(0), 0);
    edit.SetGutterShowLineNumbers(false);
    EXPECT_EQ(edit.Editor()->marginWidth(0), 0);
    edit.SetHighlighter(nullptr);
    EXPECT_EQ(edit.Editor()->lexer(), nullptr);
}

} // namespace tavix::ui
