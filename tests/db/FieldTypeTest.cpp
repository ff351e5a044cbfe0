// The field-type enumeration keeps the library's order: tables elsewhere are
// indexed by these ordinals.
#include "platform/db/DBTypes.h"

#include <gtest/gtest.h>

using namespace tavix::db;

// Checks number and name of each type together. A type inserted in the middle shifts the ordinals
// of those after it, and each shifted one is reported by name.
TEST(FieldType, OrdinalsArePinned)
{
    // The position in this table is the expected ordinal: ftUnknown is 0, ftDate 9 and ftGuid 35.
    // Rows must therefore not be sorted or regrouped.
    const std::pair<TFieldType, const char*> expected[] = {
        {TFieldType::ftUnknown, "ftUnknown"},       {TFieldType::ftString, "ftString"},
        {TFieldType::ftSmallint, "ftSmallint"},     {TFieldType::ftInteger, "ftInteger"},
        {TFieldType::ftWord, "ftWord"},             {TFieldType::ftBoolean, "ftBoolean"},
        {TFieldType::ftFloat, "ftFloat"},           {TFieldType::ftCurrency, "ftCurrency"},
        {TFieldType::ftBCD, "ftBCD"},               {TFieldType::ftDate, "ftDate"},
        {TFieldType::ftTime, "ftTime"},             {TFieldType::ftDateTime, "ftDateTime"},
        {TFieldType::ftBytes, "ftBytes"},           {TFieldType::ftVarBytes, "ftVarBytes"},
        {TFieldType::ftAutoInc, "ftAutoInc"},       {TFieldType::ftBlob, "ftBlob"},
        {TFieldType::ftMemo, "ftMemo"},             {TFieldType::ftGraphic, "ftGraphic"},
        {TFieldType::ftFmtMemo, "ftFmtMemo"},       {TFieldType::ftParadoxOle, "ftParadoxOle"},
        {TFieldType::ftDBaseOle, "ftDBaseOle"},     {TFieldType::ftTypedBinary, "ftTypedBinary"},
        {TFieldType::ftCursor, "ftCursor"},         {TFieldType::ftFixedChar, "ftFixedChar"},
        {TFieldType::ftWideString, "ftWideString"}, {TFieldType::ftLargeint, "ftLargeint"},
        {TFieldType::ftADT, "ftADT"},               {TFieldType::ftArray, "ftArray"},
        {TFieldType::ftReference, "ftReference"},   {TFieldType::ftDataSet, "ftDataSet"},
        {TFieldType::ftOraBlob, "ftOraBlob"},       {TFieldType::ftOraClob, "ftOraClob"},
        {TFieldType::ftVariant, "ftVariant"},       {TFieldType::ftInterface, "ftInterface"},
        {TFieldType::ftIDispatch, "ftIDispatch"},   {TFieldType::ftGuid, "ftGuid"},
    };
    // Catches a type that was counted in FieldTypeCount but has no row here, which the loop alone
    // would miss.
    ASSERT_EQ(std::size(expected), size_t(FieldTypeCount));
    for (size_t ordinal = 0; ordinal < std::size(expected); ++ordinal) {
        EXPECT_EQ(static_cast<size_t>(expected[ordinal].first), ordinal) << expected[ordinal].second;
        // Compares the characters, as the two names need not be the same pointer.
        EXPECT_STREQ(FieldTypeEnumName(expected[ordinal].first), expected[ordinal].second);
    }
}

// Pins the states from dsInactive at 0 to dsOpening at 12 by their position in the array. No count
// is compared here, so a state added at the end of the enumeration needs its own entry to be
// covered.
TEST(FieldType, StatesKeepTheirOrder)
{
    const TDataSetState states[] = {
        TDataSetState::dsInactive, TDataSetState::dsBrowse,     TDataSetState::dsEdit,
        TDataSetState::dsInsert,   TDataSetState::dsSetKey,     TDataSetState::dsCalcFields,
        TDataSetState::dsFilter,   TDataSetState::dsNewValue,   TDataSetState::dsOldValue,
        TDataSetState::dsCurValue, TDataSetState::dsBlockRead,  TDataSetState::dsInternalCalc,
        TDataSetState::dsOpening,
    };
    for (size_t ordinal = 0; ordinal < std::size(states); ++ordinal)
        EXPECT_EQ(static_cast<size_t>(states[ordinal]), ordinal);
}
