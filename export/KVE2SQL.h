// The SQL script writer: an optional CREATE TABLE statement, one INSERT per
// record, a commit statement after every batch, header and footer lines as
// comments. Names and values are quoted so no text of the data can end a
// literal or a name early; the script is written in the export's code page.
#pragma once

#include "export/KVECellFile.h"

#include <optional>

namespace tavix::exporter {

enum class TFieldCharCase { ecNormal, ecUpperCase, ecLowerCase, ecProper };

class TKVESQLTypes {
public:
    std::string ftString = "CHAR(%d)";
    std::string ftSmallint = "INTEGER";
    std::string ftInteger = "INTEGER";
    std::string ftWord = "INTEGER";
    std::string ftBoolean = "INTEGER";
    std::string ftLargeint = "INTEGER";
    std::string ftFloat = "DECIMAL";
    std::string ftBCD = "DECIMAL";
    std::string ftCurrency = "MONEY";
    std::string ftDate = "DATETIME";
    std::string ftTime = "DATETIME";
    std::string ftDateTime = "DATETIME";
    std::string ftAutoInc = "IDENTITY";
    std::string ftBlob = "BLOB";
    std::string ftMemo = "BLOB";
    std::string ftGraphic = "IMAGE";
    bool CheckRequired = true;
    bool AddPrimaryKey = false;

    // Copies the type texts, not the two flags.
    void Assign(const TKVESQLTypes& source);
};

class TKVExportToSQL : public TKVExportToCellFile {
    Q_OBJECT
public:
    using TGetCreateTable = std::function<void(QObject& sender, std::string& sql, std::string& prefix,
                                               std::string& suffix)>;

    explicit TKVExportToSQL(QObject* parent = nullptr);

    bool AddCreateTable = false;
    TKVESQLTypes SQLTypes;
    std::string SQLTerm = ";";
    // The identifier quote: encloses every name that is not a plain
    // identifier, doubled inside. Character 0 quotes nothing: a name that
    // would need it fails the run. Values are single-quoted literals.
    char SQLQuote = '"';
    std::string CommitTerm = "COMMIT;";
    int BatchRecCount = 2147483647;
    TFieldCharCase FieldNameCharCase = TFieldCharCase::ecNormal;
    TGetCreateTable OnGetCreateTable;

    void GetFieldText(tavix::db::TField* field, std::string& text) override;
    void GetDefaultExt(std::string& ext) override { ext = ".SQL"; }

    static std::string ApplyCharCase(const std::string& name, TFieldCharCase charCase);
    // A name as the script writes it: enclosed unless it is a plain identifier.
    std::string QuotedName(const std::string& name) const;

protected:
    bool SupportsMerge() override { return true; }
    bool SupportsTitle() override { return false; }
    void BeginExport() override;
    void EndExport() override;
    void WriteFileBegin() override;
    void WriteFileEnd() override;
    void WriteRowBegin() override;
    void WriteRowEnd() override;
    void WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col, const std::string& text,
                   TAlignment alignment, const TFont* font, TColor color) override;
    virtual void CommitBatch();

    int RecordsInBatch = 0;
    std::string FieldList;

private:
    std::string SQLTypeOf(const std::string& name, tavix::db::TField* field, std::string& keyList) const;
    std::string FormatSQLType(const std::string& text, tavix::db::TField* field) const;
    static std::string Literal(const std::string& text);
    // Writes a text of the script in the code page, naming the place of a
    // character the page lacks.
    void WriteEncoded(const std::string& text, int col);
    std::optional<TKVETextEncoder> encoder_;
    std::string quotedTable_;
};

} // namespace tavix::exporter
