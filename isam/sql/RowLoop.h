// The one walk over a statement's joined rows: each row counted for the
// progress reports and the plan, tested, and handed to what the statement
// does with it (result rows, the aggregate fold, an update, a delete).
#pragma once

#include <cstdint>

namespace tarn {

class TRowSink {
public:
    // How the walk goes on after a row.
    enum class TNext : uint8_t {
        Row,      // to the next joined row
        OuterRow, // to the driving table's next row: the row at hand is gone
        Stop,     // the sink has all it wants
        Refused   // the sink cannot take this walk's rows; its caller reads again its own way
    };
    virtual ~TRowSink() = default;
    // Whether the row passes the statement's conditions.
    virtual bool Passes() = 0;
    virtual TNext Take() = 0;
};

// How a walk ended.
struct TRowWalk {
    int64_t Walked = 0;
    bool Aborted = false;  // the progress report's answer stopped it
    bool Refused = false;  // the sink refused a row
    bool Complete = false; // the progress reports reached 100 percent
};

} // namespace tarn
