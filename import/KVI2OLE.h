// The importers over automation servers: TKVImportFromWord reads the first
// table of a Word document through "Word.Application"; TKVImportFromADODOA,
// the recordset importers' base, walks an open recordset (MoveFirst, EOF,
// MoveNext), counts the records it passes against RowFirst..RowLast and reads
// values from its Fields by name. The ADO importer (KVI2ADO.h) opens the
// recordset it walks.
#pragma once

#include "import/KVIBase.h"

namespace tavix::importer {

// Takes the running Word, else creates one (created says which), opens the
// document and takes its first table. A document that cannot be opened
// raises its cause, nothing left open (a Word created here quits); a
// document without tables leaves the table Null.
void OpenWordTable(Variant& application, Variant& document, Variant& table, const std::string& fileName,
                   bool& created);
// Lets go of the table and the document; Word quits only when it was
// created for the import, never when it was found running.
void CloseWordTable(Variant& application, Variant& document, Variant& table, bool created);
// A cell's text without Word's end-of-cell mark (character 7) and the CR
// before it; a text without the mark stays whole.
std::string CleanWordCellText(const std::string& text);
// The column (from 1) whose trimmed title (its first line) in the title row
// equals the trimmed name; 0 when none does.
int FindWordColumn(const Variant& table, int titleRow, const std::string& name);

class TKVImportFromWord : public TKVImportBaseComponent {
public:
    TKVImportFromWord();
    ~TKVImportFromWord() override;

    std::string GetDefaultExt() const override { return ".DOCX"; }
    std::string GetFileFilter() const override;

protected:
    bool GetMissingProperty(std::string& name) override { return GetMissingFileProperty(name); }
    void OpenSource() override;
    void CloseSource() override;
    void First() override { FCurrentRow = RowFirst; }
    void Next() override { ++FCurrentRow; }
    bool HasRecord() override;
    int RecordCount() override;
    Variant GetSourceValue(const Variant& name) override;
    // One column per table column ("Field" k, or the title row's first
    // line); none without a table.
    void CreateColumns() override;

    Variant FApplication, FDocument, FTable;
    bool FCreated = false;
    int FCurrentRow = 1;
};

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
