// The enhanced grid's columns: the data grid's column with a sort marker, a
// band, a footer value, an ellipsis rule, a filter-bar text and list, and a
// hook through which a descendant may paint its cells itself.
#pragma once

#include "platform/sys/Variant.h"
#include "platform/ui/CustomGrid.h"
#include "platform/ui/DBGridColumns.h"

#include <QStringList>

#include <memory>

namespace tavix::controls {

class TKVDBGrid;

enum class TKVSortType { stNone, stAscending, stDescending };
enum class TKVInplaceEditorType { ieStandard, ieImageList, ieProgressbar, iePassword, ieHyperlink, ieButton, ieCheckbox };
enum class TKVFooterType { ftCustom, ftSum, ftCount, ftAverage, ftMin, ftMax };
enum class TKVTextEllipsis { teNone, teEnd, teMiddle };

class TKVDBColumn : public tavix::ui::TColumn {
public:
    explicit TKVDBColumn(tavix::ui::TDBGridColumns& collection);

    int BandIndex() const { return bandIndex_; }
    void SetBandIndex(int value) { bandIndex_ = value; }
    const QString& SortCaption() const { return sortCaption_; }
    void SetSortCaption(const QString& value);
    TKVSortType SortType() const { return sortType_; }
    void SetSortType(TKVSortType value);
    TKVInplaceEditorType InplaceEditor() const { return inplaceEditor_; }
    void SetInplaceEditor(TKVInplaceEditorType value);
    const tavix::sys::Variant& FooterValue() const { return footerValue_; }
    void SetFooterValue(const tavix::sys::Variant& value);
    TKVFooterType FooterType() const { return footerType_; }
    void SetFooterType(TKVFooterType value);
    int Tag() const { return tag_; }
    void SetTag(int value) { tag_ = value; }
    TKVTextEllipsis TextEllipsis() const { return textEllipsis_; }
    void SetTextEllipsis(TKVTextEllipsis value) { textEllipsis_ = value; }
    const QString& FilterValue() const { return filterValue_; }
    void SetFilterValue(const QString& value);
    // Made empty on first use; setting nullptr frees it.
    QStringList& FilterList();
    void SetFilterList(const QStringList* value);
    bool HasFilterList() const { return filterList_ != nullptr; }

    void Assign(const tavix::ui::TColumn& source) override;
    void RestoreDefaults() override;

    // Called for every data cell before the grid draws it; a descendant that
    // draws the cell itself sets drawn. Here it draws nothing.
    virtual void PaintCell(tavix::ui::TCanvas& canvas, const QRect& rect, bool& drawn,
                           tavix::ui::TGridDrawState state, const QColor& background,
                           const tavix::sys::Variant& value);

private:
    // The enhanced grid, when the column lives in its collection.
    TKVDBGrid* KVGrid() const;
    void InvalidateTitles() const;
    void RepaintFooter() const;

    QString sortCaption_;
    TKVSortType sortType_ = TKVSortType::stNone;
    TKVInplaceEditorType inplaceEditor_ = TKVInplaceEditorType::ieStandard;
    tavix::sys::Variant footerValue_;
    TKVFooterType footerType_ = TKVFooterType::ftCustom;
    int tag_ = 0;
    int bandIndex_ = -1;
    TKVTextEllipsis textEllipsis_ = TKVTextEllipsis::teNone;
    QString filterValue_;
    std::unique_ptr<QStringList> filterList_;
};

class TKVDBGridColumns : public tavix::ui::TDBGridColumns {
public:
    using TDBGridColumns::TDBGridColumns;
    TKVDBColumn* Items(int index) const { return static_cast<TKVDBColumn*>(TDBGridColumns::Items(index)); }
    TKVDBColumn* operator[](int index) const { return Items(index); }
    TKVDBColumn* Add() { return static_cast<TKVDBColumn*>(TDBGridColumns::Add()); }

protected:
    std::unique_ptr<tavix::ui::TColumn> NewItem() override;
};

} // namespace tavix::controls
