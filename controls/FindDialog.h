// The record search: TKVDBFindDialog asks for a value (in TfrmFind) and
// moves the dataset of a data source to the first record whose field text
// matches it, by a record scan or by the dataset's Locate. The match rule
// lives in TKVFindMatcher, usable without a window.
#pragma once

// moc cannot parse the standard library's concepts that the value headers reach.
#ifndef Q_MOC_RUN
#include "platform/db/DBTypes.h"
#include "platform/db/DataLink.h"
#endif

#include <QDialog>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

struct UCollator;

namespace tavix::db {
class TDataSet;
class TDataSource;
class TField;
}

namespace tavix::controls {

enum class TKVFindMode { fmBeginPart, fmRegularExpression, fmAnyPart };
enum class TKVFindScore { fsFromFirst, fsFromCurrent };

// Where a dialog's window appears.
enum class TPosition { poDesigned, poDefault, poScreenCenter };

inline constexpr int kFindFound = 0;
inline constexpr int kFindNotFound = 1;
inline constexpr int kFindCancelled = 2;

inline constexpr const char* SRecordNotFound = "Record is not found by your criteria!";
inline constexpr const char* SSearchError = "Error is occured during search!";

// Whether a field text matches the value searched: at the start of the text
// (the locale's collation, with or without case), the whole text, or
// anywhere (case folded when case does not count).
class TKVFindMatcher {
public:
    TKVFindMatcher(const QString& value, TKVFindMode mode, bool caseInsensitive);
    ~TKVFindMatcher();
    TKVFindMatcher(const TKVFindMatcher&) = delete;
    TKVFindMatcher& operator=(const TKVFindMatcher&) = delete;

    // A text the comparison fails on does not match.
    bool Matches(const QString& text) const;

private:
    QString value_;
    TKVFindMode mode_;
    Qt::CaseSensitivity sensitivity_;
    struct CloseCollator {
        void operator()(UCollator* collator) const;
    };
    std::unique_ptr<UCollator, CloseCollator> collator_;
};

// Whether a field of this type is offered in the window's field list.
bool IsSearchableField(const tavix::db::TField& field);

class TKVDBFindDialog : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TKVDBFindDialog& Sender)>;

    explicit TKVDBFindDialog(QObject* owner = nullptr);
    ~TKVDBFindDialog() override;

    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& value) { caption_ = value; }
    bool ShowDialog() const { return showDialog_; }
    void SetShowDialog(bool value) { showDialog_ = value; }
    // Cleared when the data source goes away.
    tavix::db::TDataSource* DataSource() const { return sourceLink_.DataSource(); }
    void SetDataSource(tavix::db::TDataSource* value) { sourceLink_.SetDataSource(value); }
    // A list the owner sets is kept as it is; one the dialog filled itself
    // follows the fields of the dataset it searches.
    const QStringList& FieldNames() const { return fieldNames_; }
    void SetFieldNames(const QStringList& value);
    // "name=caption" lines.
    const QStringList& CaptionsFields() const { return captionsFields_; }
    void SetCaptionsFields(const QStringList& value) { captionsFields_ = value; }
    tavix::db::TLocateOptions FindOption() const { return findOption_; }
    void SetFindOption(tavix::db::TLocateOptions value) { findOption_ = value; }
    const QString& FindByField() const { return findByField_; }
    void SetFindByField(const QString& value) { findByField_ = value; }
    TKVFindMode FindMode() const { return findMode_; }
    void SetFindMode(TKVFindMode value) { findMode_ = value; }
    TKVFindScore FindScore() const { return findScore_; }
    void SetFindScore(TKVFindScore value) { findScore_ = value; }
    const QString& FindValue() const { return findValue_; }
    void SetFindValue(const QString& value) { findValue_ = value; }
    bool SayResult() const { return sayResult_; }
    void SetSayResult(bool value) { sayResult_ = value; }
    TPosition Position() const { return position_; }
    void SetPosition(TPosition value) { position_ = value; }

    // 0 found, 1 not found, 2 cancelled or failed.
    int Execute();

    TNotifyEvent OnExecuteStart;
    TNotifyEvent OnExecuteFinish;
    TNotifyEvent OnShow;

private:
    // Asks for the search in the window; false when the user cancelled.
    bool AskSearch(tavix::db::TDataSet* dataSet);
    void FillFieldNames(tavix::db::TDataSet* dataSet);
    // True when a record matched (it is then current).
    bool Search(tavix::db::TDataSet& dataSet);
    bool ScanRecords(tavix::db::TDataSet& dataSet);

    QString caption_ = QStringLiteral("Record search");
    bool showDialog_ = true;
    tavix::db::TDataLink sourceLink_;
    QStringList fieldNames_;
    bool fieldNamesFilled_ = false;
    QStringList captionsFields_;
    tavix::db::TLocateOptions findOption_;
    QString findByField_;
    TKVFindMode findMode_ = TKVFindMode::fmBeginPart;
    TKVFindScore findScore_ = TKVFindScore::fsFromFirst;
    QString findValue_;
    bool sayResult_ = false;
    TPosition position_ = TPosition::poScreenCenter;
};

class TfrmFind : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFind(QWidget* parent = nullptr);

    // Adds a field under its caption, keeping the list sorted by caption.
    void AddField(const QString& caption, const QString& fieldName);
    // The field name of the chosen entry, empty when none is chosen.
    QString SelectedFieldName() const;
    void SelectField(const QString& fieldName);
    int Origin() const;
    void SetOrigin(int index);

    QLabel* lblValue;
    QLineEdit* edValue;
    QGroupBox* gbFields;
    QRadioButton* rbAllFields;
    QRadioButton* rbOneField;
    QComboBox* cbFields;
    QGroupBox* gbOptions;
    QCheckBox* cbCaseSensitive;
    QComboBox* cbMode;
    QGroupBox* rgPosition;
    QRadioButton* rbFromFirst;
    QRadioButton* rbFromCurrent;
    QPushButton* btnOk;
    QPushButton* btnCancel;
};

} // namespace tavix::controls
