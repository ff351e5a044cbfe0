// The filter builder window and the component that runs it. The window is a
// thin layer over TKVFilterBuilder: it mirrors the builder's entries in the
// condition list and turns button clicks into builder calls.
#include "controls/FilterDialog.h"

#include "controls/FilterTemplates.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/sys/Exception.h"
#include "platform/ui/Dialogs.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QToolButton>
#include <QTreeWidget>

#include <exception>
#include <memory>

namespace tavix::controls {

namespace {

// Widths of the list's columns: connector, field, condition, value.
constexpr int ColumnWidths[] = {40, 130, 100, 170};
// The window's 470 pixels less a margin of 8 on each side; the four list columns add up to 440 and
// fit within it.
constexpr int HeadingWidth = 454;
constexpr int TemplateButtonWidth = 20;

// These two carry text between Qt and the builder, whose strings are UTF-8; both QString
// conversions use that encoding.
QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }
std::string ToUtf8(const QString& text) { return text.toStdString(); }

QLabel* HeadingLabel(QWidget* parent, const char* name, const QString& text, QRect geometry)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    // Without this a label does not paint its Window colour, and the white text would stand on the
    // dialog's own background.
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, Qt::gray);
    palette.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(palette);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// Returns the widget with its own type, so that creating, naming and placing fit in one
// assignment. Ownership stays with the Qt parent given to the constructor.
template <typename T>
T* Named(T* widget, const char* name, QRect geometry)
{
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    return widget;
}

bool ContainsIgnoringCase(const QStringList& list, const QString& text)
{
    return list.contains(text, Qt::CaseInsensitive);
}

// TStringList.Values: the text after "=" of the first line whose name matches.
QString ValueOfName(const QStringList& lines, const QString& name)
{
    for (const QString& line : lines) {
        // Only the first "=" splits the line, so "Price=Cost=Net" gives "Cost=Net" for the name
        // "price". A line without "=" is passed over.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals >= 0 && line.left(equals).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(equals + 1);
    }
    return {};
}

// Execute stores the answer in each field's item for the builder; a type not listed here counts as
// not numeric.
bool IsNumericField(const tavix::db::TField& field)
{
    using tavix::db::TFieldType;
    switch (field.DataType()) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftWord:
    case TFieldType::ftFloat:
    case TFieldType::ftCurrency:
    case TFieldType::ftBCD:
    case TFieldType::ftAutoInc:
    case TFieldType::ftLargeint:
        return true;
    default:
        return false;
    }
}

} // namespace

// --- TKVDBFilterDialog ---

TKVDBFilterDialog::TKVDBFilterDialog(QObject* owner) : QObject(owner) {}

TKVDBFilterDialog::~TKVDBFilterDialog() = default;

// The field combo and the builder's FieldCaption callback both ask here, so a field carries the
// same caption in the combo and in the builder.
QString TKVDBFilterDialog::GetFieldCaption(const TKVDBFilterItem& entry) const { return FromUtf8(entry.Caption); }

// Returns true only when the window was closed with OK. On any other outcome the dataset's filter
// and FExpression are left as they were, and an exception also skips OnAfterExecute.
bool TKVDBFilterDialog::Execute()
{
    if (!FDataset)
        throw tavix::sys::Exception("The filter dialog has no dataset");
    if (OnBeforeExecute)
        OnBeforeExecute(this);
    bool confirmed = false;
    {
        // The inner block destroys the window before OnAfterExecute runs.
        auto window = std::make_unique<TfrmFilterDialog>(*this);
        window->setWindowTitle(FCaption);
        if (OnShow)
            OnShow(this);

        std::vector<TKVDBFilterItem> fields;
        for (int i = 0; i < FDataset->FieldCount(); ++i) {
            tavix::db::TField* field = FDataset->Fields()[i];
            const QString name = FromUtf8(field->FieldName());
            // An empty list of allowed fields allows them all.
            if (!FAllowedFields.isEmpty() && !ContainsIgnoringCase(FAllowedFields, name))
                continue;
            QString caption = ValueOfName(FCaptionsFields, name);
            if (caption.isEmpty())
                caption = FromUtf8(field->DisplayLabel());
            // The number is the position among the kept fields, not in the dataset: with A, B and
            // C of which A and C are allowed, C gets 1. The field combo has the same order, so its
            // index can serve as the field number.
            fields.push_back(
                {static_cast<int32_t>(fields.size()), field->FieldName(), ToUtf8(caption), IsNumericField(*field)});
        }
        // The fields go in before the text is read, so the builder already holds them when
        // ReadFilterText hands it the filter.
        window->SetFields(std::move(fields));

        window->ReadFilterText(FFilterMode == TKVFilterMode::fmFilterDataset ? FromUtf8(FDataset->Filter())
                                                                               : FExpression);
        window->SetTemplateButtons(FOptions, OnLoadFilter, OnSaveFilter);

        confirmed = tavix::ui::Execute(*window) == tavix::ui::TModalResult::mrOk;
        // Looked at before the result is used: a command that failed inside the window has closed
        // it, and its exception continues from here to the caller of Execute.
        if (std::exception_ptr failure = window->Failure())
            std::rethrow_exception(failure);
        if (confirmed) {
            const std::string text = ToUtf8(window->FilterText());
            if (FFilterMode == TKVFilterMode::fmFilterDataset) {
                // The text is replaced while filtering is off and takes effect when it is switched
                // on again.
                FDataset->SetFiltered(false);
                FDataset->SetFilter(text);
                FDataset->SetFiltered(true);
            } else {
                FExpression = FromUtf8(text);
            }
        }
    }
    if (OnAfterExecute)
        OnAfterExecute(this);
    return confirmed;
}

// --- TfrmFilterDialog ---

TfrmFilterDialog::TfrmFilterDialog(TKVDBFilterDialog& owner) : QDialog(nullptr), FOwner(owner)
{
    setObjectName(QStringLiteral("frmFilterDialog"));
    // The size is fixed because the children are placed by absolute coordinates, with no layout to
    // move them.
    setFixedSize(470, 358);

    lblFilter = HeadingLabel(this, "lblFilter", QStringLiteral(" Select the records by the next conditions:"),
                             QRect(8, 8, HeadingWidth, 20));
    // The x of 0 is provisional for both template buttons: they stay hidden until
    // SetTemplateButtons places them at the right end of the heading.
    btnFilterLoad = Named(new QToolButton(this), "btnFilterLoad", QRect(0, 8, TemplateButtonWidth, 20));
    btnFilterLoad->setAutoRaise(true);
    btnFilterLoad->setIcon(style()->standardIcon(QStyle::SP_DialogOpenButton));
    btnFilterLoad->setToolTip(QStringLiteral("Load from..."));
    btnFilterLoad->hide();
    btnFilterSave = Named(new QToolButton(this), "btnFilterSave", QRect(0, 8, TemplateButtonWidth, 20));
    btnFilterSave->setAutoRaise(true);
    btnFilterSave->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    btnFilterSave->setToolTip(QStringLiteral("Save as.."));
    btnFilterSave->hide();

    lbFilter = Named(new QTreeWidget(this), "lbFilter", QRect(8, 30, HeadingWidth, 150));
    lbFilter->setColumnCount(4);
    lbFilter->setHeaderLabels({QStringLiteral(" "), QStringLiteral("Field"), QStringLiteral("Condition"),
                               QStringLiteral("Value")});
    for (int column = 0; column < 4; ++column)
        lbFilter->setColumnWidth(column, ColumnWidths[column]);
    lbFilter->setRootIsDecorated(false);
    lbFilter->setSelectionBehavior(QAbstractItemView::SelectRows);
    lbFilter->setSelectionMode(QAbstractItemView::SingleSelection);
    // Rows only mirror the builder's entries, so a text edited in place would never reach the
    // filter.
    lbFilter->setEditTriggers(QAbstractItemView::NoEditTriggers);

    btnClear = Named(new QPushButton(QStringLiteral("Clear"), this), "btnClear", QRect(8, 186, 106, 25));
    btnFilterAdd = Named(new QPushButton(QStringLiteral("Add to list"), this), "btnFilterAdd",
                         QRect(124, 186, 106, 25));
    btnFilterEdit = Named(new QPushButton(QStringLiteral("Edit in list"), this), "btnFilterEdit",
                          QRect(240, 186, 106, 25));
    btnFilterDelete = Named(new QPushButton(QStringLiteral("Delete from list"), this), "btnFilterDelete",
                            QRect(356, 186, 106, 25));
    // UpdateEdit and ChoiceChanged turn these on once a row is selected or a complete condition is
    // chosen.
    btnFilterAdd->setEnabled(false);
    btnFilterEdit->setEnabled(false);
    btnFilterDelete->setEnabled(false);

    lblAddFilter = HeadingLabel(this, "lblAddFilter", QStringLiteral(" Define the additional condition:"),
                                QRect(8, 220, HeadingWidth, 20));
    rbAND = Named(new QRadioButton(QStringLiteral("AND"), this), "rbAND", QRect(8, 244, 60, 20));
    rbOR = Named(new QRadioButton(QStringLiteral("OR"), this), "rbOR", QRect(76, 244, 60, 20));
    rbAND->setChecked(true);
    lblField = Named(new QLabel(QStringLiteral("Field"), this), "lblField", QRect(8, 266, 146, 16));
    cbFilterField = Named(new QComboBox(this), "cbFilterField", QRect(8, 284, 146, 24));
    lblCondition = Named(new QLabel(QStringLiteral("Condition"), this), "lblCondition", QRect(160, 266, 124, 16));
    cbFilterCondition = Named(new QComboBox(this), "cbFilterCondition", QRect(160, 284, 124, 24));
    // Captions are added in the order of the condition numbers, so the combo's index is the
    // condition itself; ValueFits compares it directly with fcEmpty and fcBetween.
    for (int condition = 0; condition < FilterConditionCount; ++condition)
        cbFilterCondition->addItem(FromUtf8(std::string(FilterConditionCaption(condition))));
    // QComboBox selects the first item added to an empty box, so the choice has to be undone for
    // the user to start with none.
    cbFilterCondition->setCurrentIndex(-1);
    lblValue = Named(new QLabel(QStringLiteral("Value"), this), "lblValue", QRect(290, 266, 172, 16));
    edFilterValue = Named(new QLineEdit(this), "edFilterValue", QRect(290, 284, 172, 24));

    btnOk = Named(new QPushButton(QStringLiteral("&OK"), this), "btnOk", QRect(302, 324, 75, 25));
    btnOk->setDefault(true);
    btnCancel = Named(new QPushButton(QStringLiteral("&Cancel"), this), "btnCancel", QRect(387, 324, 75, 25));

    // The settings are copied once, here; a later change to the owner's properties does not reach
    // a window that already exists.
    FBuilder.WildCard = ToUtf8(owner.WildCard());
    FBuilder.IsSQLBased = owner.IsSQLBased();
    // The callbacks keep a reference to the owner, which therefore has to outlive the window.
    // Execute ensures that by holding the window as a local.
    FBuilder.FieldCaption = [this](const TKVDBFilterItem& item) { return ToUtf8(FOwner.GetFieldCaption(item)); };
    // The bridge is installed only for an owner that has a handler; otherwise the builder's own
    // callback is left unset.
    if (owner.OnValue) {
        FBuilder.OnValue = [this](int field, int condition, std::string& value) {
            // The handler works on a QString copy, and whatever it leaves there is written back to
            // the builder's string as UTF-8.
            QString text = FromUtf8(value);
            FOwner.OnValue(&FOwner, field, condition, text);
            value = ToUtf8(text);
        };
    }
    if (owner.OnExpression) {
        FBuilder.OnExpression = [this](bool isFirstRow, bool isAnd, int field, int condition,
                                       const std::string& value, std::string& expression) {
            QString text = FromUtf8(expression);
            FOwner.OnExpression(&FOwner, isFirstRow, isAnd, field, condition, FromUtf8(value), text);
            expression = ToUtf8(text);
        };
    }

    // The signals are connected last, when all the widgets exist and have their first values, so
    // the setup above does not run any of the handlers.
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Clicks that change the builder or touch files go through Guarded, as an exception must not
    // travel through Qt's event loop.
    connect(btnFilterAdd, &QPushButton::clicked, this, [this] { Guarded([this] { btnFilterAddClick(); }); });
    connect(btnFilterEdit, &QPushButton::clicked, this, [this] { Guarded([this] { btnFilterEditClick(); }); });
    connect(btnFilterDelete, &QPushButton::clicked, this, [this] { Guarded([this] { btnFilterDeleteClick(); }); });
    connect(btnClear, &QPushButton::clicked, this, [this] { Guarded([this] { btnClearClick(); }); });
    // An owner's load handler replaces the built-in template file altogether and gets the button
    // as its sender; the save button works the same way.
    connect(btnFilterLoad, &QToolButton::clicked, this, [this] {
        Guarded([this] {
            if (FOnLoad)
                FOnLoad(btnFilterLoad);
            else
                LoadFilterTemplate();
        });
    });
    connect(btnFilterSave, &QToolButton::clicked, this, [this] {
        Guarded([this] {
            if (FOnSave)
                FOnSave(btnFilterSave);
            else
                SaveFilterTemplate();
        });
    });
    // The two list signals do different work: a change of selection only updates the buttons,
    // while a click also copies the entry into the input fields.
    connect(lbFilter, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateEdit(); });
    connect(lbFilter, &QTreeWidget::itemClicked, this, [this] { lbFilterClick(); });
    connect(cbFilterField, &QComboBox::currentIndexChanged, this, [this] { ChoiceChanged(); });
    connect(cbFilterCondition, &QComboBox::currentIndexChanged, this, [this] { ChoiceChanged(); });
    connect(edFilterValue, &QLineEdit::textChanged, this, [this] { ChoiceChanged(); });
}

TfrmFilterDialog::~TfrmFilterDialog() = default;

// Keeps an exception of the command in FFailure and closes the window as cancelled; Execute
// rethrows it after the modal loop has ended.
void TfrmFilterDialog::Guarded(const std::function<void()>& command)
{
    try {
        command();
    } catch (...) {
        // The first failure is the one reported, and a later one does not replace it.
        if (!FFailure)
            FFailure = std::current_exception();
        reject();
    }
}

// Fills the combo in the order of FBuilder.Fields, so an index in one is an index in the other.
// Starting with no choice keeps the Add button disabled.
void TfrmFilterDialog::SetFields(std::vector<TKVDBFilterItem> fields)
{
    FBuilder.Fields = std::move(fields);
    cbFilterField->clear();
    for (const TKVDBFilterItem& item : FBuilder.Fields)
        cbFilterField->addItem(FOwner.GetFieldCaption(item));
    cbFilterField->setCurrentIndex(-1);
}

// An entry of -1 is what the Add button passes, and a row number replaces that entry. A negative
// result leaves the list as it is; otherwise the rows are rebuilt, which makes earlier item
// pointers invalid.
int TfrmFilterDialog::StoreCondition(int entry, const QString& value, int condition, int field, bool IsAnd)
{
    const int stored = FBuilder.StoreCondition(entry, ToUtf8(value), condition, field, IsAnd);
    if (stored >= 0)
        RefreshList();
    return stored;
}

int TfrmFilterDialog::FindFieldEntry(const QString& text) const { return FBuilder.FindFieldEntry(ToUtf8(text)); }

int TfrmFilterDialog::FindConditionCaption(const QString& caption) const
{
    // The qualified name is needed because this member hides the free function of the same name.
    return tavix::controls::FindConditionCaption(ToUtf8(caption));
}

// The rows and the save button follow from the builder's entries, so both are updated after the
// text is read.
void TfrmFilterDialog::ReadFilterText(const QString& text)
{
    FBuilder.ReadFilterText(ToUtf8(text));
    RefreshList();
    UpdateSave();
}

QString TfrmFilterDialog::FilterText() const { return FromUtf8(FBuilder.Text()); }

// Hands over the owner's handlers and fits the template buttons and the heading into one row of
// HeadingWidth.
void TfrmFilterDialog::SetTemplateButtons(TKVFilterOptions options, TKVDBFilterDialog::TNotifyEvent onLoad,
                                          TKVDBFilterDialog::TNotifyEvent onSave)
{
    FOnLoad = std::move(onLoad);
    FOnSave = std::move(onSave);
    const bool load = options.Contains(TKVFilterOption::foLoadFrom);
    const bool save = options.Contains(TKVFilterOption::foSaveAs);
    const int right = lblFilter->x() + HeadingWidth;
    btnFilterSave->move(right - TemplateButtonWidth, btnFilterSave->y());
    // The heading row ends at 8 + 454 = 462. With both buttons, save stands at 442 and load at
    // 422; load alone moves up to 442.
    btnFilterLoad->move(save ? right - 2 * TemplateButtonWidth : right - TemplateButtonWidth, btnFilterLoad->y());
    btnFilterLoad->setVisible(load);
    btnFilterSave->setVisible(save);
    const int shown = (load ? 1 : 0) + (save ? 1 : 0);
    // Leaves a gap of 5 before the buttons: with both shown the label is 454 - 40 - 5 = 409 wide
    // and ends at 417, where load begins at 422. With none shown it keeps the full width.
    lblFilter->resize(HeadingWidth - shown * btnFilterLoad->width() - (shown > 0 ? 5 : 0), lblFilter->height());
}

// Rebuilds the rows in the order of the builder's entries. The edit, delete and click handlers
// rely on this, as they use a row's index as the entry's index.
void TfrmFilterDialog::RefreshList()
{
    lbFilter->clear();
    for (const TKVFilterEntry& entry : FBuilder.Entries()) {
        // Constructing the item with the tree as its parent appends it and gives the tree
        // ownership; clear() deletes it later.
        auto* item = new QTreeWidgetItem(lbFilter);
        item->setText(0, FromUtf8(entry.Caption));
        item->setText(1, FromUtf8(entry.FieldCaption));
        item->setText(2, FromUtf8(entry.ConditionCaption));
        item->setText(3, FromUtf8(entry.Value));
    }
    // The rebuilt rows are not selected, so edit and delete have to be switched off until the user
    // picks one again.
    UpdateEdit();
}

// Tells whether the typed value suits the chosen condition: the two emptiness tests need none, a
// between needs text that splits into both bounds, and the rest need any text at all.
bool TfrmFilterDialog::ValueFits() const
{
    const int condition = cbFilterCondition->currentIndex();
    if (condition == fcEmpty || condition == fcNotEmpty)
        return true;
    if (edFilterValue->text().isEmpty())
        return false;
    // A between value without a high bound would give a text no filter grammar reads.
    std::string low, high;
    return condition != fcBetween || SplitBetweenBounds(ToUtf8(edFilterValue->text()), low, high);
}

// Runs on each change of field, condition or value. Add needs all three to be complete, while the
// edit button has its own, looser rule in UpdateEdit.
void TfrmFilterDialog::ChoiceChanged()
{
    btnFilterAdd->setEnabled(cbFilterField->currentIndex() >= 0 && cbFilterCondition->currentIndex() >= 0 &&
                             ValueFits());
    UpdateEdit();
    UpdateSave();
}

// A filter without entries cannot be saved as a template.
void TfrmFilterDialog::UpdateSave() { btnFilterSave->setEnabled(!FBuilder.Entries().empty()); }

void TfrmFilterDialog::UpdateEdit()
{
    // A tree can have a current row that is not selected, so both are checked before a row counts
    // as chosen.
    const bool selected = lbFilter->currentItem() && lbFilter->currentItem()->isSelected();
    btnFilterDelete->setEnabled(selected);
    // Besides a selected row, only a between condition with missing bounds holds the edit button
    // back.
    btnFilterEdit->setEnabled(selected && (cbFilterCondition->currentIndex() != fcBetween || ValueFits()));
}

// The setters emit their change signals, so ChoiceChanged runs along the way and Add ends up
// disabled again.
void TfrmFilterDialog::ResetChoice()
{
    rbAND->setChecked(true);
    cbFilterField->setCurrentIndex(-1);
    cbFilterCondition->setCurrentIndex(-1);
    edFilterValue->clear();
}

void TfrmFilterDialog::btnFilterAddClick()
{
    StoreCondition(-1, edFilterValue->text(), cbFilterCondition->currentIndex(), cbFilterField->currentIndex(),
                   rbAND->isChecked());
    // This also enables the save button after the first entry: Add requires a chosen field, so
    // resetting the field combo is a real change and leads through ChoiceChanged to UpdateSave.
    ResetChoice();
}

void TfrmFilterDialog::btnFilterEditClick()
{
    QTreeWidgetItem* item = lbFilter->currentItem();
    if (item && item->isSelected()) {
        // The row number is taken before StoreCondition, whose refresh of the list deletes the
        // item; the pointer must not be used after that call.
        const int entry = lbFilter->indexOfTopLevelItem(item);
        StoreCondition(entry, edFilterValue->text(), cbFilterCondition->currentIndex(),
                       cbFilterField->currentIndex(), rbAND->isChecked());
        UpdateSave();
    }
    // The input fields are emptied even if no row was selected and nothing was stored.
    ResetChoice();
}

void TfrmFilterDialog::btnFilterDeleteClick()
{
    QTreeWidgetItem* item = lbFilter->currentItem();
    if (!item || !item->isSelected())
        return;
    // The index is worked out while the item still exists; RefreshList then deletes all rows and
    // numbers the remaining ones anew.
    FBuilder.Delete(lbFilter->indexOfTopLevelItem(item));
    RefreshList();
    UpdateSave();
}

// Empties the list of conditions only; a condition being typed in the fields below stays.
void TfrmFilterDialog::btnClearClick()
{
    FBuilder.Clear();
    RefreshList();
    UpdateSave();
}

// Copies the clicked entry into the input fields for editing. The setters run ChoiceChanged, which
// only reads the builder, so the reference to the entry stays good throughout. The AND button is
// checked only for the exact caption "AND"; any other caption checks OR.
void TfrmFilterDialog::lbFilterClick()
{
    QTreeWidgetItem* item = lbFilter->currentItem();
    if (!item)
        return;
    const TKVFilterEntry& entry = FBuilder.Entries().at(lbFilter->indexOfTopLevelItem(item));
    cbFilterField->setCurrentIndex(entry.Field);
    // The condition number is found again from the entry's caption, which is the text the combo
    // shows.
    cbFilterCondition->setCurrentIndex(tavix::controls::FindConditionCaption(entry.ConditionCaption));
    edFilterValue->setText(FromUtf8(entry.Value));
    (entry.Caption == "AND" ? rbAND : rbOR)->setChecked(true);
}

void TfrmFilterDialog::SaveFilterTemplate()
{
    QString fileName;
    // A cancelled file choice ends the command with the remembered file name unchanged.
    if (!SelectFilterTemplate(true, fileName))
        return;
    // Remembered before the file is written, so the name is kept even if writing fails.
    FLastFileName = fileName;
    WriteFilterTemplate(ToUtf8(fileName), FBuilder);
}

void TfrmFilterDialog::LoadFilterTemplate()
{
    QString fileName;
    if (!SelectFilterTemplate(false, fileName))
        return;
    FLastFileName = fileName;
    // The destructor refreshes the list and the save button on both ways out: if reading throws,
    // the window still shows what the builder holds by then, and the exception goes on to Guarded.
    struct Repaint {
        TfrmFilterDialog& window;
        ~Repaint()
        {
            window.RefreshList();
            window.UpdateSave();
        }
    } repaint{*this};
    ReadFilterTemplate(ToUtf8(fileName), FBuilder);
}

} // namespace tavix::controls
