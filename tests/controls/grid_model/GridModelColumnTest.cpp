// The enhanced grid's columns: the collection makes them, Assign leaves the
// footer behind, and the filter list lives from first use to RestoreDefaults.
#include "GridModelFixture.h"

namespace tavix::controls::test {
namespace {

using GridModelColumn = GridModelFixture;

TEST_F(GridModelColumn, EveryColumnTheGridMakesIsAnEnhancedColumn)
{
    Build();
    // The default columns follow the fixture's three fields, ID, Name and Amount.
    ASSERT_EQ(grid_->Columns().Count(), 3) << "default columns";
    // The qualified call asks the base grid for its collection, so the cast checks at run time
    // what kind of column is really stored there.
    for (int i = 0; i < grid_->Columns().Count(); ++i)
        EXPECT_NE(dynamic_cast<TKVDBColumn*>(grid_->TCustomDBGrid::Columns().Items(i)), nullptr);
    // A column added by hand starts outside the bands: -1 stands for no band, since 0 is already a
    // valid index.
    TKVDBColumn* added = grid_->Columns().Add();
    EXPECT_EQ(added->BandIndex(), -1);
    EXPECT_EQ(added->SortType(), TKVSortType::stNone);
    EXPECT_EQ(added->FooterType(), TKVFooterType::ftCustom);
    EXPECT_EQ(added->InplaceEditor(), TKVInplaceEditorType::ieStandard);
    EXPECT_EQ(added->TextEllipsis(), TKVTextEllipsis::teNone);
    EXPECT_EQ(added->Tag(), 0);
}

TEST_F(GridModelColumn, AssignCopiesAllButTheFooter)
{
    Build();
    auto& columns = grid_->Columns();
    TKVDBColumn& source = *columns.Add();
    TKVDBColumn& target = *columns.Add();
    source.SetFieldName("Name");
    source.SetWidth(77);
    source.SetSortCaption("1");
    source.SetSortType(TKVSortType::stDescending);
    source.SetInplaceEditor(TKVInplaceEditorType::ieButton);
    source.SetTag(5);
    source.SetBandIndex(2);
    source.SetTextEllipsis(TKVTextEllipsis::teMiddle);
    source.SetFilterValue("N*");
    source.FilterList() = QStringList{"a", "b"};
    source.SetFooterValue(Variant(3));
    source.SetFooterType(TKVFooterType::ftCount);
    // The target gets a footer of its own before the copy. With "mine" and ftAverage against the
    // source's 3 and ftCount, a copied, cleared or kept footer can be told apart.
    target.SetFooterValue(Variant("mine"));
    target.SetFooterType(TKVFooterType::ftAverage);

    target.Assign(source);
    EXPECT_EQ(target.FieldName(), "Name");
    EXPECT_EQ(target.Width(), 77);
    EXPECT_EQ(target.SortCaption(), "1");
    EXPECT_EQ(target.SortType(), TKVSortType::stDescending);
    EXPECT_EQ(target.InplaceEditor(), TKVInplaceEditorType::ieButton);
    EXPECT_EQ(target.Tag(), 5);
    EXPECT_EQ(target.BandIndex(), 2);
    EXPECT_EQ(target.TextEllipsis(), TKVTextEllipsis::teMiddle);
    EXPECT_EQ(target.FilterValue(), "N*");
    EXPECT_EQ(target.FilterList(), QStringList({"a", "b"}));
    EXPECT_EQ(target.FooterValue().AsString(), "mine");
    EXPECT_EQ(target.FooterType(), TKVFooterType::ftAverage);
}

TEST_F(GridModelColumn, AssignFromAPlainColumnCopiesTheBaseOnly)
{
    Build();
    // A second, plain collection over the same grid makes base columns, which have no sort type or
    // tag to hand over.
    tavix::ui::TDBGridColumns plain(*grid_);
    tavix::ui::TColumn& source = *plain.Add();
    source.SetFieldName("Amount");
    TKVDBColumn& target = *grid_->Columns().Add();
    // Neither value is a new column's default, so an Assign that reset the enhanced part would
    // show up as well as one that overwrote it.
    target.SetSortType(TKVSortType::stAscending);
    target.SetTag(9);
    target.Assign(source);
    EXPECT_EQ(target.FieldName(), "Amount");
    EXPECT_EQ(target.SortType(), TKVSortType::stAscending);
    EXPECT_EQ(target.Tag(), 9);
}

TEST_F(GridModelColumn, TheFilterListLivesFromFirstUseToRestoreDefaults)
{
    Build();
    TKVDBColumn& column = *grid_->Columns().Add();
    // HasFilterList has to be asked first, because merely reading FilterList creates the list, as
    // the next two lines show.
    EXPECT_FALSE(column.HasFilterList());
    EXPECT_TRUE(column.FilterList().isEmpty());
    EXPECT_TRUE(column.HasFilterList());
    column.FilterList() << "x";
    QStringList other{"p", "q"};
    column.SetFilterList(&other);
    EXPECT_EQ(column.FilterList(), other);
    // A null pointer drops the list altogether instead of emptying it.
    column.SetFilterList(nullptr);
    EXPECT_FALSE(column.HasFilterList());
    // The list is brought back to life here, so that RestoreDefaults has something to drop.
    column.FilterList() << "y";
    column.RestoreDefaults();
    EXPECT_FALSE(column.HasFilterList());
}

} // namespace
} // namespace tavix::controls::test
