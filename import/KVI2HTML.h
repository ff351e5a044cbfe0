// The HTML importer: the rows of a document's tables, found by a small tag
// scanner of its own and kept as short row texts from which cells are cut
// when the pipeline asks; and the wizard's preview of an HTML file.
#pragma once

#include "import/KVIBase.h"

#include <QObject>

#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace tavix::importer {

enum class TKVIExtTag { etImage, etURL };
using TKVIExtTags = db::TSet<TKVIExtTag>;

// A preview row: the owner, the number of columns, the row number (from 1),
// the caller's flag and the row's values.
using TKVIPreviewRow =
    std::function<void(QObject* owner, int columnCount, int row, bool flag, const std::vector<std::string>& values)>;

// The next tag's name from position on ("<TABLE", "</TD"), the position
// moved past the tag and the blanks after it; empty at the end.
std::string NextHTMLTag(std::string_view text, std::size_t& position);

// Walks the tables of a document: rows firstRow..lastRow (counted over all
// tables) into rows, the field names ("Field" 1..N) of the names row into
// fieldNames and that row's text into header. Either list may be absent.
void ScanHTMLTables(bool preview, std::string& header, std::vector<std::string>* fieldNames,
                    std::vector<std::string>* rows, std::string_view text, int firstRow, int lastRow,
                    int previewCount, int fieldNamesRow, TKVIExtTags extTags);

// With names: "Field" 1..N appended to names, one per cell end. Without:
// the text of cell number cell (from 1) of a stored row, empty when the row
// has fewer cells.
std::string GetHTMLCell(std::vector<std::string>* names, int cell, std::string_view row);

// The document from the stream's position, decoded by its mark, then its
// <meta> charset, else codePage, then scanned.
void LoadHTMLStream(bool preview, std::string& header, std::vector<std::string>* fieldNames,
                    std::vector<std::string>* rows, std::istream& stream, int firstRow, int lastRow,
                    int previewCount, int fieldNamesRow, TKVIExtTags extTags, int codePage = 1252,
                    int fallbackCodePage = 0);
void LoadHTMLFile(bool preview, std::string& header, std::vector<std::string>* fieldNames,
                  std::vector<std::string>* rows, const std::string& fileName, int firstRow, int lastRow,
                  int previewCount, int fieldNamesRow, TKVIExtTags extTags, int codePage = 1252,
                  int fallbackCodePage = 0);

// Fills the wizard's preview: columns are the names of columnNames (cut at
// ";") or, when it is empty, the field names found; each row's cells go to
// the callback undecoded.
void PreviewHTMLFile(QObject* owner, const std::string& columnNames, const std::string& fileName, int firstRow,
                     int lastRow, int fieldNamesRow, int previewCount, bool flag, std::vector<std::string>& columns,
                     const TKVIPreviewRow& onRow, TKVIExtTags extTags, int codePage = 1252,
                     int fallbackCodePage = 0);

class TKVImportFromHTML : public TKVImportBaseComponent {
public:
    TKVImportFromHTML();

    TKVIExtTags ExtTagsParse;

    std::string GetDefaultExt() const override { return ".HTML"; }
    std::string GetFileFilter() const override;

protected:
    bool GetMissingProperty(std::string& name) override;
    void OpenSource() override;
    void CloseSource() override;
    void First() override { index_ = 0; }
    void Next() override { ++index_; }
    bool HasRecord() override;
    int RecordCount() override { return int(rows_.size()); }
    bool ReadRecord() override;
    Variant GetSourceValue(const Variant& name) override;
    void CreateColumns() override;
    // A destination field named like a header cell (or, with no such name,
    // the field at the cell's place) maps to that cell's "Field" address.
    void AutoMap() override;

private:
    std::vector<std::string> rows_;
    std::vector<std::string> fieldNames_;
    std::string header_;
    int index_ = 0;
    std::string row_;
};

} // namespace tavix::importer
