// The import's "Word.Application": the members the Word importer calls
// (Documents.Open, ActiveDocument.Tables.Item, Rows.Count, Columns.Count,
// Columns.Item(k).Width, Cell(r, c).Range.Text / FormattedText, Quit),
// served from our own .docx reader. No Word runs beforehand here, so
// GetActiveObject finds none.
#pragma once

#include "platform/sys/Automation.h"

#include <memory>

namespace tavix::importer {

std::shared_ptr<sys::AutomationHost> CreateWordServer();

} // namespace tavix::importer
