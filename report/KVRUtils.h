// Small routines the report engine, its dialogs and its exporters share:
// numeric edits, padding, value texts, page selections, markup escaping and
// temporary file names.
#pragma once

#include "platform/sys/Variant.h"

#include <string>
#include <vector>

class QLineEdit;

namespace tavix::report {

// Makes an edit accept digits only and align its text right.
void SetNumericEdit(QLineEdit* edit);

// Default when the text is blank or not a number in the user's format.
double StrToFloatDefault(const std::string& text, double defaultValue);

// Blanks (PadLeft) or zeros (PadZero) in front until the text is Width
// characters long; a longer text stays as it is.
std::string PadLeft(const std::string& text, int width);
std::string PadZero(const std::string& text, int width);

// With a non-empty FloatFlag, integers, floats, currency and dates are shown
// in the general floating format; everything else as VarToStr shows it.
std::string VariantToText(const sys::Variant& value, const std::string& floatFlag);

// Turns a page selection such as "1,3,5-12" into the sorted, distinct page
// numbers it names. Numbers above LastPage (the report's highest page) are
// dropped and ranges end at it, so "1-999999999" lists only existing pages.
void ParsePageRange(const std::string& text, int lastPage, std::vector<std::string>& list);

// Escapes a UTF-8 text for XML and HTML, in text and in attribute values:
// the five markup characters become &quot; &amp; &apos; &lt; &gt;, and TAB,
// CR and LF character references, so an attribute keeps them; the rest is
// copied unchanged.
std::string EscapeMarkup(const std::string& text);

// Creates a new empty file "KVR<random><extension>" in Folder exclusively
// (mode 0600, never through an existing name or symbolic link) and returns
// its path; the caller owns the file. Raises sys::Exception on failure.
std::string MakeTempFileName(const std::string& folder, const std::string& extension);

} // namespace tavix::report
