// The export family's texts: the numbered ones that GetLanguageString hands
// to OnGetLanguageString for translation, and the few used directly that no
// handler can change.
#pragma once

#include <string>

namespace tavix::exporter {

inline constexpr int KVETextCount = 147;
// The English text of an id; empty for id 49 and ids outside 0..146.
std::string TextOf(int id);

inline constexpr const char* SStartExportQuestion = "Do you want to start the export process?";
inline constexpr const char* SOverwriteQuestion = "%s file exists. To overwrite this file?";
inline constexpr const char* SExportSpecification = "Export specification";
inline constexpr const char* SSpecificationList = "List of available specifications:";
inline constexpr const char* SLoad = "Load";
inline constexpr const char* SSave = "Save";
inline constexpr const char* SDelete = "Delete";
inline constexpr const char* SClose = "Close";
inline constexpr const char* SDeleteSpecification = "Delete import specification %s?";
inline constexpr const char* STrue = "True";
inline constexpr const char* SFalse = "False";
inline constexpr const char* SField = "Field";
inline constexpr const char* SText = "Text";

} // namespace tavix::exporter
