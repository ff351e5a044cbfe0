// The data grid's columns: each shows one field by name, with its own width,
// visibility, alignment, font, colour, read-only switch, pick list, button
// style and title. A value not set on the column follows its default (the
// field's or the grid's), so a default column changes with its field.
// Columns are default (rebuilt from the dataset's fields) or customised
// (kept as the owner made them and bound to fields by FieldName).
#pragma once

#include "platform/db/DBTypes.h"
#include "platform/ui/EnumSet.h"
#include "platform/ui/GridCanvas.h"

#include <QColor>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace tavix::db {
class TField;
}

namespace tavix::ui {

class TColumn;
class TDBGridColumns;
class TCustomDBGrid;

enum class TColumnValue {
    cvColor, cvWidth, cvFont, cvAlignment, cvReadOnly, cvTitleColor, cvTitleCaption, cvTitleAlignment,
    cvTitleFont
};
using TColumnValues = EnumSet<TColumnValue>;

enum class TColumnButtonStyle { cbsAuto, cbsEllipsis, cbsNone };

enum class TDBGridColumnsState { csDefault, csCustomized };

using tavix::db::TAlignment;

class TColumnTitle {
public:
    explicit TColumnTitle(TColumn& column) : column_(column) {}

    QString Caption() const;
    void SetCaption(const QString& value);
    TAlignment Alignment() const;
    void SetAlignment(TAlignment value);
    TFont Font() const;
    void SetFont(const TFont& value);
    QColor Color() const;
    void SetColor(const QColor& value);
    TColumn& Column() const { return column_; }

    void RestoreDefaults();
    void Assign(const TColumnTitle& source);
    QString DefaultCaption() const;
    TFont DefaultFont() const;
    QColor DefaultColor() const;

private:
    friend class TColumn;
    TColumn& column_;
    std::optional<QString> caption_;
    std::optional<TAlignment> alignment_;
    std::optional<TFont> font_;
    std::optional<QColor> color_;
};

class TColumn {
public:
    explicit TColumn(TDBGridColumns& collection);
    virtual ~TColumn();
    TColumn(const TColumn&) = delete;
    TColumn& operator=(const TColumn&) = delete;

    TDBGridColumns& Collection() const { return collection_; }
    TCustomDBGrid* Grid() const;
    int Index() const;
    // Moves the column within its collection.
    void SetIndex(int value);

    // The field named by FieldName in the grid's dataset; nullptr while the
    // dataset is closed or has no such field.
    tavix::db::TField* Field() const;
    void SetField(tavix::db::TField* value);
    const QString& FieldName() const { return fieldName_; }
    void SetFieldName(const QString& value);

    // -1 while the column is not shown (the width it had is kept).
    int Width() const;
    void SetWidth(int value);
    bool Visible() const { return visible_; }
    void SetVisible(bool value);
    TAlignment Alignment() const;
    void SetAlignment(TAlignment value);
    TFont Font() const;
    void SetFont(const TFont& value);
    QColor Color() const;
    void SetColor(const QColor& value);
    bool ReadOnly() const;
    void SetReadOnly(bool value);
    const QStringList& PickList() const { return pickList_; }
    void SetPickList(const QStringList& value);
    TColumnButtonStyle ButtonStyle() const { return buttonStyle_; }
    void SetButtonStyle(TColumnButtonStyle value);
    TColumnTitle& Title() { return title_; }
    const TColumnTitle& Title() const { return title_; }

    // Which values were set on the column rather than taken from defaults.
    TColumnValues AssignedValues() const;
    int DefaultWidth() const;
    TAlignment DefaultAlignment() const;
    TFont DefaultFont() const;
    QColor DefaultColor() const;
    bool DefaultReadOnly() const;

    virtual void Assign(const TColumn& source);
    // Forgets every value set on the column.
    virtual void RestoreDefaults();

protected:
    // Tells the collection (and so the grid) that the column changed.
    void Changed();

private:
    friend class TDBGridColumns;
    friend class TColumnTitle;

    TDBGridColumns& collection_;
    QString fieldName_;
    mutable tavix::db::TField* field_ = nullptr;
    mutable bool fieldBound_ = false;
    std::optional<int> width_;
    bool visible_ = true;
    std::optional<TAlignment> alignment_;
    std::optional<TFont> font_;
    std::optional<QColor> color_;
    std::optional<bool> readOnly_;
    QStringList pickList_;
    TColumnButtonStyle buttonStyle_ = TColumnButtonStyle::cbsAuto;
    TColumnTitle title_;
};

class TDBGridColumns {
public:
    explicit TDBGridColumns(TCustomDBGrid& grid);
    virtual ~TDBGridColumns();
    TDBGridColumns(const TDBGridColumns&) = delete;
    TDBGridColumns& operator=(const TDBGridColumns&) = delete;

    TCustomDBGrid& Grid() const { return grid_; }
    int Count() const { return int(items_.size()); }
    TColumn* Items(int index) const { return items_.at(index).get(); }
    TColumn* operator[](int index) const { return Items(index); }
    int IndexOf(const TColumn* column) const;

    // A column added by the owner makes the columns customised.
    TColumn* Add();
    void Delete(int index);
    void Clear();
    void Move(int fromIndex, int toIndex);

    // Setting csDefault drops customised columns and rebuilds from the fields.
    TDBGridColumnsState State() const { return state_; }
    void SetState(TDBGridColumnsState value);
    // Customised columns for every field of the dataset.
    void RebuildColumns();
    void RestoreDefaults();

    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();

protected:
    // The column class of this collection; a grid with columns of its own overrides it.
    virtual std::unique_ptr<TColumn> NewItem();

private:
    friend class TColumn;
    friend class TCustomDBGrid;
    // Called by a column and by the collection after every change.
    void Update();
    // Default columns: one per visible field, kept as they are (with their
    // order and widths) while the dataset still has the same fields.
    void BuildDefaultColumns();
    TColumn* AddInternal();
    void ForgetFields();
    // While the dataset is closed, default columns are put aside (not shown)
    // and come back when it reopens with the same fields, so a refresh keeps
    // the order and widths the user gave them.
    void ParkDefaultColumns();

    TCustomDBGrid& grid_;
    std::vector<std::unique_ptr<TColumn>> items_;
    std::vector<std::unique_ptr<TColumn>> parked_;
    TDBGridColumnsState state_ = TDBGridColumnsState::csDefault;
    int updateCount_ = 0;
    bool pending_ = false;
};

} // namespace tavix::ui
