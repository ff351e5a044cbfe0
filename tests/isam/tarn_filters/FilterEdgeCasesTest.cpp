// The filter operations at their edges: texts that are no filter, the
// operand swap at the top only, the filter limit and unknown handles, nulls
// under <>, the optimiser's ratings (the 90 percent rule, AND and OR of
// served and unserved nodes, descending first key fields), callbacks after
// expressions, lone functions and an empty table.
#include "isam/tarn_filters/FilterTestSupport.h"

#include "isam/base/ErrorCodes.h"
#include "isam/base/KeyEncoding.h"
#include "isam/base/ExpParser.h"
#include "isam/base/TypeChecker.h"

namespace tarn::test {
namespace {

using enum TEngineDataType;

// ID primary; PRICE and QTY indexed (QTY descending); NOTE not indexed;
// NAME with a case-sensitive index.
TTableDefinition GoodsTable()
{
    TTableDefinition definition = MakeDefinition(
        {{"ID", edtInteger}, {"PRICE", edtInteger}, {"QTY", edtInteger}, {"NOTE", edtInteger}, {"NAME", edtString, 12}},
        {1});
    AddIndex(definition, "BYPRICE", {2});
    AddIndex(definition, "BYQTY", {3});
    // Applies to BYQTY, the index added last; it has to come before BYNAME is added.
    definition.Indexes[definition.IndexCount].FieldDescending[0] = 1;
    AddIndex(definition, "BYNAME", {5});
    return definition;
}

class TarnFiltersEdges : public ::testing::Test {
protected:
    TTablesFolder Folder;
    TDatabase Db{Folder.Path()};

    // 100 goods: PRICE = id mod 20 (null for every 10th), QTY = id, NOTE = id mod 7.
    std::unique_ptr<TDataCursor> Goods(bool querySource = false)
    {
        // Creates the table, so a test calls this once and opens further cursors through Db. The
        // filling cursor is closed at the end of the inner block, before the one under test opens.
        Db.Create("GOODS", GoodsTable());
        {
            auto cursor = Db.Open("GOODS", true);
            for (int64_t id = 1; id <= 100; ++id) {
                // Ninety rows have a price. The values 1 to 9 and 11 to 19 occur five times each,
                // while 0 and 10 never occur because those ids get null. The counts expected in
                // the tests below rest on this.
                const TCell price = id % 10 == 0 ? TCell{} : TCell{id % 20};
                auto row = MakeRow(*cursor, {id, price, id, id % 7, std::string(1, char('a' + id % 5))});
                cursor->AppendRecord(row.data());
            }
        }
        auto cursor = std::make_unique<TDataCursor>(Db.Directory);
        cursor->SetTableName("GOODS");
        // Set before OpenCursor. As a query source the cursor applies the 90 percent rule, which a
        // plain cursor does not.
        cursor->SetQuerySource(querySource);
        cursor->OpenCursor();
        return cursor;
    }
};

TEST_F(TarnFiltersEdges, TextsThatAreNoFilterAreRefusedWithTheirMessage)
{
    auto cursor = Goods();
    // Message is only a part of the expected text; the last three cases check no more than the
    // common beginning.
    struct TCase {
        const char* Text;
        const char* Message;
    };
    const TCase cases[] = {
        {"   ", "filter expression is empty"},
        {"PRICE", "filter expression must be a boolean expression"},
        {"PRICE + 1", "filter expression must be a boolean expression"},
        {"NOSUCH = 1", "filter expression"},
        {"PRICE = ", "filter expression"},
        {"PRICE = 1 )", "filter expression"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        std::string message;
        EXPECT_EQ(EngineErrorOf([&] {
                      try {
                          AddTextFilter(*cursor, c.Text);
                      } catch (const ETarnEngineError& error) {
                          // Takes the text on the way and rethrows, so that EngineErrorOf still
                          // sees the error and answers its code.
                          message = error.ErrorExtra + error.ExtraText;
                          throw;
                      }
                  }),
                  TARN_INVALIDFILTER);
        EXPECT_NE(message.find(c.Message), std::string::npos) << message;
        // A refused filter must leave nothing behind on the cursor.
        EXPECT_TRUE(cursor->Filters.empty());
    }
    // No text, no tree and no callback: there is nothing to filter by, and this is refused with
    // the same code.
    EXPECT_EQ(EngineErrorOf([&] {
                  cursor->AddFilter(true, "", nullptr, true, nullptr, nullptr, false, true, true, false, false);
              }),
              TARN_INVALIDFILTER);
}

TEST_F(TarnFiltersEdges, AConstantComparedWithAColumnIsTurnedRoundOnlyAtTheTop)
{
    auto cursor = Goods();
    TFilter* top = AddTextFilter(*cursor, "10 < PRICE");
    ASSERT_EQ(top->Expression->Kind, TExpTokenKind::xkBinary);
    // 10 < PRICE has become PRICE > 10, with the column on the left, and so can be served by
    // BYPRICE.
    EXPECT_EQ(top->Expression->Operator, TExpOperator::xoGreater);
    EXPECT_EQ(top->Expression->Left->Kind, TExpTokenKind::xkColumn);
    EXPECT_EQ(top->Expression->OptimizeLevel, TOptimizeLevel::olFull);

    TFilter* inner = AddTextFilter(*cursor, "(10 < PRICE) AND (NOTE = 1)");
    // The optimiser may put either operand of the AND first, so the comparison is found by its
    // operator and not by its side.
    const TExpToken* comparison = inner->Expression->Left->Operator == TExpOperator::xoLess
                                      ? inner->Expression->Left
                                      : inner->Expression->Right;
    EXPECT_EQ(comparison->Operator, TExpOperator::xoLess);
    EXPECT_EQ(comparison->Left->Kind, TExpTokenKind::xkConstant);

    // Only top is activated; inner stays on the cursor without affecting the rows.
    cursor->ActivateFilter(top);
    std::set<int32_t> expected;
    // Prices 11 to 19 pass, nine in each block of 20 ids, 45 in all. Null prices, at every tenth
    // id, do not.
    for (int32_t id = 1; id <= 100; ++id)
        if (id % 10 != 0 && id % 20 > 10)
            expected.insert(id);
    const std::vector<int32_t> shown = ShownIds(*cursor);
    EXPECT_EQ(std::set<int32_t>(shown.begin(), shown.end()), expected);
    EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(expected.size()));
}

TEST_F(TarnFiltersEdges, SixtyFourFiltersFitAndTheNextIsRefusedAndUnknownHandlesAreRefused)
{
    auto cursor = Goods();
    // The texts repeat PRICE > 0, > 1 and > 2; equal filters still take a place each.
    for (int i = 0; i < 64; ++i)
        AddTextFilter(*cursor, "PRICE > " + std::to_string(i % 3));
    EXPECT_EQ(EngineErrorOf([&] { AddTextFilter(*cursor, "PRICE > 1"); }), TARN_INTERNALLIMIT);
    EXPECT_EQ(cursor->Filters.size(), 64u);

    cursor->ActivateFilter(nullptr);
    for (auto& filter : cursor->Filters)
        EXPECT_TRUE(filter->Active);
    // All filters must hold together, so PRICE > 2 decides: 90 priced rows less five with price 1
    // and five with price 2.
    EXPECT_EQ(cursor->GetRecordCount(), 90 - 10); // PRICE > 2 is the narrowest
    cursor->DeactivateFilter(nullptr);
    for (auto& filter : cursor->Filters)
        EXPECT_FALSE(filter->Active);
    EXPECT_FALSE(cursor->BitmapNavigation);
    // With no filter active the rows with a null price count again.
    EXPECT_EQ(cursor->GetRecordCount(), 100);

    TFilter* first = cursor->Filters.front().get();
    cursor->DropFilter(first);
    // The handle no longer names a filter of this cursor, and both calls must refuse it without
    // changing the list.
    EXPECT_EQ(EngineErrorOf([&] { cursor->DropFilter(first); }), TARN_NOSUCHFILTER);
    EXPECT_EQ(EngineErrorOf([&] { cursor->ActivateFilter(first); }), TARN_NOSUCHFILTER);
    EXPECT_EQ(cursor->Filters.size(), 63u);
    TFilter* inactive = cursor->Filters.front().get();
    // A refused refinement leaves the tree with its caller, so the test passes a copy of its own
    // that TExpTreePtr frees.
    TExpTreePtr tree(CopyExpressionTree(inactive->Expression));
    // This filter is still on the cursor, yet refining it gives the code for an unknown handle,
    // because only an active filter can be refined.
    EXPECT_EQ(EngineErrorOf([&] { cursor->RefineFilter(tree.get(), inactive); }), TARN_NOSUCHFILTER);
    cursor->DropFilter(nullptr);
    EXPECT_TRUE(cursor->Filters.empty());
}

TEST_F(TarnFiltersEdges, NotEqualServedByTheIndexKeepsTheNullRows)
{
    auto cursor = Goods();
    TFilter* filter = AddTextFilter(*cursor, "PRICE <> 5");
    EXPECT_EQ(filter->OptimizeLevel, TOptimizeLevel::olFull);
    cursor->ActivateFilter(filter);
    const std::vector<int32_t> shown = ShownIds(*cursor);
    const std::set<int32_t> ids(shown.begin(), shown.end());
    EXPECT_EQ(ids, EvaluatedIds(*cursor, filter->Expression));
    // The index must answer with more than the keys below and above 5: the null keys belong to the
    // result as well.
    EXPECT_TRUE(ids.count(10) && ids.count(20)); // PRICE null
    EXPECT_FALSE(ids.count(5) || ids.count(25));
    // Only ids 5, 25, 45, 65 and 85 have the price 5.
    EXPECT_EQ(shown.size(), 95u);
}

TEST_F(TarnFiltersEdges, RatingsMarkTheNodesAsTheRulesSay)
{
    auto cursor = Goods();
    struct TCase {
        const char* Text;
        TOptimizeLevel Level;
    };
    using enum TOptimizeLevel;
    // An AND can be narrowed by its served side and finished record by record, hence olPartial. An
    // OR cannot: a row that fails PRICE > 1 may still pass NOTE = 3, so one unserved side leaves
    // the whole node unserved.
    const TCase cases[] = {
        {"PRICE > 10", olFull},
        {"NOTE > 10", olNone},
        {"(PRICE > 1) AND (NOTE = 3)", olPartial},
        {"(NOTE = 3) AND (PRICE > 1)", olPartial},
        {"(PRICE > 1) AND (QTY < 50)", olFull},
        {"(PRICE > 1) OR (NOTE = 3)", olNone},
        {"(PRICE > 1) OR (QTY < 50)", olFull},
        {"NOT (PRICE = 3)", olFull},
        {"PRICE IN (1, 2, 3)", olFull},
        {"PRICE BETWEEN 2 AND 4", olFull},
        // LIKE ignores case; NAME's index does not, so its two ranges ("A",
        // "a") answer the prefix.
        {"NAME LIKE 'a%'", olFull},
        {"NAME = 'b*'", olFull},
        {"NAME LIKE '%a'", olNone},
        {"PRICE > 2.5", olNone}, // the constant keeps its own type
        {"PRICE IS NULL", olFull},
        {"IF(PRICE > 3, TRUE, FALSE)", olNone},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TFilter* filter = AddTextFilter(*cursor, c.Text);
        EXPECT_EQ(filter->OptimizeLevel, c.Level);
        cursor->ActivateFilter(filter);
        const std::vector<int32_t> shown = ShownIds(*cursor);
        // The rating may change how the rows are found, but not which rows they are; the walk
        // backwards must agree as well.
        EXPECT_EQ(std::set<int32_t>(shown.begin(), shown.end()), EvaluatedIds(*cursor, filter->Expression));
        EXPECT_EQ(ShownIdsBackwards(*cursor), shown);
        cursor->DropFilter(filter);
    }
    // The served operand of a partial AND comes first.
    TFilter* swapped = AddTextFilter(*cursor, "(NOTE = 3) AND (PRICE > 1)");
    EXPECT_EQ(swapped->Expression->Left->Left->ColumnName, "PRICE");
    EXPECT_EQ(swapped->Expression->Left->OptimizeLevel, TOptimizeLevel::olFull);
    EXPECT_EQ(swapped->Expression->Right->OptimizeLevel, TOptimizeLevel::olNone);
}

TEST_F(TarnFiltersEdges, TheNinetyPercentRuleDeclinesWideConditionsAndAServedPartnerRestoresThem)
{
    // An SQL source cursor, with counts estimated and the rule on.
    auto cursor = Goods(true);
    const auto add = [&](const std::string& text) {
        return cursor->AddFilter(false, text, nullptr, true, nullptr, nullptr, false, true, true, false, false);
    };
    // QTY equals the id, so ids 6 to 100 pass, which is over 90 percent of the table.
    TFilter* wide = add("QTY > 5"); // 95 of 100
    EXPECT_EQ(wide->OptimizeLevel, TOptimizeLevel::olNone);
    EXPECT_EQ(wide->Expression->OptimizeDeclined, 1);
    // The rating is put aside, not lost: DeclinedLevel keeps what the node would have had, and a
    // served partner can bring it back.
    EXPECT_EQ(wide->Expression->DeclinedLevel, TOptimizeLevel::olFull);
    EXPECT_EQ(wide->Expression->EstimatedCount, 95);

    TFilter* narrow = add("QTY > 95");
    EXPECT_EQ(narrow->OptimizeLevel, TOptimizeLevel::olFull);
    EXPECT_EQ(narrow->Expression->EstimatedCount, 5);

    // PRICE = 3 holds for five rows and is served. The wide side is tried on the left of an AND
    // and on the right of an OR.
    for (const char* text : {"(QTY > 5) AND (PRICE = 3)", "(PRICE = 3) OR (QTY > 5)"}) {
        SCOPED_TRACE(text);
        TFilter* restored = add(text);
        EXPECT_EQ(restored->OptimizeLevel, TOptimizeLevel::olFull);
        // Checks both operands, so it does not matter whether the optimiser exchanged them.
        for (const TExpToken* operand : {restored->Expression->Left, restored->Expression->Right}) {
            EXPECT_EQ(operand->OptimizeLevel, TOptimizeLevel::olFull);
            EXPECT_EQ(operand->OptimizeDeclined, 0);
        }
    }
    // Without the rule (not an SQL source) the wide condition is served.
    auto plain = Db.Open("GOODS");
    EXPECT_EQ(AddTextFilter(*plain, "QTY > 5")->OptimizeLevel, TOptimizeLevel::olFull);
}

TEST_F(TarnFiltersEdges, EstimatesOnADescendingFirstKeyFieldCountWhatTheScanReads)
{
    auto cursor = Goods();
    // For QTY BETWEEN 11 AND 30 the one-sided counts are 90 from 11 upwards and 30 up to 30, so
    // the estimate is 30 although 20 rows match. The other cases have a single bound or value, and
    // there estimate and count agree.
    struct TCase {
        const char* Text;
        int32_t Estimate;
        int32_t Count;
    };
    // BETWEEN estimates the smaller of its two one-sided counts.
    const TCase cases[] = {
        {"QTY > 90", 10, 10},         {"QTY <= 10", 10, 10}, {"QTY = 7", 1, 1},
        {"QTY BETWEEN 11 AND 30", 30, 20}, {"QTY >= 101", 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TFilter* filter = AddTextFilter(*cursor, c.Text);
        // The estimate is made when the filter is added, before it is activated; the exact count
        // is asked for afterwards.
        EXPECT_EQ(filter->Expression->EstimatedCount, c.Estimate);
        cursor->ActivateFilter(filter);
        EXPECT_EQ(cursor->GetRecordCount(), c.Count);
        cursor->DropFilter(filter);
    }
}

bool NoteIsEven(void*, TDataCursor& cursor, const uint8_t* record, int32_t)
{
    int32_t note;
    // Descriptor 3 is NOTE, counting from 0. Goods never stores a null NOTE, so the value can be
    // read directly.
    std::memcpy(&note, record + cursor.Descriptors[3].ValueOffset + 1, 4);
    return note % 2 == 0;
}

struct TCallCounter {
    // A set of record numbers, so a record that is offered to the callback twice counts once.
    std::set<int32_t> Seen;
};

bool CountingCallback(void* owner, TDataCursor& cursor, const uint8_t* record, int32_t recordNumber)
{
    // owner is the pointer given to AddFilter, handed back on each call.
    static_cast<TCallCounter*>(owner)->Seen.insert(recordNumber);
    return NoteIsEven(owner, cursor, record, recordNumber);
}

TEST_F(TarnFiltersEdges, ACallbackAfterAnExpressionSeesOnlyTheRecordsThatPassedIt)
{
    auto cursor = Goods();
    TCallCounter counter;
    // Added before the expression on purpose of the order check below: the callback must still end
    // up behind it.
    TFilter* callback = cursor->AddFilter(true, "", nullptr, false, CountingCallback, &counter, true, true, true,
                                          false, false);
    TFilter* expression = AddTextFilter(*cursor, "NOTE = 2");
    // The expression filter goes before the callback whatever the order of adding.
    EXPECT_EQ(cursor->Filters.front().get(), expression);
    cursor->ActivateFilter(nullptr);
    // NOTE = 2 holds for the 15 ids 2, 9, up to 100, so the callback must have been asked about
    // those and not about all 100 records.
    EXPECT_EQ(counter.Seen.size(), EvaluatedIds(*cursor, expression->Expression).size());
    EXPECT_EQ(ShownIds(*cursor).size(), counter.Seen.size()); // NOTE = 2 is even
    EXPECT_EQ(callback->OptimizeLevel, TOptimizeLevel::olNone);
}

TEST_F(TarnFiltersEdges, ALoneFunctionTreeIsDecidedRecordByRecord)
{
    auto cursor = Goods();
    // A tree as the SQL engine hands it over: no "= True" added.
    TExpressionParser parser;
    parser.ErrorCode = TARN_INVALIDFILTER;
    parser.ContextName = "test";
    parser.SetText("IF(PRICE > 15, TRUE, FALSE)");
    // Loads the first token, which ParseExpression starts from.
    parser.NextToken();
    TExpToken* tree = parser.ParseExpression(pxPredicates);
    // Binds PRICE to the cursor's column through CursorBindFilterColumn, so the tree belongs to
    // this cursor's table and can be evaluated on its records.
    CheckExpressionTypes(TCheckContext{.ErrorCode = TARN_INVALIDFILTER, .Database = {}, .Table = {}, .ContextName = "test"}, tree, nullptr,
                         cursor.get(), CursorBindFilterColumn, false, true);
    // The function itself is still the root, with no comparison put round it.
    ASSERT_EQ(tree->Kind, TExpTokenKind::xkFunction);
    TFilter* filter =
        cursor->AddFilter(false, "", tree, true, nullptr, nullptr, false, false, false, false, false);
    cursor->ActivateFilter(filter);
    const std::vector<int32_t> shown = ShownIds(*cursor);
    EXPECT_EQ(std::set<int32_t>(shown.begin(), shown.end()), EvaluatedIds(*cursor, tree));
    EXPECT_EQ(shown.size(), 20u); // PRICE 16 to 19 in each block of 20 ids
}

TEST_F(TarnFiltersEdges, AnEmptyTableHasBitmapsOfSizeZero)
{
    // The table is made here and not through Goods, which would fill it.
    Db.Create("GOODS", GoodsTable());
    auto cursor = Db.Open("GOODS");
    TFilter* filter = AddTextFilter(*cursor, "PRICE > 1");
    cursor->ActivateFilter(filter);
    // Navigation goes by bitmap even though there is no record to mark.
    EXPECT_TRUE(cursor->BitmapNavigation);
    EXPECT_EQ(cursor->VisibleRecords->RecordCount, 0);
    EXPECT_EQ(cursor->RangeRecords->RecordCount, 0);
    EXPECT_EQ(cursor->LiveRecords->RecordCount, 0);
    EXPECT_EQ(cursor->GetRecordCount(), 0);
    // GetNextRecord answers 0 for success, so the first step must already fail.
    EXPECT_NE(cursor->GetNextRecord(), 0);
}

TEST_F(TarnFiltersEdges, RefiningReplacesTheExpressionOfAnActiveFilter)
{
    auto cursor = Goods();
    TFilter* filter = AddTextFilter(*cursor, "PRICE = 1");
    cursor->ActivateFilter(filter);
    EXPECT_EQ(cursor->GetRecordCount(), 5);
    // Adding a second filter is a way to get a parsed and checked tree for the same cursor.
    TFilter* other = AddTextFilter(*cursor, "PRICE = 2");
    TExpToken* tree = other->Expression;
    // Hands the tree over. It must be cleared before other is dropped, or the drop would free the
    // expression that filter now uses.
    other->OwnsExpression = 0;
    cursor->RefineFilter(tree, filter);
    cursor->DropFilter(other);
    EXPECT_EQ(filter->Expression, tree);
    // Prices 1 and 2 both occur five times, so the count alone cannot show the change; the ids
    // below do.
    EXPECT_EQ(cursor->GetRecordCount(), 5);
    const std::vector<int32_t> shown = ShownIds(*cursor);
    EXPECT_EQ(shown, (std::vector<int32_t>{2, 22, 42, 62, 82}));
}

TEST_F(TarnFiltersEdges, AClonedCursorCarriesCopiesOfTheFilters)
{
    auto cursor = Goods();
    TFilter* active = AddTextFilter(*cursor, "PRICE BETWEEN 3 AND 5");
    AddTextFilter(*cursor, "NOTE = 1"); // stays inactive
    cursor->ActivateFilter(active);
    const std::vector<int32_t> shown = ShownIds(*cursor);
    auto clone = cursor->CloneCursor();
    ASSERT_EQ(clone->Filters.size(), 2u);
    // Different trees, so each cursor can free its own.
    EXPECT_NE(clone->Filters[0]->Expression, active->Expression);
    EXPECT_TRUE(clone->Filters[0]->Active);
    EXPECT_FALSE(clone->Filters[1]->Active);
    EXPECT_EQ(ShownIds(*clone), shown);
    cursor->DropFilter(nullptr);
    // Dropping the source's filters must not reach into the clone, which goes on with its copies
    // and its own bitmaps.
    EXPECT_EQ(ShownIds(*clone), shown);
    EXPECT_EQ(cursor->GetRecordCount(), 100);
}

TEST_F(TarnFiltersEdges, AClonePicksUpWhereItsSourceStandsInItsIndexRangeAndFilter)
{
    auto cursor = Goods();
    cursor->SetIndexName("BYPRICE");
    // A BYPRICE key takes nine bytes: a flag, four of price and four of record id. Filling the
    // rest with 0x00 and 0xFF puts the bounds before the first and after the last id, so all rows
    // priced 4 and 15 are inside.
    std::vector<uint8_t> start(9, 0x00), end(9, 0xFF);
    start[0] = end[0] = 1;
    IntegerToKey(4, start.data() + 1);
    IntegerToKey(15, end.data() + 1);
    cursor->SetRange(start.data(), end.data());
    cursor->ActivateFilter(AddTextFilter(*cursor, "NOTE <> 3"));
    const std::vector<int32_t> shown = ShownIds(*cursor);
    // Leaves enough records for the stop at the seventh and for a remainder to compare.
    ASSERT_GT(shown.size(), 10u);

    // On a record in the middle: the same record, number and what follows.
    cursor->SetToBegin();
    // Seven steps from the beginning stop on shown[6].
    for (int i = 0; i < 7; ++i)
        ASSERT_EQ(cursor->GetNextRecord(), 0);
    auto clone = cursor->CloneCursor();
    EXPECT_EQ(clone->IndexName, "BYPRICE");
    ASSERT_TRUE(clone->CurrentRecord);
    EXPECT_EQ(CurrentId(*clone), shown[6]);
    EXPECT_EQ(clone->GetRecordNumber(), cursor->GetRecordNumber());
    std::vector<int32_t> rest;
    // The walk must go on with shown[7]. A clone that had lost its place would start over or skip
    // records.
    while (clone->GetNextRecord() == 0)
        rest.push_back(CurrentId(*clone));
    EXPECT_EQ(rest, std::vector<int32_t>(shown.begin() + 7, shown.end()));
    EXPECT_EQ(ShownIds(*clone), shown) << "the range and the filter came along";
    EXPECT_EQ(CurrentId(*cursor), shown[6]) << "the source did not move";

    // At either end: the clone is at the same end.
    cursor->SetToEnd();
    clone = cursor->CloneCursor();
    // Standing at the end means being after the last record, so one step back must reach it; the
    // beginning below is the mirror of this.
    ASSERT_EQ(clone->GetPriorRecord(), 0);
    EXPECT_EQ(CurrentId(*clone), shown.back());
    cursor->SetToBegin();
    clone = cursor->CloneCursor();
    ASSERT_EQ(clone->GetNextRecord(), 0);
    EXPECT_EQ(CurrentId(*clone), shown.front());
}

TEST_F(TarnFiltersEdges, ARangeAndAFilterShowTheirIntersectionWhateverTheRangeHolds)
{
    auto cursor = Goods();
    cursor->SetIndexName("BYPRICE");
    TFilter* filter = AddTextFilter(*cursor, "NOTE <> 1");
    // The filter is active before any range is set and stays so, which makes each SetRange combine
    // the new range with it.
    cursor->ActivateFilter(filter);
    // PRICE key: flag, value, then the record id padded low or high.
    const auto key = [](int32_t price, uint8_t pad) {
        std::vector<uint8_t> bytes(9, pad);
        bytes[0] = 1;
        IntegerToKey(price, bytes.data() + 1);
        return bytes;
    };
    struct TCase {
        int32_t Low, High; // narrow, and wide enough for the outer parts
    };
    // The range 12 to 2 is reversed and must be empty. 3 to 5 covers 15 ids, of which 43, 64 and
    // 85 have NOTE 1, leaving 12.
    for (const TCase& c : {TCase{3, 5}, TCase{0, 18}, TCase{7, 7}, TCase{12, 2}}) {
        SCOPED_TRACE(std::to_string(c.Low) + ".." + std::to_string(c.High));
        const std::vector<uint8_t> start = key(c.Low, 0x00), end = key(c.High, 0xFF);
        cursor->SetRange(start.data(), end.data());
        std::vector<int32_t> expected;
        // Price in the outer loop and id in the inner one give the order of the index. The vectors
        // are compared as they are, so the order of the rows is checked too.
        for (int32_t price = c.Low; price <= c.High; ++price)
            for (int32_t id = 1; id <= 100; ++id)
                if (id % 10 != 0 && id % 20 == price && id % 7 != 1)
                    expected.push_back(id);
        EXPECT_EQ(ShownIds(*cursor), expected);
        EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(expected.size()));
    }
    cursor->ResetRange();
    // Without the range the filter alone decides, and it is still active.
    EXPECT_EQ(cursor->GetRecordCount(), static_cast<int32_t>(EvaluatedIds(*cursor, filter->Expression).size()));
}

TEST_F(TarnFiltersEdges, EveryBitmapABuildTakesGoesBackToThePool)
{
    auto cursor = Goods();
    const auto cycle = [&] {
        // Brings together an OR, a list, a NOT and the unindexed NOTE, so one build needs bitmaps
        // for several nodes.
        TFilter* filter = AddTextFilter(*cursor, "((PRICE > 3) OR (QTY IN (1, 2))) AND NOT (NOTE = 2)");
        TFilter* callback = cursor->AddFilter(true, "", nullptr, false, NoteIsEven, nullptr, true, true, true,
                                              false, false);
        cursor->ActivateFilter(nullptr);
        EXPECT_GT(cursor->GetRecordCount(), 0);
        cursor->DropFilter(callback);
        cursor->DropFilter(filter);
        return RecordsBitmapPool().Count();
    };
    // The first cycle may still change how many bitmaps the pool holds. From then on a full round
    // of adding, activating and dropping must leave the number as it was.
    const size_t settled = cycle();
    EXPECT_EQ(cycle(), settled);
    EXPECT_EQ(cycle(), settled);
}

} // namespace
} // namespace tarn::test
