// The small value routines the writers share: picture file names, a
// dataset's table name, tolerant float parsing, markup escaping, field
// kinds, fixed-width padding and the per-run text encoder of the output.
#pragma once

#include "platform/sys/CodePages.h"

#include <optional>
#include <string>

namespace tavix::db {
class TDataSet;
class TField;
}

namespace tavix::exporter {

// csUTF8 writes text files in UTF-8; formats that hold 8-bit text write the
// ANSI code page under it.
enum class TCharacterSet { csANSI_WINDOWS, csASCII_MSDOS, csEBCDIC, csUTF8 };
// UTF-8 when the locale's character set is UTF-8, else ANSI (Windows).
TCharacterSet DefaultCharacterSet();
// The character set boxes list "ANSI (Windows)", "ASCII (MS_DOS)" and
// "UTF-8"; EBCDIC has no entry (-1).
int CharacterSetIndex(TCharacterSet characterSet);
TCharacterSet CharacterSetOfIndex(int index);

// The kind of a graphic field's picture, tested without loading it.
enum class TKVEGraphicKind { gkBitmap, gkMetafile, gkEnhancedMetafile, gkIcon, gkOther };

// With a file name: "<its folder>img<index><ext>". Without: a new file made
// exclusively in the temporary folder ("KVE...<ext>"), left in place for the
// writer, so no other process can take the name between choice and use.
void GraphicFileName(const std::string& fileName, int index, TKVEGraphicKind kind, std::string& result);
void GetDataSetTableName(tavix::db::TDataSet* dataSet, std::string& result);
// Default for blank or unreadable text; the current decimal separator otherwise.
double ParseFloat(const std::string& text, double defaultValue);
// Markup escaping that a markup reader reads back as the same text.
void EscapeEntities(const std::string& text, std::string& result);
bool IsNumericField(const tavix::db::TField* field);
bool IsTextField(const tavix::db::TField* field);

// UTF-8 texts become output bytes at the writer's edge: the ANSI code page,
// OEM 437 for MS-DOS, the code page followed by the EBCDIC table, or UTF-8
// itself (code page 65001). A character the page cannot hold, or text that is
// no UTF-8, raises an error naming it.
class TKVETextEncoder {
public:
    static constexpr int OemCodePage = 437;
    TKVETextEncoder(TCharacterSet characterSet, int codePage);
    std::string Encode(const std::string& utf8) const;
    // The same bytes into the caller's buffer, which keeps its room from
    // cell to cell: UTF-8 output is then written without an allocation.
    void Encode(const std::string& utf8, std::string& bytes) const;
    // Whether an ASCII text's bytes are its encoding: a writer may then take
    // such a cell as it stands instead of encoding a copy of it.
    bool KeepsAscii() const
    {
        return !converter_ || (asciiSame_ && characterSet_ != TCharacterSet::csEBCDIC);
    }

private:
    TCharacterSet characterSet_;
    std::optional<tavix::sys::CodePageConverter> converter_;
    // Whether the page writes every ASCII character as its own byte (as
    // nearly all do): an ASCII cell is then copied as it stands into the
    // kept buffer instead of converted into a new string.
    bool asciiSame_ = false;
};

// The ANSI text (in codePage) as OEM 437 bytes; the same length.
void ToOEM(const std::string& text, std::string& result, int codePage = 1252);
// Every byte through the EBCDIC table; the same length.
void ToEBCDIC(const std::string& text, std::string& result);

} // namespace tavix::exporter
