// The data navigator's button set. The shell's windows name navigator buttons
// by these values (the grid frame acts on sbFilter and sbFind), so the
// enumeration stands on its own, ahead of the navigator control itself.
#pragma once

namespace tavix::controls {

// Ordinals are the buttons' order from left to right and the bit numbers of a
// button set.
enum class TKVNavigateBtn {
    sbFirst, sbPrior, sbNext, sbLast, sbInsert, sbCopy, sbDelete, sbEdit,
    sbFilter, sbFind, sbPrint, sbExport, sbPost, sbCancel, sbRefresh,
    sbChoice, sbClear
};

} // namespace tavix::controls
