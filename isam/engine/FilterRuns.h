// A filter's record-by-record decision taken a run of records at a time:
// where the read-ahead buffer holds the candidates one after another, the
// run's conditions are looked at once, the candidates of each bitmap word
// are handed to the compiled condition together, and the word is written
// back once, instead of one look, one call and one bit change per record.
#pragma once

#include <cstdint>
#include <functional>

namespace tarn {

class TCompiledExpression;
class TDataFile;
class TRecordsBitmap;

// Decides the members of `set` (held in words or as every record) by a
// condition that reads nothing but the record's bytes, taking out those it
// does not hold for. A member the buffer does not hold in place goes to
// `readOne`, which decides it by the usual read (and takes it out where it
// must); its false ends the walk and is answered.
bool DecideInRuns(TDataFile& data, TRecordsBitmap& set, TCompiledExpression& condition,
                  const std::function<bool(int32_t recordNumber)>& readOne);

} // namespace tarn
