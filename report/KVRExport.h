// The page exporter base: the calling contract every exporter follows (start,
// one NewPage / records / DrawPage per sheet, Save per file, end) with the
// events the caller may hook, and the output surface's sizes and offsets.
#pragma once

#include "platform/sys/CodePages.h"
#include "report/KVProperty.h"
#include "report/emf/Metafile.h"
#include "report/emf/MetafileReader.h"

#include <QString>

#include <functional>
#include <string>

namespace tavix::report {

class TKVRExport;
using TKVRNotifyEvent = std::function<void(TKVRExport& sender)>;
// Accept starts true; set false, the exporter passes the record by.
using TKVRMFEBeforeRecordEvent =
    std::function<void(TKVRExport& sender, const emf::TMetafileRecord& record, bool& accept)>;

class TKVRExport {
public:
    TKVRExport() = default;
    virtual ~TKVRExport() = default;
    TKVRExport(const TKVRExport&) = delete;
    TKVRExport& operator=(const TKVRExport&) = delete;

    // Where the current sheet lies on the common output surface, in page units.
    int OffsetX = 0, OffsetY = 0;
    // One sheet, and the whole output surface; set by the caller before StartExport.
    int PageWidth = 0, PageHeight = 0, OutputWidth = 0, OutputHeight = 0;
    // The 8-bit code page of the formats that store 8-bit text: the Windows
    // page of the locale's language. A character it cannot hold is written
    // another way (a reference, an embedded font) or refused.
    int CodePage = sys::SystemAnsiCodePage();

    TKVRNotifyEvent OnStartExecute, OnEndExecute, OnNewPage;
    TKVRMFEBeforeRecordEvent OnRecord;

    const TKVProperty& Properties() const { return properties_; }
    void SetProperties(const TKVProperty& properties) { properties_.Assign(properties); }

    virtual void StartExport();
    virtual void EndExport();
    virtual void NewPage(int pageIndex, int barIndex);
    // Returns whether the record is to be used (OnRecord's verdict); an
    // override calls this first and passes a refused record by.
    virtual bool ProcessRecord(const emf::TMetafileRecord& record);
    virtual void Save(const std::string& fileName);
    virtual void DrawPage(const emf::TMetafile& sheet);

    // The generator text the document formats write into their files.
    static QString GetVersionText();

private:
    TKVProperty properties_;
};

// An 8-bit text of `codePage` made from UTF-16, '?' for what it cannot hold.
std::string ToCodePage(const std::u16string& text, int codePage);
// A text in `codePage`; each character the page cannot hold becomes what
// `fallback` makes of its code point (a character reference, an escape).
std::string EncodeText(const QString& text, int codePage, const std::function<std::string(char32_t)>& fallback);
// Raises sys::EConvertError naming the first character of `text` that
// `codePage` cannot hold, unless it holds them all; called before a file is
// made, so a refused export leaves nothing behind.
void CheckCodePage(const QString& text, int codePage, const std::string& format);
// The bytes of a text file: UTF-8 under a UTF-8 locale (the character set of
// text files here), else the 8-bit `codePage`, refusing what it cannot hold.
std::string TextFileBytes(const QString& text, int codePage, const std::string& format);
// Whether a text is empty once control characters and blanks are trimmed off
// both ends.
bool IsBlank(const std::string& text);
// The text of an EMR_EXTTEXTOUTA (bytes as they stand) or EMR_EXTTEXTOUTW
// record (converted to `codePage`).
std::string RecordText(const emf::TMetafileRecord& record, int codePage);
// Writes the bytes to a file, created or emptied first; raises sys::Exception
// naming the file when it cannot be written.
void WriteFileBytes(const std::string& fileName, const std::string& bytes);

} // namespace tavix::report
