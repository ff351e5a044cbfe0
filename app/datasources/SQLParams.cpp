// The query variable scan and the "Query parameters" dialog.
#include "app/datasources/SQLParams.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/GridCanvas.h"
#include "platform/ui/StringGrid.h"

#include <algorithm>

#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <utility>

namespace tavix::app {

namespace {

// Finds the ":name" variables in a dataset's SQL text and lets the user give each one a type and a
// value. AskQueryVariables drives it: LoadVariables empties the dataset's list, lets the scan
// declare what the text names and fills the grid; after OK, StoreVariables writes the answers
// back. Both rely on variable i standing in grid row i + 1, so the dataset's order must not change
// in between. The table below translates between type codes and the texts shown in the type
// column, and its order is the order of the type list.
const std::pair<const char*, int> kVariableTypes[] = {
    {"Integer", otInteger}, {"Float", otFloat},     {"String", otString}, {"Date", otDate},
    {"Long", otLong},       {"LongRaw", otLongRaw}, {"Cursor", otCursor}, {"CLOB", otCLOB},
    {"BLOB", otBLOB},       {"BFile", otBFile},     {"Reference", otReference}, {"Object", otObject},
};

// Grid columns; row 0 holds the captions, so the data starts at row 1.
constexpr int kNameCol = 0, kTypeCol = 1, kValueCol = 2;

// Decides where a variable name ends. Everything from code 128 up counts as part of a name, so
// accented letters do not cut it short, while a dot does: ":x.y" gives "X".
bool IsNameChar(QChar c)
{
    const char16_t code = c.unicode();
    return (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z') || (code >= '0' && code <= '9') ||
           code == '_' || code == '$' || code == '#' || code >= 128;
}

} // namespace

const QStringList& VariableTypeItems()
{
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static const QStringList items = [] {
        QStringList list;
        for (const auto& [item, code] : kVariableTypes)
            list << item;
        return list;
    }();
    return items;
}

QString VariableTypeItem(int typeCode)
{
    for (const auto& [item, code] : kVariableTypes)
        if (code == typeCode)
            return item;
    // The fallback is the table's first entry, so "Integer" must stay at the front to agree with
    // VariableTypeCode.
    return kVariableTypes[0].first;
}

int VariableTypeCode(const QString& item)
{
    // The comparison is exact, case included: "CLOB" is found, "clob" falls through to otInteger.
    for (const auto& [name, code] : kVariableTypes)
        if (item == QLatin1String(name))
            return code;
    return otInteger;
}

// Applying it twice changes nothing: "id" and ":id" both become ":ID", and ":ID" stays as it is.
// DeclareQueryVariable depends on this when it compares new names with declared ones.
QString QueryVariableName(const QString& name)
{
    if (name.isEmpty())
        return name;
    if (name.startsWith(':'))
        return name.toUpper();
    return ':' + name.toUpper();
}

void DeclareQueryVariable(TQueryVariables& dataSet, const QString& name)
{
    if (name.isEmpty())
        return;
    // Both sides are normalised before comparing, so ":id" and ":ID" in one statement give a
    // single variable, which keeps the place of its first appearance.
    const QString normalised = QueryVariableName(name);
    for (int i = 0; i < dataSet.VariableCount(); ++i)
        if (QueryVariableName(dataSet.VariableName(i)) == normalised)
            return;
    dataSet.DeclareVariable(normalised, otString);
}

// A state machine that takes one character at a time and looks one ahead, which is enough to
// recognise the two-character comment marks.
void ScanQueryVariables(TQueryVariables& dataSet)
{
    enum class State { Normal, Quote, Comment, Variable };
    // The closing line break lets a variable or a line comment at the very end finish.
    const QString text = dataSet.SQLText() + "\r\n";
    State state = State::Normal;
    QString name;
    // Must hold two characters whenever the state is Comment, since that branch reads both of
    // them.
    QString commentEnd;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const QChar next = i + 1 < text.size() ? text[i + 1] : QChar();
        switch (state) {
        case State::Normal:
            if (c == ':') {
                name.clear();
                state = State::Variable;
            }
            // A doubled quote needs no case of its own: in 'it''s' the second quote closes the
            // literal and the third opens it again, so the text between the outer quotes is never
            // searched for variables.
            if (c == '\'')
                state = State::Quote;
            if (c == '/' && next == '*') {
                commentEnd = "*/";
                state = State::Comment;
            }
            // A single minus or slash leaves the state alone, so arithmetic such as a-b is passed
            // over.
            if (c == '-' && next == '-') {
                commentEnd = "\r\n";
                state = State::Comment;
            }
            break;
        case State::Quote:
            if (c == '\'')
                state = State::Normal;
            break;
        case State::Comment:
            // A line comment ends at a bare line feed too, as SQL written here
            // seldom carries carriage returns.
            if ((c == commentEnd[0] && next == commentEnd[1]) || (commentEnd == "\r\n" && c == '\n'))
                state = State::Normal;
            break;
        case State::Variable:
            if (IsNameChar(c)) {
                name += c;
            } else {
                // In ":=" no name character follows the colon, so the name is empty and
                // DeclareQueryVariable drops it.
                DeclareQueryVariable(dataSet, name.toUpper());
                state = State::Normal;
            }
            break;
        }
    }
}

// The variables are declared anew before the dialog is shown, so after a cancel the dataset holds
// the scan's string declarations and not the ones it had before.
bool AskQueryVariables(TQueryVariables* dataSet, QWidget* parent)
{
    if (dataSet == nullptr || dataSet->SQLText().isEmpty())
        return false;
    TfrmSQLParams dialog(parent);
    dialog.LoadVariables(*dataSet);
    // Decided after loading, because only the scan tells whether the SQL names a variable; without
    // one the dialog is never shown.
    if (dataSet->VariableCount() == 0)
        return true;
    if (ui::Execute(dialog) != ui::TModalResult::mrOk)
        return false;
    dialog.StoreVariables(*dataSet);
    return true;
}

TfrmSQLParams::TfrmSQLParams(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("frmSQLParams");
    setWindowTitle("Query parameters");
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);

    sgParams = new ui::TStringGrid(this);
    sgParams->setObjectName("sgParams");
    sgParams->SetColCount(3);
    sgParams->SetRowCount(2);
    sgParams->SetFixedRows(1);
    sgParams->SetColWidths(kNameCol, 82);
    sgParams->SetColWidths(kTypeCol, 97);
    sgParams->SetColWidths(kValueCol, 103);
    sgParams->SetOptions(sgParams->Options()
                             .Include(ui::TGridOption::goEditing)
                             .Include(ui::TGridOption::goAlwaysShowEditor));
    sgParams->SetCells(kNameCol, 0, "Parameter");
    sgParams->SetCells(kTypeCol, 0, "Type");
    sgParams->SetCells(kValueCol, 0, "Value");
    sgParams->OnDrawCell = [](ui::TCustomGrid& grid, ui::TCanvas& canvas, int col, int row, const QRect& rect,
                              ui::TGridDrawState) { sgParamsDrawCell(grid, canvas, col, row, rect); };
    sgParams->OnSelectCell = [this](ui::TCustomGrid&, int col, int row, bool& canSelect) {
        sgParamsSelectCell(col, row, canSelect);
    };

    // A child of the dialog rather than the grid, so it lies over the grid's
    // own cell editor.
    cbVarTypes = new QComboBox(this);
    cbVarTypes->setObjectName("cbVarTypes");
    cbVarTypes->addItems(VariableTypeItems());
    // The type column holds this box over its cells: wide enough for its entries.
    sgParams->SetColWidths(kTypeCol, std::max(sgParams->ColWidths(kTypeCol), cbVarTypes->sizeHint().width()));
    cbVarTypes->hide();
    cbVarTypes->installEventFilter(this);
    // The activated signal comes only from a choice by the user, so setting the index in
    // sgParamsSelectCell does not write back to the grid or hide the box.
    connect(cbVarTypes, &QComboBox::activated, this, [this] { cbVarTypesChange(); });

    btnOK = new QPushButton("&OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    btnCancel = new QPushButton("&Cancel", this);
    btnCancel->setObjectName("btnCancel");
    // An auto-default button would become the default while it has the focus; with this off, OK
    // keeps that role.
    btnCancel->setAutoDefault(false);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    // Escape rejects the dialog as the Cancel button does.
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sgParams, 1);
    layout->addLayout(buttons);
    resize(320, 220);
}

void TfrmSQLParams::LoadVariables(TQueryVariables& dataSet)
{
    try {
        // Clearing first removes variables that the SQL no longer names.
        dataSet.DeleteVariables();
        ScanQueryVariables(dataSet);
        const int count = dataSet.VariableCount();
        // One row more than there are variables, for the captions: two variables give three rows.
        sgParams->SetRowCount(count + 1);
        for (int i = 0; i < count; ++i) {
            sgParams->SetCells(kNameCol, i + 1, dataSet.VariableName(i));
            sgParams->SetCells(kTypeCol, i + 1, VariableTypeItem(dataSet.VariableType(i)));
            sgParams->SetCells(kValueCol, i + 1, QString());
        }
    } catch (const std::exception& error) {
        ui::MessageDlg(QString::fromUtf8(error.what()), ui::TMsgDlgType::mtError, ui::TMsgDlgButtons{ui::TMsgDlgBtn::mbOK});
    }
}

void TfrmSQLParams::StoreVariables(TQueryVariables& dataSet)
{
    for (int i = 0; i < dataSet.VariableCount(); ++i) {
        const int row = i + 1;
        const QString name = sgParams->Cells(kNameCol, row);
        const int code = VariableTypeCode(sgParams->Cells(kTypeCol, row));
        // Only a changed type is declared again. This is possible inside the loop because a
        // redeclared name keeps its place, so index i still matches its row.
        if (code != dataSet.VariableType(i))
            dataSet.DeclareVariable(name, code);
        const QString value = sgParams->Cells(kValueCol, row);
        // An empty cell becomes null, so an empty string cannot be told apart from no value. Other
        // values are passed on as text, whichever type was chosen.
        dataSet.SetVariable(name, value.isEmpty() ? QVariant() : QVariant(value));
    }
}

// Lays the type list over the chosen cell. Selection is always allowed; the caption row and the
// other columns need no list.
void TfrmSQLParams::sgParamsSelectCell(int col, int row, bool& canSelect)
{
    canSelect = true;
    if (col != kTypeCol || row < sgParams->FixedRows())
        return;
    const QRect cell = sgParams->CellRect(col, row);
    // The cell's rectangle is relative to the grid's viewport, while the box is a child of the
    // dialog, so the corner has to be mapped.
    cbVarTypes->setGeometry(QRect(sgParams->viewport()->mapTo(this, cell.topLeft()), cell.size()));
    cbVarTypes->setCurrentIndex(cbVarTypes->findText(sgParams->Cells(col, row)));
    cbVarTypes->show();
    cbVarTypes->raise();
    // The grid moves to the cell after this and hands the focus to its cell
    // editor, so the list takes the focus once that is done.
    QTimer::singleShot(0, cbVarTypes, [combo = cbVarTypes] {
        // The box may have been hidden again before the timer fires, and a hidden box must not be
        // given the focus.
        if (combo->isVisible())
            combo->setFocus();
    });
}

void TfrmSQLParams::cbVarTypesChange()
{
    // Writes to the grid's current cell, which is expected to be the type cell beneath the box.
    sgParams->SetCells(sgParams->Col(), sgParams->Row(), cbVarTypes->currentText());
    cbVarTypes->hide();
    sgParams->setFocus();
}

void TfrmSQLParams::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Without a variable row there is no cell to put the box on.
    if (sgParams->RowCount() <= sgParams->FixedRows())
        return;
    // The grid may already stand on that cell, so the combo box is placed
    // whether or not the current cell moves.
    bool canSelect = true;
    sgParamsSelectCell(kTypeCol, 1, canSelect);
    sgParams->SetRow(1);
    sgParams->SetCol(kTypeCol);
}

bool TfrmSQLParams::eventFilter(QObject* watched, QEvent* event)
{
    // Tab stays with the combo box instead of moving the focus on.
    if (watched == cbVarTypes && event->type() == QEvent::KeyPress) {
        const auto key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Paints only the captions and the name column, both in the fixed colour; type and value cells
// return at once.
void TfrmSQLParams::sgParamsDrawCell(ui::TCustomGrid& grid, ui::TCanvas& canvas, int col, int row,
                                     const QRect& rect)
{
    if (row > 0 && col != kNameCol)
        return;
    const QString text = static_cast<ui::TStringGrid&>(grid).Cells(col, row);
    canvas.SetBrushColor(grid.FixedColor());
    canvas.FillRect(rect);
    QFont font = canvas.Font();
    // Set either way, so bold from a caption does not carry over to a name drawn later.
    font.setBold(row == 0);
    canvas.SetFont(font);
    const int alignment = row == 0 ? Qt::AlignHCenter : Qt::AlignRight;
    // The background is already filled, so the text is drawn with a clear brush, which is switched
    // back afterwards for the next drawing.
    canvas.SetBrushClear(true);
    canvas.DrawText(rect.adjusted(2, 2, -2, 0), alignment | Qt::AlignTop, text);
    canvas.SetBrushClear(false);
}

} // namespace tavix::app
