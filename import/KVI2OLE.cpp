// Walking an automation recordset for the recordset importers.
#include "import/KVI2OLE.h"

#include "platform/access/ado/ConnectionString.h"
#include "platform/sys/Automation.h"

namespace tavix::importer {

namespace {

bool HasObject(const Variant& value)
{
    return value.VarType() == sys::TVarType::varDispatch;
}

} // namespace

void TKVImportFromADODOA::First()
{
    FPassed = 0;
    if (HasObject(FRecordset))
        sys::OleCall(FRecordset, "MoveFirst");
}

void TKVImportFromADODOA::Next()
{
    if (!HasObject(FRecordset))
        return;
    ++FPassed;
    sys::OleCall(FRecordset, "MoveNext");
}

bool TKVImportFromADODOA::HasRecord()
{
    return HasObject(FRecordset) && !sys::OleGet(FRecordset, "EOF").AsBoolean()
            && int64_t(FPassed) <= int64_t(RowLast) - int64_t(RowFirst);
}

int TKVImportFromADODOA::RecordCount()
{
    if (!HasObject(FRecordset))
        return 0;
    const int count = sys::OleGet(FRecordset, "RecordCount").AsInteger();
    return count < 0 ? 10000 : count;
}

Variant TKVImportFromADODOA::GetSourceValue(const Variant& name)
{
    if (!HasObject(FRecordset))
        return name;
    const Variant fields = sys::OleGet(FRecordset, "Fields");
    const int count = sys::OleGet(fields, "Count").AsInteger();
    const std::string wanted = name.AsString();
    for (int i = 0; i < count; ++i) {
        const Variant field = sys::OleGet(fields, "Item", {Variant(i)});
        if (!access::ado::SameKey(sys::OleGet(field, "Name").AsString(), wanted))
            continue;
        const Variant value = sys::OleGet(field, "Value");
        // An array of bytes becomes a string holding every byte.
        if (value.VarType() == sys::TVarType::varBytes) {
            const sys::Bytes bytes = value.AsBytes();
            return Variant(std::string(bytes.begin(), bytes.end()));
        }
        return value;
    }
    return name;
}

} // namespace tavix::importer
