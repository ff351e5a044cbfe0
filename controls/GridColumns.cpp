// The enhanced grid's columns: setters that repaint the title row or the
// footer, and the copy that leaves the footer behind.
#include "controls/GridColumns.h"

#include "controls/KVDBGrid.h"

namespace tavix::controls {

using tavix::ui::TColumn;

TKVDBColumn::TKVDBColumn(tavix::ui::TDBGridColumns& collection) : TColumn(collection) {}

// Null when the column sits in a plain data-grid collection or its grid is not the enhanced one.
// The repaint helpers below take null as nothing to repaint.
TKVDBGrid* TKVDBColumn::KVGrid() const
{
    if (!dynamic_cast<TKVDBGridColumns*>(&Collection()))
        return nullptr;
    return dynamic_cast<TKVDBGrid*>(&Collection().Grid());
}

void TKVDBColumn::InvalidateTitles() const
{
    // Row 0 is the title row only while TitleOffset is above zero; without titles the same call
    // would repaint a data row.
    if (TKVDBGrid* grid = KVGrid(); grid && grid->TitleOffset() > 0 && grid->RowCount() > 0)
        grid->InvalidateRow(0);
}

void TKVDBColumn::RepaintFooter() const
{
    if (TKVDBGrid* grid = KVGrid())
        grid->RepaintFooter();
}

void TKVDBColumn::SetSortCaption(const QString& value)
{
    if (value == sortCaption_)
        return;
    sortCaption_ = value;
    Changed();
    InvalidateTitles();
}

void TKVDBColumn::SetSortType(TKVSortType value)
{
    if (value == sortType_)
        return;
    sortType_ = value;
    Changed();
    InvalidateTitles();
}

void TKVDBColumn::SetInplaceEditor(TKVInplaceEditorType value)
{
    if (value == inplaceEditor_)
        return;
    inplaceEditor_ = value;
    Changed();
}

void TKVDBColumn::SetFooterValue(const tavix::sys::Variant& value)
{
    // There is no equality test here, so setting the same value again still reports a change and
    // repaints the footer.
    footerValue_ = value;
    Changed();
    RepaintFooter();
}

void TKVDBColumn::SetFooterType(TKVFooterType value)
{
    if (value == footerType_)
        return;
    footerType_ = value;
    Changed();
    RepaintFooter();
}

void TKVDBColumn::SetFilterValue(const QString& value)
{
    if (value == filterValue_)
        return;
    filterValue_ = value;
    Changed();
}

QStringList& TKVDBColumn::FilterList()
{
    // Reading through this method creates the list, so ask HasFilterList first when only its
    // presence matters. A reference kept from here dangles once SetFilterList(nullptr) or
    // RestoreDefaults frees the list.
    if (!filterList_)
        filterList_ = std::make_unique<QStringList>();
    return *filterList_;
}

void TKVDBColumn::SetFilterList(const QStringList* value)
{
    if (!value) {
        filterList_.reset();
        return;
    }
    FilterList() = *value;
}

void TKVDBColumn::Assign(const TColumn& source)
{
    TColumn::Assign(source);
    auto* other = dynamic_cast<const TKVDBColumn*>(&source);
    if (!other || other == this)
        return;
    // The setters call Changed one by one; the update bracket groups them. A setter that throws
    // must still reach EndUpdate, hence the catch that closes the bracket and rethrows.
    Collection().BeginUpdate();
    try {
        SetSortCaption(other->sortCaption_);
        SetSortType(other->sortType_);
        SetInplaceEditor(other->inplaceEditor_);
        SetTag(other->tag_);
        SetBandIndex(other->bandIndex_);
        SetTextEllipsis(other->textEllipsis_);
        SetFilterValue(other->filterValue_);
        // A source without a list passes null, which frees this column's own list instead of
        // leaving an empty one.
        SetFilterList(other->filterList_.get());
    } catch (...) {
        Collection().EndUpdate();
        throw;
    }
    Collection().EndUpdate();
}

void TKVDBColumn::RestoreDefaults()
{
    TColumn::RestoreDefaults();
    filterList_.reset();
}

void TKVDBColumn::PaintCell(tavix::ui::TCanvas&, const QRect&, bool&, tavix::ui::TGridDrawState, const QColor&,
                            const tavix::sys::Variant&)
{
}

std::unique_ptr<TColumn> TKVDBGridColumns::NewItem()
{
    // Items and Add cast to TKVDBColumn without a check, so whatever is made here must be one or
    // derive from it.
    return std::make_unique<TKVDBColumn>(*this);
}

} // namespace tavix::controls
