// The document properties of a workbook (title, author, counts, dates) as
// read from its two property-set streams, and the reader of one such stream.
#pragma once

#include "platform/sys/DateTime.h"

#include <cstdint>
#include <string>

namespace tavix::importer {

struct TKVISummaryInformation {
    std::string AppName;
    std::string Author;
    int CharCount = 0;
    std::string Comments;
    tavix::sys::TDateTime Created = 0;
    // The total editing time in minutes.
    int EditTime = 0;
    std::string Keywords;
    std::string LastAuthor;
    tavix::sys::TDateTime LastPrinted = 0;
    tavix::sys::TDateTime LastSaved = 0;
    int PageCount = 0;
    std::string RevNumber;
    std::string Subject;
    std::string Template;
    std::string Title;
    int WordCount = 0;
    std::string Category;
    std::string PresentationTarget;
    int ByteCount = 0;
    int LineCount = 0;
    int ParagraphCount = 0;
    int SlideCount = 0;
    int NoteCount = 0;
    int HiddenSlideCount = 0;
    int MMClipCount = 0;
    std::string Manager;
    std::string Company;
    int CharCount2 = 0;

    void Assign(const TKVISummaryInformation& source) { *this = source; }
    void Clear() { *this = TKVISummaryInformation(); }
};

enum class TPropertySetKind { psSummary, psDocumentSummary };

// Fills the fields of one property-set stream's first section; 8-bit texts
// are decoded with codePage. Offsets and counts are checked against the
// stream's length, and a short stream is an error naming the property set.
void ReadPropertySet(const std::string& stream, TPropertySetKind kind, int codePage, TKVISummaryInformation& info);

// A FILETIME (100 ns ticks since 1601) as a local date and time, 0 where the
// moment lies outside 1980 to 2107.
tavix::sys::TDateTime FileTimeToDateTime(uint64_t fileTime);

} // namespace tavix::importer
