// The record search component, its window and the match rule. A scan runs
// with the dataset's controls disabled, so a grid showing the dataset does
// not repaint at every record, and always enables them again.
#include "controls/FindDialog.h"

#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/sys/Exception.h"
#include "platform/ui/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include <unicode/ucol.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <string>

namespace tavix::controls {

using tavix::db::TDataSet;
using tavix::db::TField;
using tavix::db::TFieldType;
using tavix::db::TLocateOption;

namespace {

QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

// TStringList.IndexOfName and Values: names compare without case.
qsizetype IndexOfName(const QStringList& lines, const QString& name)
{
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Only the first "=" separates name and value. A line without one counts as a name as a
        // whole.
        const qsizetype equals = lines[i].indexOf(QLatin1Char('='));
        const QString lineName = equals >= 0 ? lines[i].left(equals) : lines[i];
        if (lineName.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// "A=b=c" gives "b=c" for A. A missing name and a line without a value both give an empty text,
// which AskSearch answers by showing the field's own name.
QString ValueOfName(const QStringList& lines, const QString& name)
{
    const qsizetype index = IndexOfName(lines, name);
    if (index < 0)
        return {};
    const qsizetype equals = lines[index].indexOf(QLatin1Char('='));
    return equals >= 0 ? lines[index].mid(equals + 1) : QString();
}

// Names and places a new widget and hands it back with its own type, so the constructor can do all
// of it in one assignment. The geometry is relative to the widget's parent.
template <typename T>
T* Placed(T* widget, const char* name, QRect geometry)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

// The user's collation locale for ICU ("de_DE" from "de_DE.UTF-8@euro").
// "C" and "POSIX" take the root collation, as an English system would: ICU's
// own POSIX tailoring orders by code point and so cannot ignore case.
std::string CollationLocale()
{
    // The first variable that is set and not empty decides, in the order the system itself uses,
    // so LC_ALL overrides the other two.
    for (const char* variable : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (!value || !*value)
            continue;
        std::string name(value);
        name = name.substr(0, name.find_first_of(".@"));
        return name == "C" || name == "POSIX" ? std::string() : name;
    }
    return {};
}

} // namespace

// --- TKVFindMatcher ---

TKVFindMatcher::TKVFindMatcher(const QString& value, TKVFindMode mode, bool caseInsensitive)
    : value_(value), mode_(mode), sensitivity_(caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive)
{
    // Only the begin mode compares through ICU; the other modes leave the collator unset, and
    // Matches must not touch it for them.
    if (mode_ != TKVFindMode::fmBeginPart)
        return;
    // ICU calls do nothing when the status they are given already holds a failure, so it has to
    // start as U_ZERO_ERROR.
    UErrorCode status = U_ZERO_ERROR;
    collator_.reset(ucol_open(CollationLocale().c_str(), &status));
    // The throw happens while ScanRecords builds its matcher, before the dataset's controls are
    // disabled, so nothing has to be undone; Execute turns it into the search error.
    if (U_FAILURE(status) || !collator_)
        throw tavix::sys::Exception("The locale's collation is not available");
    // Secondary strength tells accents apart but not case; tertiary adds case.
    ucol_setStrength(collator_.get(), caseInsensitive ? UCOL_SECONDARY : UCOL_TERTIARY);
}

TKVFindMatcher::~TKVFindMatcher() = default;

// A collator is a handle of ICU's C interface and must go back through ucol_close, not through
// delete.
void TKVFindMatcher::CloseCollator::operator()(UCollator* collator) const { ucol_close(collator); }

bool TKVFindMatcher::Matches(const QString& text) const
{
    switch (mode_) {
    case TKVFindMode::fmBeginPart: {
        // Cuts the text to the length of the value and compares the two under the locale's rules.
        // Searching "mul" without case finds "Muller" through its head "Mul", but not "Müller",
        // because accents still count. An empty value matches any text.
        const QString head = text.left(value_.size());
        // The casts only rename the type, as both sides hold UTF-16 units. Lengths are passed, so
        // no end mark is needed.
        return ucol_strcoll(collator_.get(), reinterpret_cast<const UChar*>(head.utf16()), int32_t(head.size()),
                            reinterpret_cast<const UChar*>(value_.utf16()), int32_t(value_.size())) == UCOL_EQUAL;
    }
    case TKVFindMode::fmRegularExpression:
        // No pattern is evaluated in this mode, whatever its name says: the whole text must equal
        // the value, apart from letter case when that is ignored.
        return text.compare(value_, sensitivity_) == 0;
    case TKVFindMode::fmAnyPart:
        return text.contains(value_, sensitivity_);
    }
    return false;
}

// Decides which fields the window offers. A type not listed here is left out, so a new field type
// has to be added to appear. ScanRecords does not ask it when it searches all fields.
bool IsSearchableField(const TField& field)
{
    switch (field.DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftBoolean:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime:
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
    case TFieldType::ftAutoInc:
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftWideString:
    case TFieldType::ftLargeint:
        return true;
    default:
        return false;
    }
}

// --- TKVDBFindDialog ---

TKVDBFindDialog::TKVDBFindDialog(QObject* owner) : QObject(owner) { setObjectName(QStringLiteral("KVDBFindDlg")); }

TKVDBFindDialog::~TKVDBFindDialog() = default;

void TKVDBFindDialog::SetFieldNames(const QStringList& value)
{
    fieldNames_ = value;
    // Marks the list as given by the owner, so FillFieldNames leaves it alone. An empty list still
    // gets filled from the dataset.
    fieldNamesFilled_ = false;
}

// Runs the start handler, the window if wanted, the search, the message and the finish handler, in
// this order. The window works on the stored settings, so with showDialog_ off the same search
// runs from what was set before.
int TKVDBFindDialog::Execute()
{
    if (OnExecuteStart)
        OnExecuteStart(*this);
    // Read after OnExecuteStart, so the handler can still choose the data source.
    TDataSet* dataSet = DataSource() ? DataSource()->DataSet() : nullptr;
    // A user who cancels gets neither a message nor OnExecuteFinish.
    if (showDialog_ && !AskSearch(dataSet))
        return kFindCancelled;

    int result = kFindCancelled;
    // A missing dataset and any standard exception from the search end in kFindCancelled. Since a
    // cancelled window has already returned above, this value means a failure from here on and
    // brings up the error message.
    try {
        if (!dataSet)
            throw tavix::sys::Exception("The record search has no dataset");
        result = Search(*dataSet) ? kFindFound : kFindNotFound;
    } catch (const std::exception&) {
        result = kFindCancelled;
    }
    if (sayResult_ && result == kFindNotFound)
        tavix::ui::MessageDlg(QString::fromLatin1(SRecordNotFound), tavix::ui::TMsgDlgType::mtInformation,
                              {tavix::ui::TMsgDlgBtn::mbOK});
    else if (sayResult_ && result == kFindCancelled)
        tavix::ui::MessageDlg(QString::fromLatin1(SSearchError), tavix::ui::TMsgDlgType::mtError,
                              {tavix::ui::TMsgDlgBtn::mbOK});
    if (OnExecuteFinish)
        OnExecuteFinish(*this);
    return result;
}

void TKVDBFindDialog::FillFieldNames(TDataSet* dataSet)
{
    // A list the dialog made for an earlier dataset would offer fields this
    // one lacks; only a list the owner gave is kept as it stands.
    if (!fieldNames_.isEmpty() && !fieldNamesFilled_)
        return;
    fieldNames_.clear();
    fieldNamesFilled_ = true;
    if (!dataSet)
        return;
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        const TField* field = dataSet->Fields()[i];
        // The dataset's field order is kept here; the window sorts by caption when the names are
        // added.
        if (IsSearchableField(*field))
            fieldNames_.append(FromUtf8(field->FieldName()));
    }
}

bool TKVDBFindDialog::AskSearch(TDataSet* dataSet)
{
    auto window = std::make_unique<TfrmFind>();
    FillFieldNames(dataSet);
    for (const QString& name : fieldNames_) {
        // When captions are given they also choose the fields: a name without a line among them is
        // not offered. A line with an empty caption keeps the field and shows its name.
        if (!captionsFields_.isEmpty() && IndexOfName(captionsFields_, name) < 0)
            continue;
        QString caption = ValueOfName(captionsFields_, name);
        if (caption.isEmpty())
            caption = name;
        window->AddField(caption, name);
    }
    // Has to follow the loop above, because the field is looked up among the entries already
    // added.
    window->SelectField(findByField_);

    (findByField_.isEmpty() ? window->rbAllFields : window->rbOneField)->setChecked(true);
    window->cbMode->setCurrentIndex(static_cast<int>(findMode_));
    window->SetOrigin(static_cast<int>(findScore_));
    window->cbCaseSensitive->setChecked(!findOption_.Contains(TLocateOption::loCaseInsensitive));
    // The partial key option wins over the stored mode, so an owner who sets only that option gets
    // the begin mode.
    if (findOption_.Contains(TLocateOption::loPartialKey))
        window->cbMode->setCurrentIndex(static_cast<int>(TKVFindMode::fmBeginPart));
    window->edValue->setText(findValue_);
    window->setWindowTitle(caption_);
    // Subtracting the window's own middle from the screen's puts the two centres on top of each
    // other.
    if (position_ == TPosition::poScreenCenter) {
        if (QScreen* screen = QGuiApplication::primaryScreen())
            window->move(screen->availableGeometry().center() - window->rect().center());
    }
    // Called when the window is filled but not yet open, with this component as the argument.
    if (OnShow)
        OnShow(*this);
    // Leaving without OK returns before any search setting is written, so the earlier value, mode
    // and field stay.
    if (tavix::ui::Execute(*window) != tavix::ui::TModalResult::mrOk)
        return false;

    const int mode = window->cbMode->currentIndex();
    // The options are built anew from the window, so any other option set before is dropped.
    findOption_ = {};
    if (!window->cbCaseSensitive->isChecked())
        findOption_.Include(TLocateOption::loCaseInsensitive);
    if (mode == static_cast<int>(TKVFindMode::fmBeginPart))
        findOption_.Include(TLocateOption::loPartialKey);
    // The box answers -1 when nothing is selected; that becomes 0, the first mode.
    findMode_ = static_cast<TKVFindMode>(mode < 0 ? 0 : mode);
    findScore_ = static_cast<TKVFindScore>(window->Origin());
    // An empty name stands for all fields, here and in Search. It also results when one field was
    // asked for but the box has no selection.
    findByField_ = window->rbAllFields->isChecked() ? QString() : window->SelectedFieldName();
    findValue_ = window->edValue->text();
    return true;
}

// Locate is used only for one named field, from the first record, with a begin or whole match. All
// fields, a start at the current record or a match at any position need the record by record scan.
bool TKVDBFindDialog::Search(TDataSet& dataSet)
{
    if (findByField_.isEmpty() || findScore_ == TKVFindScore::fsFromCurrent || findMode_ == TKVFindMode::fmAnyPart)
        return ScanRecords(dataSet);
    return dataSet.Locate(findByField_.toStdString(), tavix::sys::Variant(findValue_.toStdString()), findOption_);
}

bool TKVDBFindDialog::ScanRecords(TDataSet& dataSet)
{
    // Built before the controls are disabled, so a failing collation leaves the dataset untouched.
    const TKVFindMatcher matcher(findValue_, findMode_, findOption_.Contains(TLocateOption::loCaseInsensitive));
    std::vector<TField*> fields;
    if (findByField_.isEmpty()) {
        for (int i = 0; i < dataSet.FieldCount(); ++i)
            fields.push_back(dataSet.Fields()[i]);
    } else {
        fields.push_back(dataSet.FieldByName(findByField_.toStdString()));
    }

    bool found = false;
    dataSet.DisableControls();
    // A search that finds nothing leaves the user where they were: running
    // off the end would look like a match on the last record.
    const tavix::db::TBookmark start = dataSet.GetBookmark();
    try {
        // From the current record means starting at the one after it; otherwise repeating a search
        // would find the same record again and again.
        if (findScore_ == TKVFindScore::fsFromFirst)
            dataSet.First();
        else
            dataSet.Next();
        while (!dataSet.Eof()) {
            for (const TField* field : fields) {
                // Each field is compared through its text form, so numbers and dates match as
                // AsString writes them. The first hit ends both loops and leaves the dataset on
                // that record, which is how the caller gets the result.
                if (matcher.Matches(FromUtf8(field->AsString()))) {
                    found = true;
                    break;
                }
            }
            if (found)
                break;
            dataSet.Next();
        }
        // An empty bookmark means there is no place to return to.
        if (!found && !start.empty())
            dataSet.GotoBookmark(start);
    } catch (...) {
        // Disabling and enabling must stay paired on this way out too, or the controls would stay
        // frozen. The exception goes on to Execute, which reports it.
        dataSet.EnableControls();
        throw;
    }
    dataSet.EnableControls();
    return found;
}

// --- TfrmFind ---

TfrmFind::TfrmFind(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmFind"));

    lblValue = Placed(new QLabel(QStringLiteral("Value:"), this), "lblValue", {8, 12, 40, 16});
    edValue = Placed(new QLineEdit(this), "edValue", {52, 8, 270, 22});

    gbFields = Placed(new QGroupBox(this), "gbFields", {8, 36, 314, 52});
    rbAllFields = Placed(new QRadioButton(QStringLiteral("in all fields"), gbFields), "rbAllFields", {8, 6, 120, 18});
    rbOneField = Placed(new QRadioButton(QStringLiteral("in field"), gbFields), "rbOneField", {8, 28, 70, 18});
    cbFields = Placed(new QComboBox(gbFields), "cbFields", {84, 26, 222, 22});
    rbAllFields->setChecked(true);
    // The activated signal comes only from a choice by the user. SelectField sets the index from
    // code and so does not switch the search to one field.
    connect(cbFields, &QComboBox::activated, this, [this] { rbOneField->setChecked(true); });

    gbOptions = Placed(new QGroupBox(QStringLiteral(" Options "), this), "gbOptions", {8, 94, 180, 90});
    cbCaseSensitive =
        Placed(new QCheckBox(QStringLiteral("&case sensitive"), gbOptions), "cbCaseSensitive", {8, 22, 160, 18});
    cbMode = Placed(new QComboBox(gbOptions), "cbMode", {8, 52, 164, 22});
    // The order must follow TKVFindMode, because AskSearch converts between the index and the enum
    // by a plain cast.
    cbMode->addItems({QStringLiteral("At a beginning of string"), QStringLiteral("Exactly coincidence"),
                      QStringLiteral("Any position")});

    rgPosition = Placed(new QGroupBox(QStringLiteral(" Origin "), this), "rgPosition", {194, 94, 128, 90});
    rbFromFirst = Placed(new QRadioButton(QStringLiteral("from first record"), rgPosition), "rbFromFirst",
                         {8, 22, 116, 18});
    rbFromCurrent = Placed(new QRadioButton(QStringLiteral("from current record"), rgPosition), "rbFromCurrent",
                           {8, 50, 116, 18});
    rbFromFirst->setChecked(true);

    // The design's widths hold its texts only in a small font: the mode box
    // and the origin choices grow to what their texts need, their boxes and
    // the window with them, so no text is cut off.
    const int modeWidth = std::max(cbMode->width(), cbMode->sizeHint().width());
    // Both origin choices share one width, the larger of the design's and what either text needs.
    const int originWidth =
        std::max({rbFromFirst->width(), rbFromFirst->sizeHint().width(), rbFromCurrent->sizeHint().width()});
    cbMode->resize(modeWidth, cbMode->height());
    cbCaseSensitive->resize(std::max(cbCaseSensitive->width(), cbCaseSensitive->sizeHint().width()),
        cbCaseSensitive->height());
    // The 16 is the margin of 8 on both sides: a mode box of 164 gives the design's 180.
    gbOptions->resize(std::max(modeWidth, cbCaseSensitive->width()) + 16, gbOptions->height());
    rbFromFirst->resize(originWidth, rbFromFirst->height());
    rbFromCurrent->resize(originWidth, rbFromCurrent->height());
    // QRect's right() is the last pixel inside, one less than left plus width. With the design's
    // sizes it is 187, and adding 7 gives 194, the place the box was created at.
    rgPosition->setGeometry(gbOptions->geometry().right() + 7, rgPosition->y(), originWidth + 12, rgPosition->height());
    // With the design's sizes the right edge is 321, and 321 + 9 gives the minimum of 330. Wider
    // texts push the window out from there.
    const int width = std::max(330, rgPosition->geometry().right() + 9);
    // The fields above follow the final width so that they end at the same right margin: 330 - 8 -
    // 52 gives the design's 270.
    edValue->resize(width - 8 - edValue->x(), edValue->height());
    gbFields->resize(width - 16, gbFields->height());
    cbFields->resize(gbFields->width() - 8 - cbFields->x(), cbFields->height());
    setFixedSize(width, 226);

    // The buttons are created last because their places count back from the final width, 160 and
    // 246 in a window of 330.
    btnOk = Placed(new QPushButton(QStringLiteral("&OK"), this), "btnOk", {width - 170, 192, 76, 26});
    btnCancel = Placed(new QPushButton(QStringLiteral("&Cancel"), this), "btnCancel", {width - 84, 192, 76, 26});
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Keeps the box sorted by caption without regard to case; equal captions stay in the order they
// were added. The field name travels as the item's data, so the caption can be any text.
void TfrmFind::AddField(const QString& caption, const QString& fieldName)
{
    int index = 0;
    while (index < cbFields->count() && cbFields->itemText(index).compare(caption, Qt::CaseInsensitive) <= 0)
        ++index;
    cbFields->insertItem(index, caption, fieldName);
}

QString TfrmFind::SelectedFieldName() const
{
    // Answers the field name stored with the entry, not the caption shown.
    return cbFields->currentIndex() < 0 ? QString() : cbFields->currentData().toString();
}

void TfrmFind::SelectField(const QString& fieldName)
{
    const int index = cbFields->findData(fieldName);
    // A field that is not offered falls back to the first entry, and an empty box gets no
    // selection.
    cbFields->setCurrentIndex(index >= 0 ? index : (cbFields->count() > 0 ? 0 : -1));
}

// The numbers 0 and 1 are cast to and from TKVFindScore in AskSearch, so they must stay in step
// with that enum.
int TfrmFind::Origin() const { return rbFromCurrent->isChecked() ? 1 : 0; }

// Any index other than 1 selects the first record. The two buttons share a parent, so checking one
// clears the other.
void TfrmFind::SetOrigin(int index) { (index == 1 ? rbFromCurrent : rbFromFirst)->setChecked(true); }

} // namespace tavix::controls
