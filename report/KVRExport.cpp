// The page exporter base: events fired by the contract's operations, and the
// helpers the 8-bit text outputs share.
#include "report/KVRExport.h"

#include "platform/sys/CodePages.h"
#include "platform/sys/Exception.h"
#include "platform/sys/TextEncoding.h"
#include "report/emf/EmfFormat.h"

#include <QString>

#include <fstream>

namespace tavix::report {

// Gives the exporters their base behaviour and the text helpers they share. The base operations
// fire whichever hooks are set, and drawing a page does nothing until an exporter overrides it.
// The conversion helpers differ in how they treat a character the code page lacks: one substitutes
// it, one asks a fallback, one raises.
void TKVRExport::StartExport() {
    if (OnStartExecute)
        OnStartExecute(*this);
}

void TKVRExport::EndExport() {
    if (OnEndExecute)
        OnEndExecute(*this);
}

void TKVRExport::NewPage(int, int) {
    if (OnNewPage)
        OnNewPage(*this);
}

// Accept starts true, so with no hook set the record is used.
bool TKVRExport::ProcessRecord(const emf::TMetafileRecord& record) {
    bool accept = true;
    if (OnRecord)
        OnRecord(*this, record, accept);
    return accept;
}

// Returns the sheet offsets to the origin; writing the file is left to overrides.
void TKVRExport::Save(const std::string&) {
    OffsetX = 0;
    OffsetY = 0;
}

void TKVRExport::DrawPage(const emf::TMetafile&) {}

QString TKVRExport::GetVersionText() { return QStringLiteral("Vorlane Metafile export 1.95"); }

std::string ToCodePage(const std::u16string& text, int codePage) {
    const QString utf16 = QString::fromStdU16String(text);
    return sys::Utf8ToCodePage(utf16.toStdString(), codePage, sys::TUnmappable::umSubstitute);
}

// Tries the whole text first and goes character by character only after a failure. For "aéb" in
// code page 1251, which has no é, a fallback that writes decimal references gives "a&#233;b".
std::string EncodeText(const QString& text, int codePage, const std::function<std::string(char32_t)>& fallback) {
    try {
        return sys::Utf8ToCodePage(text.toStdString(), codePage, sys::TUnmappable::umRaise);
    } catch (const sys::EConvertError&) {
        // Some character has no place in the page: one at a time, then.
    }
    std::string out;
    // UCS-4 joins surrogate pairs, so the fallback gets one whole code point.
    for (const char32_t c : text.toUcs4()) {
        const QString one = QString::fromUcs4(&c, 1);
        try {
            out += sys::Utf8ToCodePage(one.toStdString(), codePage, sys::TUnmappable::umRaise);
        } catch (const sys::EConvertError&) {
            out += fallback(c);
        }
    }
    return out;
}

void CheckCodePage(const QString& text, int codePage, const std::string& format) {
    char32_t c = 0;
    if (!sys::FindUnmappable(sys::CodePageConverter(codePage), text.toStdString(), c))
        return;
    throw sys::EConvertError("The character " + sys::CharacterName(c) + " of the text \"" + text.toStdString() +
                             "\" cannot be represented in code page " + std::to_string(codePage) + " of the " +
                             format +
                             " file. The HTML, XML, RTF, PDF and picture exports show every character. "
                             "Nothing was written.");
}

std::string TextFileBytes(const QString& text, int codePage, const std::string& format) {
    if (sys::SystemCharsetIsUtf8())
        return text.toStdString();
    // Checked before converting, so that the error names the character and the format.
    CheckCodePage(text, codePage, format);
    return sys::Utf8ToCodePage(text.toStdString(), codePage);
}

// The unsigned cast makes bytes from 0x80 up count as text; as signed values they would be
// negative and pass for blanks. An empty text is blank.
bool IsBlank(const std::string& text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) > ' ')
            return false;
    return true;
}

std::string RecordText(const emf::TMetafileRecord& record, int codePage) {
    const std::u16string text = emf::TMetafileReader::Text(record);
    if (record.Type == emf::EMR_EXTTEXTOUTW)
        return ToCodePage(text, codePage);
    std::string bytes;
    bytes.reserve(text.size());
    // Keeps the low byte of each unit, so 0x00E9 becomes byte 0xE9, and codePage plays no part.
    for (const char16_t c : text)
        bytes.push_back(static_cast<char>(c & 0xFF));
    return bytes;
}

void WriteFileBytes(const std::string& fileName, const std::string& bytes) {
    std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
    if (!file)
        throw sys::Exception("Cannot create the file " + fileName);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    // Closing flushes the buffer, so this test also catches a write that fails only then, as on a
    // full disk.
    if (!file)
        throw sys::Exception("Cannot write the file " + fileName);
}

} // namespace tavix::report
