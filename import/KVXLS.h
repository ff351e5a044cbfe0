// The Excel workbook reader: BIFF2 to BIFF5 files stored as a plain record
// sequence, and BIFF5 to BIFF8 workbooks inside a compound document, with the
// document properties and, on request, the source of the VBA modules.
#pragma once

#include "import/KVCells.h"
#include "import/KVI_Sum.h"
#include "import/VbaProject.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tavix::importer {

class TRecordBody;
class TCompoundFile;

enum class TExcelVersion { evUnknown, evExcel2, evExcel3, evExcel4, evExcel5, evExcel7, evExcel8, evExcel9 };

// One XF entry: the format and font a cell refers to, and the horizontal
// alignment its formatting asks for.
struct TXLSFormat {
    int FormatIndex = 0;
    int FontIndex = 0;
    TAlignment Alignment = TAlignment::taLeftJustify;
};

struct TXLSColor {
    uint8_t Red = 0, Green = 0, Blue = 0;
    bool operator==(const TXLSColor&) const = default;
};

struct TXLSFont {
    std::string Name;
    double Size = 0;
    int Charset = 0;
    TXLSColor Color;
    bool Bold = false;
    bool Italic = false;
    bool Underline = false;
    bool StrikeOut = false;
};

struct TXLSName {
    std::string Name;
    // The definition's bytes (a parsed formula), kept as they stand.
    std::string Definition;
    int Options = 0;
};

class TMSExcel : public TSpreadSheetFile {
public:
    TMSExcel() = default;

    TKVISummaryInformation SummaryInformation;
    TExcelVersion Version = TExcelVersion::evUnknown;
    int SheetIndex = -1;
    bool ParseVBA = false;
    // The code page of 8-bit text in files without a CODEPAGE record.
    int CodePage = 1252;

    void Prepare() override;
    void LoadFromFile(const std::string& fileName) override;
    // Reads a compound document held in the stream.
    void LoadFromStream(std::istream& stream) override;

    const std::vector<std::string>& Formats() const { return formats_; }
    const std::vector<TXLSFormat>& XFs() const { return xfs_; }
    const std::vector<TXLSFont>& Fonts() const { return fonts_; }
    const std::vector<TXLSName>& Names() const { return names_; }
    const std::vector<std::u16string>& SharedStrings() const { return sst_; }
    const TVBAProjectItems& VBAProjectItems() const { return vbaItems_; }
    const std::string& ProjectText() const { return projectText_; }
    const std::string& MacroText() const { return macroText_; }

    static const char* ErrorText(int code, std::string& buffer);
    static double RKToNumber(uint32_t rk);

private:
    struct Stream;
    struct SheetEntry {
        std::u16string Name;
        uint64_t Position = 0;
    };

    void ReadPlain(const std::string& bytes);
    void ReadStorage(const std::string& bytes);
    void ReadWorkbook(Stream& stream);
    // True when the record's code is one the reader handles.
    bool Dispatch(const TRecordBody& body, Stream* stream);
    bool HandleRecord(const TRecordBody& body, Stream* stream);
    void ReadSST(Stream& stream);
    void ReadFormula(const TRecordBody& body, Stream* stream);
    void ReadFont(const TRecordBody& body);
    void ReadName(const TRecordBody& body);
    void ReadXF(const TRecordBody& body);

    bool Biff8() const { return Version >= TExcelVersion::evExcel8; }
    int TextCodePage() const;
    std::u16string ByteText(std::string_view bytes) const;
    // A BIFF8 string whose option byte is at optionAt and holds count characters.
    std::u16string Biff8Text(const TRecordBody& body, size_t optionAt, size_t count) const;
    bool IsDateFormat(int xf) const;
    TAlignment XFAlignment(int xf) const;
    void Report(const TRecordBody& body, int column, int xf, const tavix::sys::Variant& value, TAlignment alignment);
    void ReportNumber(const TRecordBody& body, int column, int xf, double number);

    std::vector<std::string> formats_;
    std::vector<TXLSFormat> xfs_;
    std::vector<TXLSFont> fonts_;
    std::vector<TXLSName> names_;
    std::vector<SheetEntry> sheets_;
    std::vector<std::u16string> sst_;
    TVBAProjectItems vbaItems_;
    std::string projectText_;
    std::string macroText_;
    int workbookCodePage_ = 0;
    bool dimensionsSeen_ = false;
    int declaredRows_ = 0, declaredColumns_ = 0;
    int highestRow_ = -1, highestColumn_ = -1;
};

} // namespace tavix::importer
