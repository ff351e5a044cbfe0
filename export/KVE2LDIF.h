// The LDIF writer: one entry per record, named by its first attribute and
// value, two object classes and one attribute line per non-empty value. Values that
// are not plain safe text are written in Base64 of their UTF-8 bytes;
// header and footer lines become comments.
#pragma once

#include "export/KVECellFile.h"

namespace tavix::exporter {

class TKVExportToLDIF : public TKVExportToCellFile {
    Q_OBJECT
public:
    explicit TKVExportToLDIF(QObject* parent = nullptr);

    std::string ObjectClass = "organization";

    void GetFieldText(tavix::db::TField* field, std::string& text) override;
    void GetDefaultExt(std::string& ext) override { ext = ".LDIF"; }

    // Not empty and every character in the safe set.
    static bool IsLDIFSafe(const std::string& text);
    // The text after the attribute's colon: plain, or ":" and its Base64 form.
    static std::string ValueText(const std::string& text);

protected:
    // Values outside plain ASCII are written in base64 of their UTF-8.
    bool WritesEveryCharacter() const override { return true; }
    // Every entry is a record: a row of captions would be read as one.
    bool SupportsTitle() override { return false; }
    void BeginExport() override;
    void WriteFileBegin() override;
    void WriteRowBegin() override;
    void WriteRowEnd() override;
    void WriteCell(tavix::db::TField* field, TCellType cellType, int row, int col, const std::string& text,
                   TAlignment alignment, const TFont* font, TColor color) override;

private:
    void WriteComment(const std::string& text);
    // The value as read back from what GetFieldText made of it.
    static std::string PlainValue(const std::string& valueText);
    // The text after "dn:": plain, or ":" and its Base64 form.
    static std::string NameText(const std::string& name);
    // "attribute=value" with the value escaped for a distinguished name.
    static std::string NamePart(const std::string& attribute, const std::string& value);

    // The attribute lines of the entry being written, and its name: the
    // entry's first attribute and value.
    std::string entry_;
    std::string distinguishedName_;
};

} // namespace tavix::exporter
