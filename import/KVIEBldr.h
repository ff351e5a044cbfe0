// The expression builder: a dialog that edits a mapping expression or a load
// condition of the import expression language, with linked lists of data
// sources, constants, operators, functions and variables to insert from.
#pragma once

#include <QDialog>

#include <string>
#include <utility>
#include <vector>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace tavix::db {
class TDataSet;
}

namespace tavix::importer {

class TKVIParameters;

// A coded entry ("30002ABS(%n)|Abs(%n)|returns ...") as a list line: the
// first five characters read as the code (1 when they are no number), the
// rest with its placeholders expanded.
std::pair<std::string, int> AddCodedEntry(const std::string& entry);
// Insert text, "|" hint, and "|" description only when there is one.
std::string JoinEntryParts(const std::string& insertText, const std::string& hint, const std::string& description);

class TfrmKVIExpBuilder : public QDialog {
    Q_OBJECT
public:
    explicit TfrmKVIExpBuilder(QWidget* parent = nullptr);

    QPlainTextEdit* memoExpression;
    QListWidget* lbType;
    QListWidget* lbSubType;
    QListWidget* lbValue;
    QLabel* lblHint;
    QLabel* lblHintBody;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    std::vector<QPushButton*> OperatorButtons;

    // Fills the lists from the sources, the fixed entries, the program-wide
    // user functions and the parameters.
    void BuildLists(const std::vector<db::TDataSet*>& dataSets, const std::vector<std::string>& sourceColumns,
                    bool useDisplayNames, const TKVIParameters* parameters);

    // Field name to quoted display name, and back.
    std::string TranslateFieldNames(const std::string& text) const;
    std::string TranslateDisplayNames(const std::string& text) const;

    void lbTypeClick();
    void lbSubTypeClick();
    void lbValueClick();
    // Inserts a button's caption or the selected entry at the caret.
    void ValueAdd(QObject* sender);

    // The lines behind the lists (each with its number), for the selection.
    const std::vector<std::string>& Categories() const { return categories_; }
    // The entries shown in lbValue, as their full lines ("insert|hint|description").
    std::vector<std::string> ShownEntries() const;

private:
    int CategoryIndex(const std::string& name);
    int SubCategoryIndex(int category, const std::string& name);
    void AddEntry(int category, int subCategory, const std::string& line);

    std::vector<std::string> categories_;
    // Text, category number.
    std::vector<std::pair<std::string, int>> subCategories_;
    // Line, category x 10000 + sub-category number.
    std::vector<std::pair<std::string, int>> values_;
    // Field name, quoted display name.
    std::vector<std::pair<std::string, std::string>> translations_;
    bool useDisplayNames_ = false;
};

// Shows the builder modally over the text; true (and the edited text) on OK.
bool ShowExpressionBuilder(std::string& expression, const std::vector<db::TDataSet*>& dataSets,
                           const std::vector<std::string>& sourceColumns, bool useDisplayNames,
                           const TKVIParameters* parameters);

} // namespace tavix::importer
