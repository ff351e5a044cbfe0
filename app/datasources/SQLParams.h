// The query variables of Oracle SQL: the scan that finds ":name" outside quotes
// and comments, the "Query parameters" dialog that asks for each variable's
// type and value, and the variable list a dataset offers them.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QVariant>

class QComboBox;
class QPushButton;

namespace tavix::ui {
class TCanvas;
class TCustomGrid;
class TStringGrid;
} // namespace tavix::ui

namespace tavix::app {

// What the scan and the dialog need of a dataset: its SQL text and its list of
// declared variables, kept in the order they were declared.
class TQueryVariables {
public:
    virtual ~TQueryVariables() = default;
    virtual QString SQLText() const = 0;
    virtual int VariableCount() const = 0;
    virtual QString VariableName(int index) const = 0;
    virtual int VariableType(int index) const = 0;
    virtual void DeleteVariables() = 0;
    // A name already declared keeps its place and takes the new type code.
    virtual void DeclareVariable(const QString& name, int typeCode) = 0;
    // A null QVariant is sent as null.
    virtual void SetVariable(const QString& name, const QVariant& value) = 0;
};

// The type codes of the variables, in the order of the dialog's type list.
inline constexpr int otInteger = 3, otFloat = 4, otString = 5, otDate = 12, otLong = 8, otLongRaw = 24,
                     otCursor = 116, otCLOB = 112, otBLOB = 113, otBFile = 114, otReference = 110,
                     otObject = 108;

// The items of the type list ("Integer" .. "Object").
const QStringList& VariableTypeItems();
// "Integer" for a code not in the list.
QString VariableTypeItem(int typeCode);
// otInteger for an item not in the list.
int VariableTypeCode(const QString& item);

// ":" plus the upper-cased name; empty stays empty.
QString QueryVariableName(const QString& name);
// Declares the name as a string variable unless it is empty or already declared
// (names compared without regard to case or a leading ":").
void DeclareQueryVariable(TQueryVariables& dataSet, const QString& name);
// Declares every variable the dataset's SQL text names.
void ScanQueryVariables(TQueryVariables& dataSet);
// Asks for the variables of the dataset's SQL. False for no dataset, an empty
// SQL text or a cancelled dialog; true when there is nothing to ask or the
// answers were stored.
bool AskQueryVariables(TQueryVariables* dataSet, QWidget* parent = nullptr);

class TfrmSQLParams : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSQLParams(QWidget* parent = nullptr);

    ui::TStringGrid* sgParams = nullptr;
    QComboBox* cbVarTypes = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;

    // Redeclares the dataset's variables from its SQL and shows one row each.
    void LoadVariables(TQueryVariables& dataSet);
    // Gives each variable the type and value of its row.
    void StoreVariables(TQueryVariables& dataSet);

    void sgParamsSelectCell(int col, int row, bool& canSelect);
    void cbVarTypesChange();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static void sgParamsDrawCell(ui::TCustomGrid& grid, ui::TCanvas& canvas, int col, int row, const QRect& rect);
};

} // namespace tavix::app
