// The export column model (columns, titles, bands, page settings, cell
// kinds) and the abstract record source every export reads its rows from.
// The component owns the collections; sources fill them when the user gave none.
#pragma once

#include "platform/ui/Colors.h"
#include "platform/ui/GridCanvas.h"

#include <QObject>
// moc cannot parse the standard library's concepts that the dataset headers reach.
#ifndef Q_MOC_RUN
#include "platform/db/DBTypes.h"
#include "platform/sys/Exception.h"
#include "platform/sys/Variant.h"
#endif

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavix::db {
class TField;
}

namespace tavix::exporter {

using tavix::db::TAlignment;
using tavix::db::TFieldType;
using tavix::sys::Variant;
using tavix::ui::TColor;
using tavix::ui::TFont;

enum class TCellType : int {
    ctBlank, ctInteger, ctDouble, ctString, ctDateTime, ctDate, ctCurrency, ctTime, ctMEMO, ctGraphic, ctBoolean
};
enum class TKVEColumnKind { ckField, ckConstant, ckSysVar };
enum class TKVEFieldDisplayFormat { dfFull, dfFieldCaption, dfFieldName };
enum class TKVEMeasure { emPoint, emInch, emCentimeters, emPicas };
enum class TKVEOrientation { emDefault, emPortrait, emLandscape };

// A title font differs from a data font only by the caller's choice; both start as the default font.
TFont DefaultExportFont();

class TKVEColumnTitle {
public:
    std::string Caption;
    TAlignment Alignment = TAlignment::taLeftJustify;
    TFont Font = DefaultExportFont();
    TColor Color = tavix::ui::clSilver;

    void Assign(const TKVEColumnTitle& source) { *this = source; }
};

class TKVEColumn {
public:
    std::string FieldName;
    TFont Font = DefaultExportFont();
    TColor Color = tavix::ui::clWhite;
    int Width = 0;
    int Precision = 0;
    TAlignment Alignment = TAlignment::taLeftJustify;
    bool Visible = true;
    TKVEColumnTitle Title;
    TCellType DataType = TCellType::ctString;
    TKVEColumnKind ColumnKind = TKVEColumnKind::ckField;
    int BandIndex = -1;
    // The field a dataset source found for this column, kept for the run
    // it was found in and for as long as the field list stays as it was
    // (the list's version): the name may change between runs, the list at
    // any time. Outside a run every look-up goes by the name.
    mutable tavix::db::TField* FoundField = nullptr;
    mutable std::uint64_t FoundInFields = 0;
    mutable std::uint64_t FoundInRun = 0;

    void Assign(const TKVEColumn& source) { *this = source; }
    void GetDisplayText(TKVEFieldDisplayFormat format, std::string& text) const;
};

class TKVEColumnBand {
public:
    std::string Caption;
    TAlignment Alignment = TAlignment::taLeftJustify;
    bool Visible = true;
    TFont Font = DefaultExportFont();
    TColor Color = tavix::ui::clSilver;

    void Assign(const TKVEColumnBand& source) { *this = source; }
};

// A collection of owned items; items keep their address while they live.
template <class Item>
class TKVECollection {
public:
    TKVECollection() = default;
    TKVECollection(const TKVECollection&) = delete;
    TKVECollection& operator=(const TKVECollection&) = delete;

    int Count() const { return int(items_.size()); }
    // Raises the list-index error for an index out of range.
    Item& Items(int index) const
    {
        if (index < 0 || index >= Count())
            throw tavix::sys::Exception("List index out of bounds (" + std::to_string(index) + ")");
        return *items_[std::size_t(index)];
    }
    Item& operator[](int index) const { return Items(index); }
    Item& Add()
    {
        items_.push_back(std::make_unique<Item>());
        return *items_.back();
    }
    void Delete(int index)
    {
        Items(index);
        items_.erase(items_.begin() + index);
    }
    void Clear() { items_.clear(); }
    void Assign(const TKVECollection& source)
    {
        if (&source == this)
            return;
        items_.clear();
        for (const auto& item : source.items_)
            Add().Assign(*item);
    }

private:
    std::vector<std::unique_ptr<Item>> items_;
};

class TKVEColumns : public TKVECollection<TKVEColumn> {
public:
    // Exact, case-sensitive match; -1 when none.
    int IndexOfField(const std::string& fieldName) const;
    // Consecutive visible columns of that band from startIndex on.
    int BandSpan(int bandIndex, int startIndex) const;
};

class TKVEColumnBands : public TKVECollection<TKVEColumnBand> {};

class TKVEPageSetup {
public:
    TKVEMeasure Measure = TKVEMeasure::emPoint;
    bool UseDefault = true;
    float TopMargin = 0, BottomMargin = 0, LeftMargin = 0, RightMargin = 0;
    float TableWidth = 0;
    TKVEOrientation Orientation = TKVEOrientation::emDefault;

    void Assign(const TKVEPageSetup& source) { *this = source; }
};

TCellType FieldTypeToCellType(TFieldType fieldType, const Variant& value, bool checkValue);
// Unless a zero is to be blanked, a cell's type follows from its field's
// type alone: worked out once for every field type when the program starts
// (the mapping reads no other static data) rather than for every cell.
extern const std::array<TCellType, tavix::db::FieldTypeCount> PlainCellTypes;
inline TCellType PlainCellType(TFieldType fieldType)
{
    return PlainCellTypes[std::size_t(fieldType)];
}
TFieldType CellTypeToFieldType(TCellType cellType);
// Only the low seven bits of a raw cell type count; values past ctBoolean give ftString.
TFieldType CellTypeToFieldType(int rawCellType);

// The record source: a small set of virtual steps over whatever gives the
// rows. The base yields no records (Eof at once); its events stay as hooks.
class TKVECustomDataEngine : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(QObject& sender)>;
    using TKVEGetNext = std::function<void(QObject& sender, bool& abort)>;
    using TKVEGetCount = std::function<void(QObject& sender, int& count)>;
    using TKVEFillColumns = std::function<void(TKVEColumns& sender)>;
    using TKVEGetValue = std::function<void(QObject& sender, TKVEColumn& column, Variant& value)>;

    explicit TKVECustomDataEngine(QObject* parent = nullptr);
    ~TKVECustomDataEngine() override;

    virtual bool SupportsSelection();
    virtual void EnableControls();
    virtual void DisableControls();
    virtual void BeforeExecute();
    virtual void AfterExecute();
    // Ends a run that failed part-way, quietly: nothing it kept may serve a
    // look-up made after it.
    virtual void AbandonExecute();
    virtual void FillColumns(TKVEColumns& columns, TKVEColumnBands& bands, bool rightToLeft);
    virtual bool IsDataRow(int index);
    virtual bool Eof();
    virtual void First();
    virtual void Next();
    virtual void GetValue(const TKVEColumn& column, Variant& value);
    virtual void GetCellStyle(int row, int column, TColor& color, TFont& font, TAlignment& alignment);
    // Whether GetCellStyle may change a cell's look: a source that overrides it
    // answers true. Otherwise the loop asks it nothing and hands each writer
    // the column's own font instead of a copy made for every cell.
    virtual bool StylesCells() const { return false; }
    virtual int GetRecordCount();
    virtual TFieldType GetFieldType(const TKVEColumn& column);
    virtual bool IsRequired(const TKVEColumn& column);
    virtual bool IsReadOnly(const TKVEColumn& column);
    virtual tavix::db::TField* FindField(const TKVEColumn& column);

    bool SelectedOnly = false;
    int DetailLevel = 0;

    TNotifyEvent OnFirst;
    TKVEGetNext OnNext;
    TKVEGetCount OnCount;
    TNotifyEvent OnBeforeExecute;
    TNotifyEvent OnAfterExecute;
    TKVEFillColumns OnFillColumns;
    // Kept for streaming; no step fires it.
    TKVEGetValue OnGetValue;

protected:
    bool abort_ = false;
};

// Controls of the source disabled for one scope: a writer that stops on a
// failure still gives its grid back, which would otherwise keep drawing
// fields its dataset no longer has.
class TKVEControlsOff {
public:
    explicit TKVEControlsOff(TKVECustomDataEngine& engine) : engine_(engine) { engine_.DisableControls(); }
    ~TKVEControlsOff() { engine_.EnableControls(); }
    TKVEControlsOff(const TKVEControlsOff&) = delete;
    TKVEControlsOff& operator=(const TKVEControlsOff&) = delete;

private:
    TKVECustomDataEngine& engine_;
};

} // namespace tavix::exporter
