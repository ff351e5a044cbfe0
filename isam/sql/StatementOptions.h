// The choices a caller may make about how a statement runs, kept on the
// statement (not in the process) so that two statements, or two threads,
// never see each other's settings.
#pragma once

namespace tarn {

struct TStatementOptions {
    // Whether each run records its plan (tables, links, per-phase rows and
    // times). Off, a run names no tables and reads the clock only for its
    // whole time, so a point query costs what it did before plans existed.
    bool RecordPlan = false;
};

} // namespace tarn
