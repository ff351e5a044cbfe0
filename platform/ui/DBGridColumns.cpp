// Columns of the data grid: values set on a column override the defaults
// taken from its field and its grid; every change lays the grid out again.
#include "platform/ui/DBGridColumns.h"

#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/ui/CustomDBGrid.h"

#include <QFontMetrics>

#include <algorithm>

namespace tavix::ui {

using tavix::db::TField;

// --- TColumnTitle ---

QString TColumnTitle::DefaultCaption() const
{
    // Without a bound field there is no label to ask for, so the title falls back to the column's
    // field name, which is empty if none was given.
    if (TField* field = column_.Field())
        return QString::fromStdString(field->DisplayLabel());
    return column_.FieldName();
}

TFont TColumnTitle::DefaultFont() const
{
    return column_.Collection().Grid().TitleFont();
}

QColor TColumnTitle::DefaultColor() const
{
    return column_.Collection().Grid().FixedColor();
}

QString TColumnTitle::Caption() const
{
    return caption_ ? *caption_ : DefaultCaption();
}

// An empty text still counts as set: the title then shows blank rather than the field's label.
// Only RestoreDefaults, or Assign from a title without a caption, brings the default back.
void TColumnTitle::SetCaption(const QString& value)
{
    caption_ = value;
    column_.Changed();
}

TAlignment TColumnTitle::Alignment() const
{
    // An unset title alignment is left, whatever the alignment of the column or its field.
    return alignment_ ? *alignment_ : TAlignment::taLeftJustify;
}

void TColumnTitle::SetAlignment(TAlignment value)
{
    alignment_ = value;
    column_.Changed();
}

TFont TColumnTitle::Font() const
{
    return font_ ? *font_ : DefaultFont();
}

void TColumnTitle::SetFont(const TFont& value)
{
    font_ = value;
    column_.Changed();
}

QColor TColumnTitle::Color() const
{
    return color_ ? *color_ : DefaultColor();
}

void TColumnTitle::SetColor(const QColor& value)
{
    color_ = value;
    column_.Changed();
}

// Leaves the grid untold; TColumn::RestoreDefaults calls Changed after this, so column and title
// share one layout.
void TColumnTitle::RestoreDefaults()
{
    caption_.reset();
    alignment_.reset();
    font_.reset();
    color_.reset();
}

void TColumnTitle::Assign(const TColumnTitle& source)
{
    // Copies the optionals themselves, so a value unset in the source becomes unset here and
    // follows this column's own defaults.
    caption_ = source.caption_;
    alignment_ = source.alignment_;
    font_ = source.font_;
    color_ = source.color_;
}

// --- TColumn ---

TColumn::TColumn(TDBGridColumns& collection) : collection_(collection), title_(*this) {}

TColumn::~TColumn() = default;

TCustomDBGrid* TColumn::Grid() const
{
    return &collection_.Grid();
}

int TColumn::Index() const
{
    return collection_.IndexOf(this);
}

void TColumn::SetIndex(int value)
{
    // For a column no longer in the collection Index() is -1, which Move ignores.
    collection_.Move(Index(), value);
}

TField* TColumn::Field() const
{
    // The lookup by name runs once and its result is cached, even when that result is nullptr.
    // With no dataset fieldBound_ stays false, so the next call tries again. SetFieldName, Assign
    // and ForgetFields clear the flag to force a new lookup.
    if (!fieldBound_) {
        field_ = nullptr;
        tavix::db::TDataSet* dataSet = collection_.Grid().LinkedDataSet();
        if (dataSet) {
            if (!fieldName_.isEmpty())
                field_ = dataSet->FindField(fieldName_.toStdString());
            // Bound only against an open dataset: a closed one binds again on opening.
            fieldBound_ = true;
        }
    }
    return field_;
}

void TColumn::SetField(TField* value)
{
    fieldName_ = value ? QString::fromStdString(value->FieldName()) : QString();
    field_ = value;
    // The given field is used as it is, without a lookup. For nullptr the name is now empty, so
    // Field() goes on returning nullptr.
    fieldBound_ = value != nullptr;
    Changed();
}

void TColumn::SetFieldName(const QString& value)
{
    fieldName_ = value;
    fieldBound_ = false;
    Changed();
}

// Room for DisplayWidth() digits in the column's font plus 4 pixels, widened to fit the caption
// when titles are shown. With 10 characters, an 8 pixel digit and a 100 pixel caption, the data
// needs 84 and the title 104, so the result is 104.
int TColumn::DefaultWidth() const
{
    TCustomDBGrid& grid = collection_.Grid();
    TField* field = Field();
    if (!field)
        return grid.DefaultColWidth();
    QFontMetrics metrics(Font());
    int width = field->DisplayWidth() * metrics.horizontalAdvance(QLatin1Char('0')) + 4;
    if (grid.Options().Contains(TDBGridOption::dgTitles))
        width = std::max(width, QFontMetrics(title_.Font()).horizontalAdvance(title_.Caption()) + 4);
    return width;
}

int TColumn::Width() const
{
    if (!visible_)
        return -1;
    return width_ ? *width_ : DefaultWidth();
}

void TColumn::SetWidth(int value)
{
    // A negative width hides the column and leaves the stored width alone. Setting a width of zero
    // or more later stores it but does not show a hidden column; that takes SetVisible(true).
    if (value < 0) {
        SetVisible(false);
        return;
    }
    width_ = value;
    Changed();
}

// Hiding a column that follows its default width fixes that width as its own, so from then on
// AssignedValues reports cvWidth and the width no longer follows the field or fonts.
void TColumn::SetVisible(bool value)
{
    if (visible_ == value)
        return;
    // The width the column had is kept for when it shows again.
    if (!value && !width_)
        width_ = DefaultWidth();
    visible_ = value;
    Changed();
}

TAlignment TColumn::DefaultAlignment() const
{
    TField* field = Field();
    return field ? field->Alignment() : TAlignment::taLeftJustify;
}

TAlignment TColumn::Alignment() const
{
    return alignment_ ? *alignment_ : DefaultAlignment();
}

void TColumn::SetAlignment(TAlignment value)
{
    alignment_ = value;
    Changed();
}

TFont TColumn::DefaultFont() const
{
    return collection_.Grid().Font();
}

TFont TColumn::Font() const
{
    return font_ ? *font_ : DefaultFont();
}

void TColumn::SetFont(const TFont& value)
{
    font_ = value;
    Changed();
}

QColor TColumn::DefaultColor() const
{
    return collection_.Grid().Color();
}

QColor TColumn::Color() const
{
    return color_ ? *color_ : DefaultColor();
}

void TColumn::SetColor(const QColor& value)
{
    color_ = value;
    Changed();
}

bool TColumn::DefaultReadOnly() const
{
    TField* field = Field();
    return field && field->ReadOnly();
}

bool TColumn::ReadOnly() const
{
    // A value of false set on the column counts as set and wins over a read-only field; only an
    // unset one asks the field.
    return readOnly_ ? *readOnly_ : DefaultReadOnly();
}

void TColumn::SetReadOnly(bool value)
{
    readOnly_ = value;
    Changed();
}

void TColumn::SetPickList(const QStringList& value)
{
    pickList_ = value;
    Changed();
}

void TColumn::SetButtonStyle(TColumnButtonStyle value)
{
    buttonStyle_ = value;
    Changed();
}

// Reports the optionals that hold a value, even one equal to the default. Visibility, pick list
// and button style have no flag here.
TColumnValues TColumn::AssignedValues() const
{
    TColumnValues values;
    if (color_)
        values.Include(TColumnValue::cvColor);
    if (width_)
        values.Include(TColumnValue::cvWidth);
    if (font_)
        values.Include(TColumnValue::cvFont);
    if (alignment_)
        values.Include(TColumnValue::cvAlignment);
    if (readOnly_)
        values.Include(TColumnValue::cvReadOnly);
    if (title_.color_)
        values.Include(TColumnValue::cvTitleColor);
    if (title_.caption_)
        values.Include(TColumnValue::cvTitleCaption);
    if (title_.alignment_)
        values.Include(TColumnValue::cvTitleAlignment);
    if (title_.font_)
        values.Include(TColumnValue::cvTitleFont);
    return values;
}

void TColumn::Assign(const TColumn& source)
{
    // The batch joins whatever is reported during the copy into one layout, made by EndUpdate
    // unless an outer batch is still open.
    collection_.BeginUpdate();
    fieldName_ = source.fieldName_;
    // The field pointer is not copied, because the source may belong to another grid; the name is
    // looked up again in this grid's dataset.
    fieldBound_ = false;
    width_ = source.width_;
    visible_ = source.visible_;
    alignment_ = source.alignment_;
    font_ = source.font_;
    color_ = source.color_;
    readOnly_ = source.readOnly_;
    pickList_ = source.pickList_;
    buttonStyle_ = source.buttonStyle_;
    title_.Assign(source.title_);
    Changed();
    collection_.EndUpdate();
}

// The field name and visibility stay as they are. A hidden column also loses the width kept for it
// and shows again at its default width.
void TColumn::RestoreDefaults()
{
    width_.reset();
    alignment_.reset();
    font_.reset();
    color_.reset();
    readOnly_.reset();
    pickList_.clear();
    buttonStyle_ = TColumnButtonStyle::cbsAuto;
    title_.RestoreDefaults();
    Changed();
}

void TColumn::Changed()
{
    collection_.Update();
}

// --- TDBGridColumns ---

TDBGridColumns::TDBGridColumns(TCustomDBGrid& grid) : grid_(grid) {}

TDBGridColumns::~TDBGridColumns() = default;

// Columns made by Add, RebuildColumns and BuildDefaultColumns all come from here through
// AddInternal, so one override changes the class of each.
std::unique_ptr<TColumn> TDBGridColumns::NewItem()
{
    return std::make_unique<TColumn>(*this);
}

int TDBGridColumns::IndexOf(const TColumn* column) const
{
    for (int i = 0; i < Count(); ++i)
        if (items_[i].get() == column)
            return i;
    return -1;
}

// Appends without telling the grid; callers see to the layout themselves.
TColumn* TDBGridColumns::AddInternal()
{
    items_.push_back(NewItem());
    return items_.back().get();
}

// The collection owns the returned column. Its address stays valid while others are added or
// moved, but not after it is deleted or the columns are cleared or rebuilt.
TColumn* TDBGridColumns::Add()
{
    BeginUpdate();
    if (state_ == TDBGridColumnsState::csDefault) {
        // The owner's columns replace the default ones.
        items_.clear();
        // Parked default columns must go too, or they could come back among the owner's columns.
        parked_.clear();
        state_ = TDBGridColumnsState::csCustomized;
    }
    TColumn* column = AddInternal();
    // AddInternal reports no change, so the flag is set by hand to make EndUpdate lay the grid
    // out.
    pending_ = true;
    EndUpdate();
    return column;
}

void TDBGridColumns::Delete(int index)
{
    // The index must lie within 0 to Count() - 1. The column is destroyed here, so pointers to it
    // end with this call.
    items_.erase(items_.begin() + index);
    Update();
}

void TDBGridColumns::Clear()
{
    items_.clear();
    parked_.clear();
    Update();
}

void TDBGridColumns::Move(int fromIndex, int toIndex)
{
    if (fromIndex < 0 || fromIndex >= Count())
        return;
    // The check above ensures at least one column, so the upper bound is never below zero.
    toIndex = std::clamp(toIndex, 0, Count() - 1);
    if (fromIndex == toIndex)
        return;
    auto item = std::move(items_[fromIndex]);
    items_.erase(items_.begin() + fromIndex);
    // toIndex is the final position, counted after the removal: moving 0 to 2 in A, B, C leaves B,
    // C after the erase and gives B, C, A.
    items_.insert(items_.begin() + toIndex, std::move(item));
    Update();
}

void TDBGridColumns::SetState(TDBGridColumnsState value)
{
    if (value == state_)
        return;
    state_ = value;
    parked_.clear();
    // Going to csCustomized keeps the present columns as the owner's starting set; going to
    // csDefault empties the list so that BuildDefaultColumns can fill it from the fields.
    if (value == TDBGridColumnsState::csDefault)
        items_.clear();
    Update();
}

void TDBGridColumns::RebuildColumns()
{
    BeginUpdate();
    items_.clear();
    parked_.clear();
    state_ = TDBGridColumnsState::csCustomized;
    if (tavix::db::TDataSet* dataSet = grid_.LinkedDataSet()) {
        // Takes hidden fields as well, unlike BuildDefaultColumns. Without a linked dataset the
        // result is an empty customised set.
        for (const auto& field : dataSet->Fields()) {
            TColumn* column = AddInternal();
            column->fieldName_ = QString::fromStdString(field->FieldName());
        }
    }
    pending_ = true;
    EndUpdate();
}

void TDBGridColumns::RestoreDefaults()
{
    BeginUpdate();
    for (auto& item : items_)
        item->RestoreDefaults();
    EndUpdate();
}

void TDBGridColumns::EndUpdate()
{
    // Batches nest, and only the outermost end lays out, and only if something changed. An end
    // without a begin does nothing. The flag is cleared first, so a batch run during the layout
    // starts fresh.
    if (updateCount_ > 0 && --updateCount_ == 0 && pending_) {
        pending_ = false;
        grid_.LayoutChanged();
    }
}

void TDBGridColumns::Update()
{
    if (updateCount_ > 0) {
        pending_ = true;
        return;
    }
    grid_.LayoutChanged();
}

// Drops cached pointers so that none outlives its field; names stay, and the next Field() call
// binds again.
void TDBGridColumns::ForgetFields()
{
    for (auto& item : items_) {
        item->fieldBound_ = false;
        item->field_ = nullptr;
    }
}

void TDBGridColumns::ParkDefaultColumns()
{
    // With no columns to park, an earlier parked set is left in place, so parking twice does not
    // lose it.
    if (!items_.empty())
        parked_ = std::move(items_);
    items_.clear();
}

void TDBGridColumns::BuildDefaultColumns()
{
    // Parked columns return only when none are present; either way the parked list ends empty.
    if (items_.empty() && !parked_.empty())
        items_ = std::move(parked_);
    parked_.clear();
    std::vector<QString> names;
    if (tavix::db::TDataSet* dataSet = grid_.LinkedDataSet())
        for (const auto& field : dataSet->Fields())
            if (field->Visible())
                names.push_back(QString::fromStdString(field->FieldName()));
    // Equal counts and matching names, ignoring case, keep the columns. Order is not compared, so
    // a user's B, A survives fields A, B. If a field C appears, the counts differ and all columns
    // are rebuilt, losing their own widths.
    bool same = int(names.size()) == Count() &&
                std::all_of(items_.begin(), items_.end(), [&](const std::unique_ptr<TColumn>& column) {
                    return std::any_of(names.begin(), names.end(), [&](const QString& name) {
                        return name.compare(column->fieldName_, Qt::CaseInsensitive) == 0;
                    });
                });
    if (same)
        return;
    items_.clear();
    for (const QString& name : names)
        AddInternal()->fieldName_ = name;
}

} // namespace tavix::ui
