// The database writers' record loop over their ten steps, and the Access
// writer that fills the steps with the DAO engine's objects.
#include "export/KVE2OLE.h"

#include "export/ExCnst.h"
#include "export/ExportAutomation.h"
#include "platform/db/BlobFields.h"
#include "platform/db/Field.h"
#include "platform/sys/Automation.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/Format.h"
#include "platform/sys/TextRoutines.h"

namespace tavix::exporter {

using tavix::sys::EOleError;
using tavix::sys::OleCall;
using tavix::sys::OleGet;
using tavix::sys::OlePut;

namespace {

// Copies the records of a data engine into a database table. ExportRecords owns the sequence:
// connect, open the database, prepare the table, then append, fill and post one record at a time,
// and disconnect on success and on failure alike. The Access class supplies these steps through
// late-bound DAO calls and keeps the engine, database and recordset in members between them.
// LoopColumn carries the current column to SetFieldValue and FieldOf, and is set just for that
// call. GetAccessTableNames works apart from the writers, with its own engine and database.
[[noreturn]] void RaiseNotSpecified(const std::string& text, const char* property)
{
    throw tavix::sys::Exception(tavix::sys::Format(text, {std::string(property)}));
}

} // namespace

TKVExportToADODOA::TKVExportToADODOA(QObject* parent) : TKVExportBaseComponent(parent) {}

// CreateTable names the new fields with this and FieldOf looks them up with it, so both must keep
// using the same rule.
std::string TKVExportToADODOA::TargetName(const TKVEColumn& column) const
{
    return Options.Contains(TKVOption::soUseFieldNameAsCaption) ? column.Title.Caption : column.FieldName;
}

// The name lookup fails when CreateTable's OnGetCellParams handler or encoder changed the field's
// name. The position then serves: it counts visible columns from 0, the order in which CreateTable
// appended them. In a merged table it means whatever field stands at that place.
Variant TKVExportToADODOA::FieldOf(const Variant& recordset, int position) const
{
    Variant fields = OleGet(recordset, "Fields");
    if (LoopColumn) {
        try {
            return OleGet(fields, "Item", {Variant(TargetName(*LoopColumn))});
        } catch (const EOleError&) {
            // No field of that name: the field at the column's place.
        }
    }
    return OleGet(fields, "Item", {Variant(position)});
}

std::string TKVExportToADODOA::WithoutPassword(const std::string& text) const
{
    // An empty password would be found at every position and the loop would not end.
    if (Password.empty())
        return text;
    std::string result = text;
    // The search resumes after the three stars, so a password that is itself a star is not found
    // again in its own mask. With the password ab, "PWD=ab;" becomes "PWD=***;".
    for (std::size_t at = result.find(Password); at != std::string::npos; at = result.find(Password, at + 3))
        result.replace(at, Password.size(), "***");
    return result;
}

// The outer try exists to mask the password in failure messages; the inner one closes the database
// when a step fails. A failure in Connect therefore skips Disconnect, since nothing has been
// opened yet.
void TKVExportToADODOA::ExportRecords()
{
    if (TableName.empty())
        RaiseNotSpecified(LanguageString(0), "TableName");
    try {
        Connect();
        CellFont = std::make_unique<TFont>(DefaultExportFont());
        try {
            std::string name = FileName;
            // The handler may replace the file name; FileName itself stays unchanged.
            if (OnGetFileName)
                OnGetFileName(*this, 0, name);
            OpenDatabase(name);
            // For Access, TableExists answers false unless soMergeData is set, so without that
            // option an existing table of this name is deleted and built anew.
            if (!TableExists(TableName)) {
                DropTable(TableName);
                CreateTable();
            }
            OpenTable();
            TKVECustomDataEngine& source = Engine();
            const TKVEControlsOff controlsOff(source);
            source.BeforeExecute();
            source.First();
            // TotalCount counts the records written, while CurrentRow below also counts those a
            // step passes over.
            Statistic.TotalCount = 0;
            Statistic.CurrentRow = 0;
            Statistic.Section = 3;
            // The server takes Unicode: only the OEM and EBCDIC sets change the text.
            std::optional<TKVETextEncoder> encoder;
            if (CharacterSet == TCharacterSet::csASCII_MSDOS || CharacterSet == TCharacterSet::csEBCDIC)
                encoder.emplace(CharacterSet, CodePage);
            // Cancelling or rsStop leaves the loop normally: AfterExecute and Disconnect still
            // run, and no step here takes back the records already posted.
            while (!Canceled() && !Engine().Eof()) {
                const TRecordStep step = BeginRecordStep(Statistic.TotalCount);
                if (step == TRecordStep::rsStop)
                    break;
                if (step == TRecordStep::rsWrite) {
                    // Raised before the cells are read, so the first record has number 1 while its
                    // columns are handled; IsDataRow takes the row from 0, hence the minus one
                    // below.
                    ++Statistic.TotalCount;
                    AppendRecord();
                    Statistic.CurrentColumn = 0;
                    for (int i = 0; i < Columns.Count(); ++i) {
                        TKVEColumn& column = Columns[i];
                        if (!column.Visible)
                            continue;
                        TColor color = column.Color;
                        *CellFont = column.Font;
                        TAlignment alignment = column.Alignment;
                        // Stays null for constants, system variables and rows that are not data
                        // rows. A field column on such a row gets its text from the engine's
                        // GetValue instead.
                        tavix::db::TField* field = nullptr;
                        if (column.ColumnKind == TKVEColumnKind::ckField &&
                            Engine().IsDataRow(Statistic.TotalCount - 1))
                            field = Engine().FindField(column);
                        std::string text;
                        if (field) {
                            GetFieldText(field, text);
                        } else if (column.ColumnKind == TKVEColumnKind::ckConstant) {
                            // For a constant column FieldName holds the text itself, and for a
                            // system variable the variable's name.
                            text = column.FieldName;
                        } else if (column.ColumnKind == TKVEColumnKind::ckSysVar) {
                            Variant value;
                            GetSysVarValue(column.FieldName, value);
                            text = tavix::sys::VarToStr(value);
                        } else {
                            Variant value;
                            Engine().GetValue(column, value);
                            text = tavix::sys::VarToStr(value);
                        }
                        TCellType cellType = column.DataType;
                        // The handler sees the text before encoding and may change it. Of its
                        // arguments only the text goes on to SetFieldValue; changes to font,
                        // alignment, colour and cell type have no effect on the record.
                        if (OnGetCellParams)
                            OnGetCellParams(*this, field, text, *CellFont, alignment, color, cellType);
                        if (encoder)
                            text = encoder->Encode(text);
                        LoopColumn = &column;
                        SetFieldValue(Statistic.CurrentColumn, field, text);
                        LoopColumn = nullptr;
                        // Hidden columns were skipped above, so this position matches the fields
                        // CreateTable made, which skips them too.
                        ++Statistic.CurrentColumn;
                    }
                    // Posted after the last column, so a failure in the middle of a record leaves
                    // it unwritten.
                    PostRecord();
                }
                Engine().Next();
                ++Statistic.CurrentRow;
                EndRecordStep();
            }
            Engine().AfterExecute();
        } catch (...) {
            // The pointer leads into Columns and would otherwise outlive the loop when
            // SetFieldValue throws.
            LoopColumn = nullptr;
            CellFont.reset();
            try {
                Disconnect();
            } catch (const std::exception&) {
                // The first failure is the one reported.
            }
            throw;
        }
        CellFont.reset();
        // Standing outside the inner try, a failure to close here is reported, with the password
        // masked, and does not start a second Disconnect.
        Disconnect();
    } catch (const std::exception& failure) {
        const std::string message = failure.what();
        // The connection text built in OpenDatabase contains the password, and an automation error
        // may quote it. Only a message that changed is raised anew as a plain Exception; otherwise
        // the original goes on with its own type.
        const std::string masked = WithoutPassword(message);
        if (masked != message)
            throw tavix::sys::Exception(masked);
        throw;
    }
}

TKVExportToAccess::TKVExportToAccess(QObject* parent) : TKVExportToADODOA(parent)
{
    SetTableType(TTableTypeExport::teAccess);
}

// CreateTable passes these numbers to DAO's CreateField. Types without a case of their own become
// 10, the type CreateTable also gives to its non-blob columns under soFieldMask.
int TKVExportToAccess::DAOFieldType(TFieldType fieldType)
{
    switch (fieldType) {
    case TFieldType::ftSmallint:
    case TFieldType::ftWord: return 3;
    case TFieldType::ftInteger:
    case TFieldType::ftAutoInc: return 4;
    case TFieldType::ftBoolean: return 1;
    case TFieldType::ftFloat:
    case TFieldType::ftBCD: return 7;
    case TFieldType::ftCurrency: return 5;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime: return 8;
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
    case TFieldType::ftBlob:
    case TFieldType::ftGraphic:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftOraBlob:
    case TFieldType::ftOraClob: return 11;
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo: return 12;
    case TFieldType::ftTypedBinary: return 9;
    case TFieldType::ftLargeint: return 16;
    case TFieldType::ftGuid: return 15;
    default: return 10;
    }
}

// Boolean and date values are turned into text straight from the value, because SetFieldValue
// hands DAO a string that it must convert back to the field's type. Null fields and the remaining
// types use the inherited text.
void TKVExportToAccess::GetFieldText(tavix::db::TField* field, std::string& text)
{
    if (!field || field->IsNull()) {
        TKVExportToADODOA::GetFieldText(field, text);
        return;
    }
    switch (field->DataType()) {
    case TFieldType::ftBoolean: text = tavix::sys::VarToStr(Variant(field->AsBoolean())); return;
    case TFieldType::ftDate:
    case TFieldType::ftTime:
    case TFieldType::ftDateTime: text = tavix::sys::VarToStr(Variant::FromDate(field->AsDateTime())); return;
    default: break;
    }
    if (field->IsBlob()) {
        // Through the field itself: its own dataset holds the bytes, whether
        // the export runs from a dataset or from a grid.
        text = field->AsString();
        return;
    }
    TKVExportToADODOA::GetFieldText(field, text);
}

void TKVExportToAccess::Connect()
{
    RegisterExportAutomationHost();
    std::vector<const char*> progIds;
    switch (MSAccessVersion) {
    case TMSAccessVersion::avAccess97: progIds = {"DAO.DBEngine.35"}; break;
    case TMSAccessVersion::avAccess2000: progIds = {"DAO.DBEngine.36"}; break;
    case TMSAccessVersion::avAuto: progIds = {"DAO.DBEngine.36", "DAO.DBEngine.35"}; break;
    }
    // Emptied first because the loop below runs only while there is no engine. Leaving a fixed
    // version's failure unreported here means that OpenDatabase raises the error instead.
    DAOEngine = Variant();
    for (std::size_t i = 0; i < progIds.size() && DAOEngine.IsEmpty(); ++i) {
        const bool last = i + 1 == progIds.size();
        try {
            DAOEngine = StartEngine(progIds[i]);
        } catch (const EOleError&) {
            // A fixed version's failure leaves the engine empty; the automatic
            // choice tries the older engine and fails only with it.
            if (last && MSAccessVersion == TMSAccessVersion::avAuto)
                throw;
        }
    }
}

// Prefers a running instance if UseCurrentInstance asks for one, and creates an engine when none
// is found. OwnsApp records which of the two happened.
Variant TKVExportToAccess::StartEngine(const std::string& progId)
{
    if (UseCurrentInstance) {
        try {
            Variant running = tavix::sys::GetActiveOleObject(progId);
            OwnsApp = false;
            return running;
        } catch (const EOleError&) {
        }
    }
    Variant created = tavix::sys::CreateOleObject(progId);
    OwnsApp = true;
    return created;
}

// Opens the file when it is there and otherwise creates it. Expects Connect to have run, and
// leaves DAODatabase set or raises.
void TKVExportToAccess::OpenDatabase(const std::string& name)
{
    if (DAOEngine.IsEmpty())
        throw EOleError("The DAO engine is not available.");
    DAODatabase = Variant();
    if (FileFound(name)) {
        try {
            // With a password the arguments go by name, so those between Name and Connect can be
            // left out. Password x alone gives ";PWD=x"; with user u it becomes ";User
            // ID=u;Password=x".
            if (Password.empty())
                DAODatabase = OleCall(DAOEngine, "OpenDatabase", {Variant(name)});
            else
                DAODatabase = OleCall(DAOEngine, "OpenDatabase", {},
                                      {{"Name", Variant(name)},
                                       {"Connect", Variant(UserName.empty()
                                                                   ? ";PWD=" + Password
                                                                   : ";User ID=" + UserName + ";Password=" + Password)}});
        } catch (const EOleError&) {
            // Created below; a file that is there and locked fails there.
            DAODatabase = Variant();
        }
    }
    // The new file's code page follows the running system: with 1252 the locale text contains
    // CP=1252.
    if (DAODatabase.IsEmpty())
        DAODatabase = OleCall(DAOEngine, "CreateDatabase",
                              {Variant(name),
                               Variant(";LANGID=0x0409;CP=" + std::to_string(tavix::sys::SystemAnsiCodePage()) +
                                       ";COUNTRY=0"),
                               Variant(0)});
}

// Answers whether the export may add to an existing table, not merely whether there is one:
// without soMergeData the result is false at once. Names are compared without regard to case.
bool TKVExportToAccess::TableExists(const std::string& tableName)
{
    if (!Options.Contains(TKVOption::soMergeData))
        return false;
    Variant tableDefs = OleGet(DAODatabase, "TableDefs");
    const int count = OleGet(tableDefs, "Count").AsInteger();
    for (int i = 0; i < count; ++i)
        if (tavix::sys::SameText(OleGet(OleGet(tableDefs, "Item", {Variant(i)}), "Name").AsString(), tableName))
            return true;
    return false;
}

// Deletes under the name as the database spells it and returns at once, since count and the
// indexes no longer fit the collection afterwards. A missing table is no error.
void TKVExportToAccess::DropTable(const std::string& tableName)
{
    Variant tableDefs = OleGet(DAODatabase, "TableDefs");
    const int count = OleGet(tableDefs, "Count").AsInteger();
    for (int i = 0; i < count; ++i) {
        const std::string name = OleGet(OleGet(tableDefs, "Item", {Variant(i)}), "Name").AsString();
        if (tavix::sys::SameText(name, tableName)) {
            OleCall(tableDefs, "Delete", {Variant(name)});
            return;
        }
    }
}

// Builds the definition in memory, field by field; the table comes into being in the database with
// the last Append, so a failure before that leaves no half-made table.
void TKVExportToAccess::CreateTable()
{
    Variant tableDef = OleCall(DAODatabase, "CreateTableDef", {Variant(TableName), Variant(0), Variant(), Variant()});
    std::optional<TKVETextEncoder> encoder;
    if (CharacterSet == TCharacterSet::csASCII_MSDOS || CharacterSet == TCharacterSet::csEBCDIC)
        encoder.emplace(CharacterSet, CodePage);
    for (int i = 0; i < Columns.Count(); ++i) {
        TKVEColumn& column = Columns[i];
        if (!column.Visible)
            continue;
        std::string name = TargetName(column);
        TCellType cellType = column.DataType;
        TFont font = column.Title.Font;
        TAlignment alignment = column.Title.Alignment;
        TColor color = column.Title.Color;
        // Called with a null field to mark a title rather than a cell. Here the handler's name and
        // cell type do count, unlike its font, alignment and colour: they decide what the field is
        // called and, without a source field, its type.
        if (OnGetCellParams)
            OnGetCellParams(*this, nullptr, name, font, alignment, color, cellType);
        if (encoder)
            name = encoder->Encode(name);
        tavix::db::TField* field =
                column.ColumnKind == TKVEColumnKind::ckField ? Engine().FindField(column) : nullptr;
        Variant daoField;
        // Blob fields take this branch whatever the column's cell type says. They are created with
        // size 0, whereas the other branch passes the column's width as the size.
        if (cellType == TCellType::ctMEMO || cellType == TCellType::ctGraphic || (field && field->IsBlob())) {
            int type = 9;
            if (!field || field->DataType() == TFieldType::ftMemo)
                type = 12;
            else if (field->DataType() == TFieldType::ftGraphic)
                type = 11;
            daoField = OleCall(tableDef, "CreateField", {Variant(name), Variant(type), Variant(0)});
        } else {
            // The field mask option comes first, so a numeric or date column also becomes type 10
            // then. Next comes the source field's own type, and the cell type decides only for
            // columns without a field.
            const int type = Options.Contains(TKVOption::soFieldMask) ? 10
                             : field ? DAOFieldType(field->DataType())
                                     : DAOFieldType(CellTypeToFieldType(cellType));
            daoField = OleCall(tableDef, "CreateField", {Variant(name), Variant(type), Variant(column.Width)});
        }
        // DAO refuses Null in a required field, and SetFieldValue writes Null for an empty text,
        // so an empty cell in such a column makes the record fail.
        OlePut(daoField, "Required", Variant(Engine().IsRequired(column)));
        OleCall(OleGet(tableDef, "Fields"), "Append", {daoField});
    }
    OleCall(OleGet(DAODatabase, "TableDefs"), "Append", {tableDef});
}

void TKVExportToAccess::OpenTable()
{
    DAORecordset = OleCall(DAODatabase, "OpenRecordset", {Variant(TableName), Variant(1), Variant(0), Variant(2)});
}

// AddNew starts a record in DAO's copy buffer. SetFieldValue fills that buffer, and the Update in
// PostRecord writes it to the table, so the three must run in this order.
void TKVExportToAccess::AppendRecord() { OleCall(DAORecordset, "AddNew"); }

void TKVExportToAccess::SetFieldValue(int position, tavix::db::TField* field, const std::string& text)
{
    Variant daoField = FieldOf(DAORecordset, position);
    // An empty string and a null value both arrive here as empty text and are both stored as Null.
    if (text.empty()) {
        OlePut(daoField, "Value", Variant::Null());
        return;
    }
    // The source field decides if there is one: a blob other than ftMemo goes as a byte array.
    // Without a field the column's cell type decides, which is why LoopColumn must be set during
    // the call.
    const bool bytes = field ? field->IsBlob() && field->DataType() != TFieldType::ftMemo
                             : LoopColumn && (LoopColumn->DataType == TCellType::ctMEMO ||
                                              LoopColumn->DataType == TCellType::ctGraphic);
    OlePut(daoField, "Value", bytes ? ByteArrayOf(text) : Variant(text));
}

void TKVExportToAccess::PostRecord() { OleCall(DAORecordset, "Update", {Variant(1), Variant(false)}); }

void TKVExportToAccess::Disconnect()
{
    // The members are emptied before anything is closed, so if Close raises, a later Disconnect
    // finds nothing left to close. The recordset is closed before the database it belongs to.
    Variant recordset = DAORecordset;
    Variant database = DAODatabase;
    DAORecordset = Variant();
    DAODatabase = Variant();
    DAOEngine = Variant();
    if (!recordset.IsEmpty())
        OleCall(recordset, "Close");
    if (!database.IsEmpty())
        OleCall(database, "Close");
}

// Lists the tables of an Access file. An empty name raises an error, while a file that is not
// found just gives an empty list.
void GetAccessTableNames(std::vector<std::string>& list, const std::string& databaseName)
{
    if (databaseName.empty())
        RaiseNotSpecified(TextOf(0), "DatabaseName");
    list.clear();
    if (!FileFound(databaseName))
        return;
    RegisterExportAutomationHost();
    Variant engine;
    Variant database;
    try {
        // The newer engine is tried first; if the older one fails as well, the outer handler ends
        // the reading with an empty list.
        try {
            engine = tavix::sys::CreateOleObject("DAO.DBEngine.36");
        } catch (const EOleError&) {
            engine = tavix::sys::CreateOleObject("DAO.DBEngine.35");
        }
        database = OleCall(engine, "OpenDatabase", {Variant(databaseName)});
        Variant tableDefs = OleGet(database, "TableDefs");
        const int count = OleGet(tableDefs, "Count").AsInteger();
        for (int i = 0; i < count; ++i) {
            Variant item = OleGet(tableDefs, "Item", {Variant(i)});
            // Automation delivers a signed number, so a set top bit shows up as a negative value;
            // the cast makes the bit tests plain. For example, -2147483646 becomes 0x80000002, has
            // both bits set and is left out. Either bit alone is enough to skip a table.
            const auto attributes = static_cast<std::uint32_t>(OleGet(item, "Attributes").AsInteger());
            if ((attributes & 0x80000000u) == 0 && (attributes & 0x2u) == 0)
                list.push_back(OleGet(item, "Name").AsString());
        }
    } catch (const std::exception&) {
        // Whatever fails, the list holds what was read.
    }
    // Closing has its own try so that it also runs after a failed read, and a failure to close
    // does not cost the caller the list.
    try {
        if (!database.IsEmpty())
            OleCall(database, "Close");
    } catch (const std::exception&) {
    }
}

} // namespace tavix::exporter
