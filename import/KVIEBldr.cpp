// The expression builder's lists (categories, sub-categories, entries), the
// translation between field names and display names, and insertion at the
// caret.

#include "import/KVIEBldr.h"

#include "import/ImpCnst.h"
#include "import/KVIParameters.h"
#include "import/KVIPars.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/sys/TextRoutines.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace tavix::importer {

namespace {

// One built-in line of the value list. BuildLists joins the three texts with "|" into a single
// string, so none of them may hold a "|" before the description.
struct TFixedEntry {
    // The category's row times 10000 plus the position of the sub-category within it: 30005 is
    // category 3 (functions), position 5 ("String"). It must have five digits, because
    // AddCodedEntry cuts exactly five characters off the front.
    int Code;
    // Both the text shown in the list and the text inserted into the expression, after its
    // placeholders are expanded: "CHR(%n)" is shown and inserted as "CHR(number)".
    const char* InsertText;
    const char* Hint;
    const char* Description;
};

// The codes rely on the order in which BuildLists registers the sub-categories; moving "Logic"
// ahead of "Comparison" there, for example, would swap the entries of 20001 and 20002. The order
// within this table matters little, since lbSubTypeClick sorts what it shows.
const TFixedEntry FixedEntries[] = {
    {10000, "", "", ""},
    {10000, "False", "", "Logical False"},
    {10000, "NULL", "", "indicates a variant initialized with no value assigned."},
    {10000, "True", "", "Logical True"},
    {20000, "-", "<%n1>-<%n2>", ""},
    {20000, "*", "<%n1>*<%n2>", ""},
    {20000, "/", "<%n1>/<%n2>", ""},
    {20000, "+", "value1 + value2", "Add/concatenation for two values"},
    {20001, "<", "value1 < value2", ""},
    {20001, "<=", "value1 <= value2", ""},
    {20001, "<>", "value1 <> value2", ""},
    {20001, "=", "value1 = value2", ""},
    {20001, ">", "value1 > value2", ""},
    {20001, ">=", "value1 >= value2", ""},
    {20002, "AND", "", ""},
    {20002, "NOT", "", ""},
    {20002, "OR", "", ""},
    {30000, "CHR(%n)", "CHR(<character code>)", "returns the character for a specified ASCII value"},
    {30000, "DATETOSTR(%d)", "DateToStr(%d)", "converts a date/time parameter to a formatted string"},
    {30000, "FLOATTOSTR(%n)", "FloatToStr(%n)", "converts the floating-point value to its string representation"},
    {30000, "INTTOSTR(%n)", "IntToStr(%n)",
     "converts an integer into a string containing the decimal representation of that number"},
    {30000, "ORD(%s)", "ORD(<character>)", "returns the code of specified character"},
    {30000, "STRTODATE(%s)", "StrToDate(%s)", "converts a string to a date format"},
    {30000, "STRTOFLOAT(%s)", "StrToFloat(%s)", "converts given string to a floating-point value"},
    {30000, "STRTOINT(%s)", "StrToInt(%s)",
     "converts a string representing an integer (decimal or hex notation) to a number"},
    {30001, "DATEPART(%d)", "DatePart(%d)", "returns the date part (without time) from date/time parameter"},
    {30001, "DATETIMEFROMSTRING(%s, %s, %s, %s)", "", ""},
    {30001, "DAY(%d)", "Day(%d)", "returns the day number for date parameter"},
    {30001, "GETDATE", "GetDate", "returns the current date and time"},
    {30001, "HOUR(%d)", "Hour(%d)", "returns the hour number for time parameter"},
    {30001, "MINUTE(%d)", "Minute(%d)", "returns the minute number for time parameter"},
    {30001, "MONTH(%d)", "Month(%d)", "returns the month number for date parameter"},
    {30001, "SECOND(%d)", "Second(%d)", "returns the seconds number for time parameter"},
    {30001, "TIMEPART(%d)", "TimePart(%d)", "returns the time part (without date) from date/time parameter"},
    {30001, "YEAR(%d)", "Year(%d)", "returns the year number for date parameter"},
    {30002, "ABS(%n)", "Abs(%n)", "returns the absolute value of the argument"},
    {30002, "EXP(%n)", "Exp(%n)",
     "returns the value of e raised to the power of X, where e is the base of the natural logarithms"},
    {30002, "FRAC(%n)", "Frac(%n)", "returns the fractional part of a real number"},
    {30002, "INT(%n)", "Int(%n)", "returns the integer part of a real number"},
    {30002, "LN(%n)", "Ln(%n)", "returns the natural log of a real expression"},
    {30002, "LOG(%n)", "Log(%n)", "calculates log base 10"},
    {30002, "MOD", "", ""},
    {30002, "POWER(%n, %n)", "Power(<Base>, <Exponent>)", "raises Base to any power"},
    {30002, "RANDOM(%n)", "Random([Range])", "generates random numbers within a specified range (0 <= X < Range)"},
    {30002, "ROUND(%n)", "Round(%n)", "returns the value of parameter rounded to the nearest whole number"},
    {30002, "SQR(%n)", "SQR(%n)", "returns the square of the argument"},
    {30002, "SQRT(%n)", "Sqrt(%n)", "returns the square root of argument"},
    {30003, "IIF(%b, %a, %a)", "IIF(%b, %a, %a)",
     "if first argument is true, then second argument returned. Else third argument returns"},
    {30003, "ISNULL(%a)", "IsNull(%a)", "returns True is the specified variant is Null or is not assigned"},
    {30004, "AVG(%n, ..., %n)", "AVG(%n, ..., %n)", "returns the average value for all arguments"},
    {30004, "COUNT(%n, ..., %n)", "COUNT(%n, ..., %n)", "returns the argument count"},
    {30004, "MAX(%n, ..., %n)", "MAX(%n, ..., %n)", "returns the max of the elements from arguments"},
    {30004, "MIN(%n, ..., %n)", "MIN(%n, ..., %n)", "returns the min of the elements from arguments"},
    {30004, "SUM(%n, ..., %n)", "SUM(%n, ..., %n)", "returns the sum of the elements from arguments"},
    {30005, "LENGTH(%s)", "Length(%s)", "returns the number of characters used in a string"},
    {30005, "LOWER(%s)", "Lower(%s)", "converts an ASCII string to lowercase"},
    {30005, "POS(%s, %s)", "Pos(%s, %s)",
     "returns the index value of the first character in a specified substring that occurs in a given string"},
    {30005, "REPLACESTR(%s, %s, %s, %b, %b)", "ReplaceStr(%s, <old>, <new>, <ignore case>, <replace all>)",
     "returns a string with occurrences of one substring replaced by another substring"},
    {30005, "SUBSTRING(%s, %n, %n)", "SubString(%s, &n, %n)", "returns a substring of a string"},
    {30005, "TRIM(%s)", "Trim(%s)", "trims a string of leading and trailing spaces and control characters"},
    {30005, "TRIMLEFT(%s)", "TrimLeft(%s)", "trims string of leading spaces and control characters"},
    {30005, "TRIMRIGHT(%s)", "TrimRight(%s)", "trims string of trailing spaces and control characters"},
    {30005, "UPPER(%s)", "Upper(%s)", "returns a string in uppercase"},
    {30006, "LOOKUP(%s, %s, %s, %s)", "LOOKUP(<table>, <lookup field>, <value>, <return field>)",
     "returns the lookup value from another dataset (convert IL to Illinois, for example)"},
    {30006, "SUBSTITUTE(%s, %s, %s)", "SUBSTITUTE(<value>, <source values>, <result values>)",
     "returns the substituted value (SUBSTITUTE(\"M\", \"M;F\", \"Male;Female\"), for example)"},
    {40000, "StatTotalCount", "StatTotalCount", "returns the total number of lines/rows which must be imported"},
    {40000, "StatTotalImported", "StatTotalImported", "returns the total number of lines/rows which already processed"},
    {40000, "StatTotalAdded", "StatTotalAdded", "returns the total number of new added records"},
    {40000, "StatTotalDeleted", "StatTotalDeleted", "returns the total number of deleted records"},
    {40000, "StatTotalUpdated", "StatTotalUpdated", "returns the total number of existing updated records"},
    {40000, "StatErrorCount", "StatErrorCount", "returns the total number of errors occured during loading"},
};

// A name's place here is its category number, used in the codes of FixedEntries, in the
// SubCategoryIndex calls of BuildLists and in ValueAdd's test for row 0. New names belong at the
// end, and a category registered by a parser function is appended after these, from number 5 on.
const char* const CategoryNames[] = {"Data sources", SCategoryConstants, "Operators", SCategoryFunctions,
                                     "Variables list"};

// Turns the type marks into words: "POWER(%n, %n)" becomes "POWER(number, number)", and "<%n1>"
// becomes "<number1>" because just the mark and its letter are replaced.
std::string ExpandPlaceholders(std::string text)
{
    // Searching from the start again after each replacement ends, because none of the inserted
    // words contains a "%".
    for (std::size_t at = text.find('%'); at != std::string::npos; at = text.find('%')) {
        const char kind = at + 1 < text.size() ? text[at + 1] : '\0';
        // A letter other than n, b or d, so both %s and %a, gives "string".
        const char* word = kind == 'n' ? "number" : kind == 'b' ? "boolean" : kind == 'd' ? "datetime" : "string";
        // A "%" that ends the text has no letter after it, so one character is replaced instead of
        // two.
        text.replace(at, kind ? 2 : 1, word);
    }
    return text;
}

// Cuts one part out of a line made by JoinEntryParts: 0 is the text to insert, 1 the hint, 2 the
// description. For "ORD(string)|ORD(<character>)|returns the code" part 1 is "ORD(<character>)". A
// part the line does not have comes back empty, so plain field names, which carry no "|", need no
// special case.
std::string EntryPart(const std::string& line, int part)
{
    std::size_t start = 0;
    for (int i = 0; i < part; ++i) {
        start = line.find('|', start);
        if (start == std::string::npos)
            return {};
        ++start;
    }
    // The description is everything after the second "|".
    if (part == 2)
        return line.substr(start);
    // Without a further "|" the part runs to the end of the line, which is how part 0 of a bare
    // name is the whole name.
    const std::size_t end = line.find('|', start);
    return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

// Splits a leading five-character code from the text and expands the placeholders of the rest:
// "30002ABS(%n)" gives "ABS(number)" and 30002. An entry of five characters or fewer has an empty
// text.
std::pair<std::string, int> AddCodedEntry(const std::string& entry)
{
    const std::string codeText = sys::Trim(entry.substr(0, 5));
    int code = 1;
    try {
        std::size_t used = 0;
        code = std::stoi(codeText, &used);
        // std::stoi stops quietly at the first character that is no digit, so "12ab" would pass as
        // 12; comparing the characters used with the length sends such a code to the fallback 1.
        if (used != codeText.size())
            code = 1;
    } catch (const std::exception&) {
        // An empty or non-numeric code makes std::stoi throw, as does one out of range; the
        // fallback keeps the entry instead of failing the whole list.
        code = 1;
    }
    return {ExpandPlaceholders(entry.size() > 5 ? entry.substr(5) : std::string()), code};
}

// The first "|" is written even for an empty hint, which keeps the description at part 2: "True"
// without a hint becomes "True||Logical True". An empty description leaves off the second "|".
std::string JoinEntryParts(const std::string& insertText, const std::string& hint, const std::string& description)
{
    std::string result = insertText + "|" + hint;
    if (!description.empty())
        result += "|" + description;
    return result;
}

// Builds the window with fixed positions and connects it, but leaves the lists empty; BuildLists
// has to run before there is anything to choose. The child widgets are owned by the dialog through
// their parent.
TfrmKVIExpBuilder::TfrmKVIExpBuilder(QWidget* parent) : QDialog(parent, Qt::Tool)
{
    setObjectName("frmKVIExpBuilder");
    setWindowTitle("Expression Builder");
    setFixedSize(393, 320);
    memoExpression = new QPlainTextEdit(this);
    memoExpression->setObjectName("memoExpression");
    memoExpression->setGeometry(8, 8, 377, 89);
    QFont memoFont = memoExpression->font();
    memoFont.setPixelSize(13);
    memoExpression->setFont(memoFont);
    auto* imgData = new QLabel(this);
    imgData->setObjectName("imgData");
    imgData->setPixmap(QApplication::style()->standardIcon(QStyle::SP_FileDialogDetailedView).pixmap(24, 24));
    imgData->setGeometry(8, 106, 28, 28);
    int left = 40;
    // The caption is also the text ValueAdd inserts, so the spaces around AND, OR and NOT separate
    // them from the words beside them.
    for (const char* caption : {"+", "-", "*", "/", "=", ">", "<", "<>", " AND ", " OR ", " NOT ", "(", ")"}) {
        auto* button = new QPushButton(caption, this);
        // Captions longer than two characters, the three padded words, get 35 pixels and the other
        // ten get 20. With gaps of 2 the row runs from 40 to 369, inside the window's 393, so
        // another button has little room left.
        const int width = std::string(caption).size() > 2 ? 35 : 20;
        button->setGeometry(left, 110, width, 20);
        QFont bold = button->font();
        bold.setBold(true);
        button->setFont(bold);
        left += width + 2;
        connect(button, &QPushButton::clicked, this, [this, button] { ValueAdd(button); });
        OperatorButtons.push_back(button);
    }
    // The three lists differ only in name, left edge and width; they end at 256 + 129 = 385, flush
    // with the right edge of the expression box.
    const auto list = [this](const char* name, int x, int width) {
        auto* result = new QListWidget(this);
        result->setObjectName(name);
        result->setGeometry(x, 144, width, 97);
        return result;
    };
    lbType = list("lbType", 8, 120);
    lbSubType = list("lbSubType", 132, 120);
    lbValue = list("lbValue", 256, 129);
    lblHint = new QLabel(this);
    lblHint->setObjectName("lblHint");
    lblHint->setGeometry(8, 248, 377, 16);
    lblHint->setStyleSheet("color: navy; font-weight: bold");
    lblHintBody = new QLabel(this);
    lblHintBody->setObjectName("lblHintBody");
    lblHintBody->setGeometry(8, 264, 290, 48);
    lblHintBody->setWordWrap(true);
    lblHintBody->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    btnOk = new QPushButton("&OK", this);
    btnOk->setObjectName("btnOk");
    btnOk->setGeometry(230, 290, 75, 25);
    btnCancel = new QPushButton("&Cancel", this);
    btnCancel->setObjectName("btnCancel");
    btnCancel->setGeometry(310, 290, 75, 25);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // The lists follow the current row rather than mouse clicks, so moving with the arrow keys
    // refreshes the dependent lists as well. The handlers therefore also run when code changes the
    // row, unless signals are blocked.
    connect(lbType, &QListWidget::currentRowChanged, this, &TfrmKVIExpBuilder::lbTypeClick);
    connect(lbSubType, &QListWidget::currentRowChanged, this, &TfrmKVIExpBuilder::lbSubTypeClick);
    connect(lbValue, &QListWidget::currentRowChanged, this, &TfrmKVIExpBuilder::lbValueClick);
    connect(lbValue, &QListWidget::itemDoubleClicked, this, [this] { ValueAdd(lbValue); });
}

// Finds a category without regard to case, or appends it, and returns its number. Since names are
// only appended while the lists are built, numbers handed out earlier, and the codes made from
// them, stay valid.
int TfrmKVIExpBuilder::CategoryIndex(const std::string& name)
{
    for (std::size_t i = 0; i < categories_.size(); ++i)
        if (sys::SameText(categories_[i], name))
            return int(i);
    categories_.push_back(name);
    return int(categories_.size()) - 1;
}

// Returns the position among the sub-categories of this one category, not the index in
// subCategories_, which mixes all categories. That position equals the row in lbSubType, because
// lbTypeClick lists them in the same order. A new name gets the count of those already there:
// after "Arithmetic" and "Comparison", "Logic" gets 2.
int TfrmKVIExpBuilder::SubCategoryIndex(int category, const std::string& name)
{
    int position = 0;
    for (const auto& [text, owner] : subCategories_)
        if (owner == category) {
            if (sys::SameText(text, name))
                return position;
            ++position;
        }
    subCategories_.emplace_back(name, category);
    return position;
}

// Stores the line as it is, without expanding placeholders, so a "%" in a column or field name
// survives. The code keeps categories apart as long as a category has no more than 10000
// sub-categories.
void TfrmKVIExpBuilder::AddEntry(int category, int subCategory, const std::string& line)
{
    values_.emplace_back(line, category * 10000 + subCategory);
}

// Refills everything from scratch, so it may be called again on the same dialog. Sub-categories
// are registered first, in the order the fixed codes expect, then the entries are added, and last
// the category list is shown. The dataset and parameter pointers are used during the call and not
// kept; the datasets must not be null, while parameters may be.
void TfrmKVIExpBuilder::BuildLists(const std::vector<db::TDataSet*>& dataSets,
                                   const std::vector<std::string>& sourceColumns, bool useDisplayNames,
                                   const TKVIParameters* parameters)
{
    useDisplayNames_ = useDisplayNames;
    categories_.assign(std::begin(CategoryNames), std::end(CategoryNames));
    subCategories_.clear();
    values_.clear();
    translations_.clear();
    // Registered ahead of the datasets so that it takes position 0, which the source columns below
    // use and which ValueAdd tells apart from the dataset rows. Without source columns the row is
    // left out and the datasets start at 0.
    if (!sourceColumns.empty())
        SubCategoryIndex(0, "Source");
    for (db::TDataSet* dataSet : dataSets)
        SubCategoryIndex(0, dataSet->Name());
    SubCategoryIndex(1, SSubCategoryAll);
    for (const char* name : {"Arithmetic", "Comparison", "Logic"})
        SubCategoryIndex(2, name);
    // These seven take positions 0 to 6, matching codes 30000 to 30006.
    for (const char* name : {"Conversion", "Date/time", SSubCategoryMath, "Program Flow", "Aggregate", "String",
                             "Data sources"})
        SubCategoryIndex(3, name);
    SubCategoryIndex(4, "System variables");
    SubCategoryIndex(4, "Custom variables");

    for (const std::string& column : sourceColumns)
        if (!sys::Trim(column).empty())
            AddEntry(0, 0, column);
    for (std::size_t i = 0; i < dataSets.size(); ++i) {
        // The name was registered above, so this looks up its position. Datasets with the same
        // name share one sub-category and their fields are listed together.
        const int subCategory = SubCategoryIndex(0, dataSets[i]->Name());
        db::TFields& fields = dataSets[i]->Fields();
        for (int j = 0; j < fields.Count(); ++j) {
            const db::TField* field = fields[j];
            if (!field->Visible())
                continue;
            if (useDisplayNames) {
                AddEntry(0, subCategory, field->DisplayName());
                // Pairs are recorded for visible fields and only in display-name mode; otherwise
                // translations_ stays empty and both translation methods return their text
                // unchanged. The quotes are part of the pair, so they are added and removed
                // together with the display name.
                translations_.emplace_back(field->FieldName(), "\"" + field->DisplayName() + "\"");
            } else {
                AddEntry(0, subCategory, field->FieldName());
            }
        }
    }
    for (const TFixedEntry& entry : FixedEntries) {
        // The condition is "has a hint or a description". An entry with neither, such as AND,
        // stays a bare word without any "|".
        const std::string line = *entry.Hint || *entry.Description
                                     ? JoinEntryParts(entry.InsertText, entry.Hint, entry.Description)
                                     : std::string(entry.InsertText);
        // The code is put in front and cut off again so that the fixed entries pass through the
        // same placeholder expansion as the parameters.
        const auto [text, code] = AddCodedEntry(std::to_string(entry.Code) + line);
        values_.emplace_back(text, code);
    }
    // Registered parser functions come after the built-in names, so a category or sub-category
    // they share with those is reused, and a new one is appended without shifting the fixed codes.
    TKVIParserFunctions& functions = ParserFunctions();
    for (int i = 0; i < functions.Count(); ++i) {
        const TKVIParserFunction* function = functions.Items(i);
        const int category = CategoryIndex(function->Category());
        AddEntry(category, SubCategoryIndex(category, function->SubCategory()), function->Name());
    }
    if (parameters)
        for (int i = 0; i < parameters->Count(); ++i) {
            const TKVIParameter& parameter = parameters->Items(i);
            // 40001 is category 4, position 1, "Custom variables".
            const auto [text, code] = AddCodedEntry(
                "40001" + JoinEntryParts(parameter.Name(), parameter.Caption(), parameter.Description()));
            values_.emplace_back(text, code);
        }

    const QStyle* style = QApplication::style();
    const QStyle::StandardPixmap icons[] = {QStyle::SP_DriveHDIcon, QStyle::SP_FileDialogInfoView,
                                            QStyle::SP_ArrowRight, QStyle::SP_FileDialogContentsView,
                                            QStyle::SP_DirIcon};
    lbType->clear();
    // Items go in by category number, which lets the handlers use the current row as that number.
    // Categories past the fifth share the last icon.
    for (std::size_t i = 0; i < categories_.size(); ++i)
        lbType->addItem(new QListWidgetItem(style->standardIcon(icons[std::min<std::size_t>(i, 4)]),
                                            QString::fromStdString(categories_[i])));
    lbType->setCurrentRow(0);
    // Fills the dependent lists without relying on the row-changed signal; if the signal has
    // already done so, this pass rebuilds the same contents.
    lbTypeClick();
}

void TfrmKVIExpBuilder::lbTypeClick()
{
    // Clearing and selecting would otherwise call lbSubTypeClick in between, with a half-filled
    // list. With the signals held back, the value list is refreshed once, by the explicit call at
    // the end.
    const QSignalBlocker blocker(lbSubType);
    lbSubType->clear();
    const int category = lbType->currentRow();
    for (const auto& [text, owner] : subCategories_)
        if (owner == category)
            lbSubType->addItem(QString::fromStdString(text));
    lbSubType->setCurrentRow(lbSubType->count() > 0 ? 0 : -1);
    lbSubTypeClick();
}

void TfrmKVIExpBuilder::lbSubTypeClick()
{
    const QSignalBlocker blocker(lbValue);
    lbValue->clear();
    // The same formula as in AddEntry, read from the selected rows: category 3 with row 1 gives
    // 30001, the date and time functions.
    const int code = lbType->currentRow() * 10000 + lbSubType->currentRow();
    std::vector<std::string> lines;
    for (const auto& [line, owner] : values_)
        if (owner == code && lbSubType->currentRow() >= 0)
            lines.push_back(line);
    // A sorted list box orders without regard to case.
    std::stable_sort(lines.begin(), lines.end(), [](const std::string& a, const std::string& b) {
        // The whole line is compared, and "|" sorts after "=" and ">", so "<=" and "<>" are listed
        // before "<". Lines that differ only in case keep the order they were added in.
        return sys::AnsiUpperCase(a) < sys::AnsiUpperCase(b);
    });
    for (const std::string& line : lines) {
        auto* item = new QListWidgetItem(QString::fromStdString(EntryPart(line, 0)));
        // The item shows just the text to insert; the full line travels with it for the hint
        // labels and for ShownEntries.
        item->setData(Qt::UserRole, QString::fromStdString(line));
        lbValue->addItem(item);
    }
    lbValue->setCurrentRow(lbValue->count() > 0 ? 0 : -1);
    lbValueClick();
}

// With no current item the line is empty, so both labels are cleared instead of keeping the hint
// of the previous list.
void TfrmKVIExpBuilder::lbValueClick()
{
    const QListWidgetItem* item = lbValue->currentItem();
    const std::string line = item ? item->data(Qt::UserRole).toString().toStdString() : std::string();
    lblHint->setText(QString::fromStdString(EntryPart(line, 1)));
    lblHintBody->setText(QString::fromStdString(EntryPart(line, 2)));
}

// Returns the full lines, hint and description included, in the sorted order of the list.
std::vector<std::string> TfrmKVIExpBuilder::ShownEntries() const
{
    std::vector<std::string> result;
    for (int i = 0; i < lbValue->count(); ++i)
        result.push_back(lbValue->item(i)->data(Qt::UserRole).toString().toStdString());
    return result;
}

// Inserts an operator button's caption, or for any other sender the current entry of the value
// list. A selection in the expression box is replaced by the inserted text.
void TfrmKVIExpBuilder::ValueAdd(QObject* sender)
{
    QString text;
    if (auto* button = qobject_cast<QPushButton*>(sender)) {
        text = button->text();
    } else {
        const QListWidgetItem* item = lbValue->currentItem();
        if (!item)
            return;
        const QString entry = item->text();
        // Row 0 of the data sources holds the source columns when there are any; the rows after it
        // are datasets, whose fields need the dataset's name. Field City of Customers becomes
        // [Customers.City], or [Customers."City"] when display names are in use.
        if (lbType->currentRow() == 0 && lbSubType->currentRow() > 0) {
            const QString dataSet = lbSubType->currentItem()->text();
            text = "[" + dataSet + "." + (useDisplayNames_ ? "\"" + entry + "\"" : entry) + "]";
        } else {
            text = " " + entry + " ";
        }
    }
    memoExpression->insertPlainText(text);
    // Clicking a button or a list takes the focus away; giving it back lets the user go on typing
    // after the inserted text.
    memoExpression->setFocus();
}

// Replaces plain text without parsing the expression. The pairs are applied in the order of the
// fields, each to the result of the one before.
std::string TfrmKVIExpBuilder::TranslateFieldNames(const std::string& text) const
{
    std::string result = text;
    for (const auto& [fieldName, displayName] : translations_)
        result = ReplaceText(result, fieldName, displayName, true, true);
    return result;
}

// The reverse step looks for the display name with its quotes, so a display name typed without
// them stays as it is.
std::string TfrmKVIExpBuilder::TranslateDisplayNames(const std::string& text) const
{
    std::string result = text;
    for (const auto& [fieldName, displayName] : translations_)
        result = ReplaceText(result, displayName, fieldName, true, true);
    return result;
}

// Returns true and changes expression only when the dialog is confirmed; on cancel the caller's
// text is untouched. Callers pass and receive field names in either mode, as display names exist
// only while the dialog is open.
bool ShowExpressionBuilder(std::string& expression, const std::vector<db::TDataSet*>& dataSets,
                           const std::vector<std::string>& sourceColumns, bool useDisplayNames,
                           const TKVIParameters* parameters)
{
    TfrmKVIExpBuilder dialog;
    // Must come before the translation below, which uses the name pairs collected here.
    dialog.BuildLists(dataSets, sourceColumns, useDisplayNames, parameters);
    dialog.memoExpression->setPlainText(
        QString::fromStdString(useDisplayNames ? dialog.TranslateFieldNames(expression) : expression));
    if (ui::Execute(dialog) != ui::TModalResult::mrOk)
        return false;
    const std::string text = dialog.memoExpression->toPlainText().toStdString();
    expression = useDisplayNames ? dialog.TranslateDisplayNames(text) : text;
    return true;
}

} // namespace tavix::importer
