// The recordset importers' shared base: TKVImportFromADODOA walks an open
// automation recordset (MoveFirst, EOF, MoveNext), counts the records it
// passes against RowFirst..RowLast and reads values from its Fields by name.
// The ADO importer (KVI2ADO.h) opens the recordset it walks.
#pragma once

#include "import/KVIBase.h"

namespace tavix::importer {

class TKVImportFromADODOA : public TKVImportBaseComponent {
protected:
    TKVImportFromADODOA() = default;

    void First() override;
    void Next() override;
    bool HasRecord() override;
    // The recordset's count, 10000 when it does not know it (-1).
    int RecordCount() override;
    // The field of that name (without regard to case); a byte array as a
    // string of its bytes; the name itself when there is no such field.
    Variant GetSourceValue(const Variant& name) override;

    // The automation objects of the run (Unassigned when absent).
    Variant FRecordset;
    int FPassed = 0;
};

} // namespace tavix::importer
