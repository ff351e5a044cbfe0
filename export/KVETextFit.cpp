// The check that an 8-bit output can hold every text of the export, made
// before the first byte is written so that a refused character leaves no
// partial file behind.

#include "export/KVECellFile.h"

#include "platform/db/Field.h"
#include "platform/sys/CodePages.h"
#include "platform/sys/Exception.h"
#include "platform/sys/TextEncoding.h"

namespace tavix::exporter {

namespace {

bool HoldsText(const tavix::db::TField* field)
{
    using tavix::db::TFieldType;
    switch (field->DataType()) {
    case TFieldType::ftString: case TFieldType::ftMemo: case TFieldType::ftFmtMemo: case TFieldType::ftFixedChar:
    case TFieldType::ftWideString:
        return true;
    default:
        return false;
    }
}

// What can hold the character: another code page of the format, or UTF-8 text.
std::string HoldingAdvice(char32_t c, bool textFormat)
{
    const int page = tavix::sys::CodePageHolding(c);
    std::string advice = page != 0 ? "Code page " + std::to_string(page) + " holds it" : "No code page holds it";
    return advice + (textFormat ? "; UTF-8 holds every character." : "; a text file in UTF-8 holds every character.");
}

} // namespace

void TKVExportToCellFile::CheckTextsFit(TKVECustomDataEngine& source)
{
    const tavix::sys::CodePageConverter converter(OutputCodePage());
    const bool textFormat = IsTextFormat(TableType());
    auto check = [&](const std::string& text, const std::string& where) {
        char32_t c = 0;
        if (!tavix::sys::FindUnmappable(converter, text, c))
            return;
        throw tavix::sys::EConvertError("The character " + tavix::sys::CharacterName(c) + " of " + where +
                                        " cannot be represented in code page " +
                                        std::to_string(converter.CodePage()) + ". " + HoldingAdvice(c, textFormat) +
                                        " Nothing was written.");
    };
    for (int i = 0; i < int(Header.size()); ++i)
        check(Header[i].toStdString(), "header line " + std::to_string(i + 1));
    for (int i = 0; i < int(Footer.size()); ++i)
        check(Footer[i].toStdString(), "footer line " + std::to_string(i + 1));
    for (int i = 0; i < Columns.Count(); ++i) {
        const TKVEColumn& column = Columns[i];
        if (column.Visible)
            check(Options.Contains(TKVOption::soUseFieldNameAsCaption) ? column.FieldName : column.Title.Caption,
                  "the title of field \"" + column.FieldName + "\"");
    }
    // Which records a handler of OnBeforeRecord lets through is known only as
    // they are written; the writer's own encoder then refuses what it meets.
    if (OnBeforeRecord)
        return;
    std::string text;
    ForEachFieldValue(source, [&](int recNo, int i, tavix::db::TField& field) {
        if (!HoldsText(&field))
            return;
        GetFieldText(&field, text);
        check(text, "record " + std::to_string(recNo) + ", field \"" + Columns[i].FieldName + "\",");
    });
}

} // namespace tavix::exporter
