// The filter builder component TKVDBFilterDialog and its window
// TfrmFilterDialog: the user picks field, condition and value for each entry
// of a condition list; the list's text filters the dataset or is handed back.
#pragma once

#include "controls/FilterText.h"
#include "platform/ui/EnumSet.h"

#include <QDialog>
#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QToolButton;
class QTreeWidget;

namespace tavix::db {
class TDataSet;
}

namespace tavix::controls {

enum class TKVFilterMode { fmFilterDataset, fmExpression };
enum class TKVFilterOption { foLoadFrom, foSaveAs };
using TKVFilterOptions = tavix::ui::EnumSet<TKVFilterOption>;

class TfrmFilterDialog;

class TKVDBFilterDialog : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject* Sender)>;
    using TKVDBFValue = std::function<void(QObject* Sender, int intField, int intCondition, QString& Value)>;
    using TKVDBFExpression = std::function<void(QObject* Sender, bool IsFirstRow, bool boolCondition, int intField,
                                                int intCondition, const QString& Value, QString& Expression)>;

    explicit TKVDBFilterDialog(QObject* owner = nullptr);
    ~TKVDBFilterDialog() override;

    const QString& Caption() const { return FCaption; }
    void SetCaption(const QString& value) { FCaption = value; }
    // Not owned; the caller keeps it alive while Execute runs.
    tavix::db::TDataSet* Dataset() const { return FDataset; }
    void SetDataset(tavix::db::TDataSet* value) { FDataset = value; }
    const QStringList& AllowedFields() const { return FAllowedFields; }
    void SetAllowedFields(const QStringList& value) { FAllowedFields = value; }
    // "field name=caption" lines.
    const QStringList& CaptionsFields() const { return FCaptionsFields; }
    void SetCaptionsFields(const QStringList& value) { FCaptionsFields = value; }
    TKVFilterMode FilterMode() const { return FFilterMode; }
    void SetFilterMode(TKVFilterMode value) { FFilterMode = value; }
    const QString& Expression() const { return FExpression; }
    void SetExpression(const QString& value) { FExpression = value; }
    TKVFilterOptions Options() const { return FOptions; }
    void SetOptions(TKVFilterOptions value) { FOptions = value; }
    const QString& WildCard() const { return FWildCard; }
    void SetWildCard(const QString& value) { FWildCard = value; }
    bool IsSQLBased() const { return FIsSQLBased; }
    void SetIsSQLBased(bool value) { FIsSQLBased = value; }

    TNotifyEvent OnBeforeExecute;
    TNotifyEvent OnAfterExecute;
    TNotifyEvent OnShow;
    TKVDBFExpression OnExpression;
    TKVDBFValue OnValue;
    // When assigned they replace the built-in template load and save; the
    // button is the sender.
    TNotifyEvent OnLoadFilter;
    TNotifyEvent OnSaveFilter;

    // True when the user confirmed with OK. Raises when no Dataset is set.
    bool Execute();

    // The text the field box shows for an entry.
    virtual QString GetFieldCaption(const TKVDBFilterItem& entry) const;

private:
    QString FCaption = QStringLiteral("Filter setup dialog");
    tavix::db::TDataSet* FDataset = nullptr;
    QStringList FAllowedFields;
    QStringList FCaptionsFields;
    TKVFilterMode FFilterMode = TKVFilterMode::fmFilterDataset;
    QString FExpression;
    TKVFilterOptions FOptions{TKVFilterOption::foLoadFrom, TKVFilterOption::foSaveAs};
    QString FWildCard = QStringLiteral("%");
    bool FIsSQLBased = true;
};

// The builder window; it exists only while Execute runs.
class TfrmFilterDialog : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFilterDialog(TKVDBFilterDialog& owner);
    ~TfrmFilterDialog() override;

    TKVFilterBuilder& Builder() { return FBuilder; }
    const TKVFilterBuilder& Builder() const { return FBuilder; }

    // Adds the field entries to the field box.
    void SetFields(std::vector<TKVDBFilterItem> fields);
    // Builds the entry's text and updates entry `entry` or, for -1, appends;
    // answers the entry's position or -1 when nothing was stored.
    int StoreCondition(int entry, const QString& value, int condition, int field, bool IsAnd);
    int FindFieldEntry(const QString& text) const;
    int FindConditionCaption(const QString& caption) const;
    // Reads a filter text back into the list.
    void ReadFilterText(const QString& text);
    // The texts of all entries joined in list order.
    QString FilterText() const;
    // Shows the template buttons the options ask for, bound to the events or
    // the built-in load and save.
    void SetTemplateButtons(TKVFilterOptions options, TKVDBFilterDialog::TNotifyEvent onLoad,
                            TKVDBFilterDialog::TNotifyEvent onSave);
    // The failure of a window command; such a failure closes the window, and
    // Execute passes it on to its caller (exceptions must not cross Qt's signals).
    std::exception_ptr Failure() const { return FFailure; }
    // The template file chosen last while the window is open.
    const QString& LastFileName() const { return FLastFileName; }

    // Built-in template save and load (the template buttons' clicks).
    void SaveFilterTemplate();
    void LoadFilterTemplate();

    QLabel* lblFilter;
    QTreeWidget* lbFilter;
    QToolButton* btnFilterLoad;
    QToolButton* btnFilterSave;
    QPushButton* btnClear;
    QPushButton* btnFilterAdd;
    QPushButton* btnFilterEdit;
    QPushButton* btnFilterDelete;
    QLabel* lblAddFilter;
    QRadioButton* rbAND;
    QRadioButton* rbOR;
    QLabel* lblField;
    QComboBox* cbFilterField;
    QLabel* lblCondition;
    QComboBox* cbFilterCondition;
    QLabel* lblValue;
    QLineEdit* edFilterValue;
    QPushButton* btnOk;
    QPushButton* btnCancel;

private:
    // Runs a command and reports its failure in a message box.
    void Guarded(const std::function<void()>& command);
    void RefreshList();
    void ChoiceChanged();
    void UpdateSave();
    void UpdateEdit();
    bool ValueFits() const;
    void ResetChoice();
    void btnFilterAddClick();
    void btnFilterEditClick();
    void btnFilterDeleteClick();
    void btnClearClick();
    void lbFilterClick();

    TKVDBFilterDialog& FOwner;
    TKVFilterBuilder FBuilder;
    QString FLastFileName;
    std::exception_ptr FFailure;
    TKVDBFilterDialog::TNotifyEvent FOnLoad;
    TKVDBFilterDialog::TNotifyEvent FOnSave;
};

} // namespace tavix::controls
