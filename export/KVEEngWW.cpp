// Grid probes over Qt properties and the two foreign-family sources.
#include "export/KVEEngWW.h"

#include "export/ExCnst.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/sys/Exception.h"
#include "platform/sys/Format.h"
#include "platform/ui/CustomDBGrid.h"

#include <QFont>
#include <QMetaProperty>

namespace tavix::exporter {

namespace {

// A property of a class type: an object reference or a string list.
bool IsClassProperty(const QObject* object, const char* name)
{
    // Judges by the declared type in the meta-object and never reads the value, so a pointer
    // property that is currently null still counts.
    const QMetaObject* meta = object->metaObject();
    int index = meta->indexOfProperty(name);
    if (index < 0)
        return false;
    QMetaType type = meta->property(index).metaType();
    // QStringList is a value type and carries neither pointer flag, so it is compared by name;
    // without that test the Selected list would not be recognised.
    return (type.flags() & (QMetaType::IsPointer | QMetaType::PointerToQObject)) || type == QMetaType::fromType<QStringList>();
}

// Accepts a null object. Only declared properties are seen: one added at run time through
// setProperty is not in the meta-object.
bool HasProperty(const QObject* object, const char* name)
{
    return object && object->metaObject()->indexOfProperty(name) >= 0;
}

tavix::db::TField* FieldOf(tavix::db::TDataSet* dataSet, const std::string& name)
{
    return dataSet ? dataSet->FindField(name) : nullptr;
}

// Leaves value untouched when it returns false. The FillColumns methods rely on this: they reuse
// one variable for several reads and assign to the column only on true, so an absent property
// keeps the column's default.
template <class T>
bool ReadProperty(const QObject* object, const char* name, T& value)
{
    if (!HasProperty(object, name))
        return false;
    QVariant raw = object->property(name);
    if (!raw.canConvert<T>())
        return false;
    value = raw.value<T>();
    return true;
}

} // namespace

// The system's own grid is asked through its typed accessor, any other widget through the
// property. A null control fails both casts and gives nullptr, so an engine with no grid bound
// simply has no dataset.
tavix::db::TDataSet* GridDataSource(QObject* control)
{
    if (auto* grid = qobject_cast<tavix::ui::TCustomDBGrid*>(control))
        return grid->DataSource() ? grid->DataSource()->DataSet() : nullptr;
    if (!qobject_cast<QWidget*>(control) || !IsClassProperty(control, "DataSource"))
        return nullptr;
    // The test above accepts any pointer type; one that does not convert to a data source comes
    // out of value() as null.
    auto* source = control->property("DataSource").value<tavix::db::TDataSource*>();
    return source ? source->DataSet() : nullptr;
}

// The order of the tests decides the family. The system's own grid, and a foreign one recognised
// by its Columns, return true with both flags false, so Bind refuses them for either family.
bool ProbeGridKind(QObject* control, bool& isWWGrid, bool& isAdvGrid)
{
    isWWGrid = false;
    isAdvGrid = false;
    if (qobject_cast<tavix::ui::TCustomDBGrid*>(control))
        return true;
    if (!qobject_cast<QWidget*>(control) || !IsClassProperty(control, "DataSource"))
        return false;
    // This branch is final: a control with such a Columns property is never tried as a Selected or
    // Fields grid. Only the first item is examined, and an empty collection gives nothing to judge
    // by, so the control counts as unsupported.
    if (IsClassProperty(control, "Columns")) {
        // A collection whose items publish FieldName; its class is known by its items.
        auto* collection = control->property("Columns").value<QObject*>();
        if (!collection || collection->children().isEmpty())
            return false;
        return HasProperty(collection->children().first(), "FieldName");
    }
    // Tested before Fields, so a control that publishes both is reported through isWWGrid alone.
    if (IsClassProperty(control, "Selected")) {
        isWWGrid = true;
        return true;
    }
    if (IsClassProperty(control, "Fields")) {
        isAdvGrid = true;
        return true;
    }
    return false;
}

// An empty optional means the control has no such list, while an empty list means it has one with
// no entries. FillColumns stops on the first and builds the entries itself on the second.
std::optional<QStringList> GridSelectedRows(QObject* control)
{
    if (!qobject_cast<QWidget*>(control) || !IsClassProperty(control, "DataSource")
        || !IsClassProperty(control, "Selected"))
        return std::nullopt;
    return control->property("Selected").toStringList();
}

QObject* GridColumns(QObject* control)
{
    if (!qobject_cast<QWidget*>(control) || !IsClassProperty(control, "DataSource"))
        return nullptr;
    // The mere presence of Columns settles the name. If it is not of a class type the result is
    // nullptr, and Fields is not tried in its place.
    const char* name = HasProperty(control, "Columns") ? "Columns" : "Fields";
    if (!IsClassProperty(control, name))
        return nullptr;
    return control->property(name).value<QObject*>();
}

// Null unbinds the grid without a probe. The check comes before the assignment, so when it throws,
// the previously bound grid stays in place.
void TKVEForeignGridDataEngine::Bind(QObject* value, bool wantWW)
{
    if (value) {
        bool isWW = false, isAdv = false;
        if (!ProbeGridKind(value, isWW, isAdv) || (wantWW ? !isWW : !isAdv))
            throw tavix::sys::Exception(
                tavix::sys::Format(TextOf(0), {value->objectName().toStdString()}));
    }
    grid_ = value;
}

// With ExportFooters on and a record count of 10, indexes 0 to 8 are data rows and 9 is not. With
// it off the count is not asked for and every index is a data row.
bool TKVEwwDBGridDataEngine::IsDataRow(int index)
{
    return !(ExportFooters && index >= GetRecordCount() - 1);
}

void TKVEwwDBGridDataEngine::FillColumns(TKVEColumns& columns, TKVEColumnBands& bands, bool rightToLeft)
{
    columns.Clear();
    bands.Clear();
    std::optional<QStringList> selected = GridSelectedRows(grid_);
    // Both collections are already cleared here, so an unbound or unsuitable grid leaves them
    // empty instead of keeping old columns.
    if (!selected)
        return;
    tavix::db::TDataSet* dataSet = GetDataset();
    // An empty list stands for all visible fields, in dataset order. Each entry is name, width and
    // label parted by tabs: a field CODE of width 8 labelled Item gives CODE, 8, Item. The list is
    // also handed to the grid, so this fill can change the control itself.
    if (selected->isEmpty() && dataSet) {
        for (int i = 0; i < dataSet->FieldCount(); ++i) {
            tavix::db::TField* field = dataSet->Fields()[i];
            if (field->Visible())
                selected->append(QString::fromStdString(field->FieldName()) + '\t'
                                 + QString::number(field->DisplayWidth()) + '\t'
                                 + QString::fromStdString(field->DisplayLabel()));
        }
        grid_->setProperty("Selected", *selected);
    }
    int count = int(selected->size());
    // Reached without a dataset or when it has no visible field. The columns were cleared above,
    // so index 0 is out of range and Items throws.
    if (count == 0)
        columns.Items(0);  // the list-index error of an empty field list
    for (int i = 0; i < count; ++i) {
        // With three entries and rightToLeft set, the entries are taken as 2, 1, 0.
        QString entry = selected->at(rightToLeft ? count - 1 - i : i);
        TKVEColumn& column = columns.Add();
        // Only the part before the first tab is used; the width and caption come from the field,
        // not from the entry.
        column.FieldName = entry.section('\t', 0, 0).toStdString();
        // An entry naming a field the dataset lacks keeps the column's initial settings.
        if (tavix::db::TField* field = FieldOf(dataSet, column.FieldName)) {
            column.Alignment = field->Alignment();
            column.Width = field->DisplayWidth();
            column.Visible = field->Visible();
            column.Title.Caption = field->DisplayLabel();
            column.Title.Alignment = field->Alignment();
        }
        int color = 0;
        if (ReadProperty(grid_.data(), "Color", color))
            column.Color = color;
        QFont font;
        // A QFont holds no colour, so the column's present font colour is passed along to keep it.
        if (ReadProperty(grid_.data(), "Font", font))
            column.Font = TFont(font, column.Font.Color());
        if (ReadProperty(grid_.data(), "TitleFont", font))
            column.Title.Font = TFont(font, column.Title.Font.Color());
        column.Title.Color = tavix::ui::clSilver;
    }
}

void TKVEDBAdvStringGridDataEngine::FillColumns(TKVEColumns& columns, TKVEColumnBands& bands, bool rightToLeft)
{
    columns.Clear();
    bands.Clear();
    QObject* collection = GridColumns(grid_);
    QObjectList items = collection ? collection->children() : QObjectList();
    tavix::db::TDataSet* dataSet = GetDataset();
    // Without a collection, or with an empty one, the columns come from the dataset's fields;
    // without a dataset as well they stay empty.
    if (items.isEmpty()) {
        if (dataSet)
            AddFieldColumns(*dataSet, columns, rightToLeft);
        return;
    }
    int count = int(items.size());
    for (int i = 0; i < count; ++i) {
        QObject* item = items.at(rightToLeft ? count - 1 - i : i);
        TKVEColumn& column = columns.Add();
        QString text;
        int number = 0;
        bool flag = false;
        QFont font;
        if (ReadProperty(item, "FieldName", text))
            column.FieldName = text.toStdString();
        if (ReadProperty(item, "Alignment", number))
            column.Alignment = TAlignment(number);
        if (ReadProperty(item, "Color", number))
            column.Color = number;
        if (ReadProperty(item, "Font", font))
            column.Font = TFont(font, column.Font.Color());
        if (ReadProperty(item, "Visible", flag))
            column.Visible = flag;
        // Must follow the reading of FieldName, which is the key of the look-up. The width is the
        // field's display width, or 10 when no field is found.
        tavix::db::TField* field = FieldOf(dataSet, column.FieldName);
        column.Width = field ? field->DisplayWidth() : 10;
        // Skips only the title settings, so anything meant for every item belongs above this line.
        if (!HasProperty(item, "Title"))
            continue;
        QVariant title = item->property("Title");
        // Title may be an object with its own properties or a plain string. A string gives a null
        // object here and falls to the branch below; a null title object matches neither and
        // leaves the default title.
        if (auto* titleObject = title.value<QObject*>()) {
            if (ReadProperty(titleObject, "Caption", text))
                column.Title.Caption = text.toStdString();
            if (ReadProperty(titleObject, "Alignment", number))
                column.Title.Alignment = TAlignment(number);
            if (ReadProperty(titleObject, "Font", font))
                column.Title.Font = TFont(font, column.Title.Font.Color());
            if (ReadProperty(titleObject, "Color", number))
                column.Title.Color = number;
        } else if (title.metaType() == QMetaType::fromType<QString>()) {
            column.Title.Caption = title.toString().toStdString();
        }
    }
}

} // namespace tavix::exporter
