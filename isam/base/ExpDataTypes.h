// Engine data types and subtypes as expression nodes carry them: the codes are
// those of the table field descriptors and travel unchanged in the tree stream.
#pragma once

#include <cstdint>

namespace tarn {

enum class TEngineDataType : uint8_t {
    edtUnknown = 0, // no type yet: the type of a NULL constant
    edtString = 1,
    edtDate = 2,
    edtBlob = 3,
    edtBoolean = 4,
    edtSmallInt = 5,
    edtInteger = 6,
    edtFloat = 7,
    edtBCD = 8,
    edtBytes = 9,
    edtTime = 10,
    edtTimeStamp = 11,
    edtWord = 12,
    edtCardinal = 13,
    edtExtended = 14,
    edtVarBytes = 15,
    edtLargeInt = 18,
};

enum class TEngineSubType : uint8_t {
    estNone = 0,
    estMoney = 21,
    estMemo = 22,
    estBinary = 23,
    estFmtMemo = 24,
    estGraphic = 26,
    estTypedBinary = 28,
    estAutoInc = 29,
    estFixedChar = 31,
    estWideString = 32,
};

} // namespace tarn
