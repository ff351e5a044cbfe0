// The text and clipboard importers: delimited or fixed-width text read
// record by record into the destination, with the routines the import
// wizard previews a text source with (loading lines, splitting a line).
#pragma once

#include "import/KVIBase.h"
#include "import/TextRecordReader.h"

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tavix::importer {

// One field of a split line: positions from 1, inclusive; a start after the
// end is an empty field. Delimited lines count bytes of the UTF-8 line,
// fixed-width lines count characters (their widths are characters).
struct TTextFieldPos {
    int Start = 0;
    int End = 0;
    // Opened by the qualifier: a doubled qualifier inside stands for one.
    bool Qualified = false;
};
using TTextFieldPositions = std::vector<TTextFieldPos>;

// Fills positions with the fields of one line. Delimited: split at the
// delimiter outside qualified text. Fixed: the dataset's fields give the
// widths, and each field starts after the previous one's end; without a
// dataset the list stays empty. Delimiter and qualifier are one UTF-8
// character each, empty for none.
void SplitTextRecord(db::TDataSet* dataSet, bool fixed, std::string_view delimiter, std::string_view qualifier,
                     std::string_view line, TTextFieldPositions& positions);

// The text of one split field: the qualifier's doubled form becomes one.
std::string TextFieldValue(std::string_view line, const TTextFieldPos& field, std::string_view qualifier);

// Characters from..to (from 1, inclusive) of a UTF-8 line; empty when to is
// before from or from lies past the end.
std::string TextCharacters(std::string_view line, int from, int to);

// A delimiter or qualifier setting as UTF-8: character 0 is none, a byte
// above 127 is a character of the given code page.
std::string TextSettingChar(char setting, int codePage);

// Lines of a stream, from its position to its end, into lines: the records
// whose numbers lie between firstRow and lastRow, the text of line
// fieldNamesRow into header. A preview reads at most 4096 bytes for each line
// it wants while its window starts within the first nine lines. The
// delimiter is accepted for the callers' convenience; loading does not use
// it. codePage decodes text without a byte-order mark; with codePage UTF-8,
// a fallbackCodePage other than 0 decodes a text whose bytes are no UTF-8.
void LoadTextStream(bool preview, bool skipBlank, std::string& header, std::vector<std::string>& lines,
                    std::istream& stream, const std::string& recordSeparator, std::string_view qualifier,
                    std::string_view delimiter, int firstRow, int lastRow, int previewCount, int fieldNamesRow,
                    int codePage = 1252, int fallbackCodePage = 0);
void LoadTextFile(bool preview, bool skipBlank, std::string& header, std::vector<std::string>& lines,
                  const std::string& fileName, const std::string& recordSeparator, std::string_view qualifier,
                  std::string_view delimiter, int firstRow, int lastRow, int previewCount, int fieldNamesRow,
                  int codePage = 1252, int fallbackCodePage = 0);
// The clipboard's text, read once.
void LoadClipboardText(bool preview, bool skipBlank, std::string& header, std::vector<std::string>& lines,
                       const std::string& recordSeparator, std::string_view qualifier, std::string_view delimiter,
                       int firstRow, int lastRow, int previewCount, int fieldNamesRow);

// Opens a file for reading, raising the file-open error when it cannot.
std::unique_ptr<std::ifstream> OpenSourceFile(const std::string& fileName);

class TKVImportFromText : public TKVImportBaseComponent {
public:
    TKVImportFromText();
    ~TKVImportFromText() override;

    std::string GetDefaultExt() const override { return ".CSV"; }
    std::string GetFileFilter() const override;

protected:
    bool GetMissingProperty(std::string& name) override;
    void OpenSource() override;
    void CloseSource() override;
    void First() override;
    void Next() override;
    bool HasRecord() override;
    int RecordCount() override { return count_; }
    bool ReadRecord() override;
    Variant GetSourceValue(const Variant& name) override;
    // A delimited record's "FieldN" is its N-th field, found once per run.
    int SourceSlot(const std::string& name) override;
    Variant SlotValue(int slot, const std::string& name) override;
    void CreateColumns() override;
    void AutoMap() override;

    // How text without a byte-order mark decodes.
    virtual int StreamCodePage() const { return TextCodePage(); }

private:
    TTextSourceFormat Format() const;
    std::istream& Source();
    // Reads on to the next record inside the window; false past its end.
    bool Advance();

    std::unique_ptr<std::ifstream> file_;
    std::istream::pos_type start_ = 0;
    std::unique_ptr<TTextRecordReader> reader_;
    std::string delimiter_;
    std::string qualifier_;
    std::string header_;
    // The first pass's judgement of the source's bytes, so the second pass
    // does not read the whole source once more to make it again.
    std::optional<bool> utf8Judged_;
    int count_ = 0;
    int index_ = 0;
    bool haveLine_ = false;
    // The current record, in the reader's text until it reads on.
    std::string_view line_;
    TTextFieldPositions fields_;
};

class TKVImportFromClipboard : public TKVImportFromText {
protected:
    void OpenSource() override;
    void CloseSource() override;
    int StreamCodePage() const override { return kUtf8CodePage; }

private:
    std::unique_ptr<std::istringstream> clipboard_;
};

} // namespace tavix::importer
