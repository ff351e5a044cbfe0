// The automation objects the importers create: the import's own host, which
// serves "ADODB.Connection"/"ADODB.Recordset" over the ODBC binding,
// "Word.Application" from our .docx reader and "DAO.DBEngine.36" over
// mdbtools. It is not registered with the
// program-wide registry, so no export target looks available through it;
// tests put a recording double in its place.
#pragma once

#include "platform/sys/Automation.h"

#include <memory>
#include <string>

namespace tavix::importer {

std::shared_ptr<sys::AutomationHost> ImportAutomationHost();
// Replaces the host until the returned holder is destroyed.
std::shared_ptr<void> OverrideImportAutomationHost(std::shared_ptr<sys::AutomationHost> host);

// A new object of the program id; EOleNotAvailable when the host does not
// serve it.
sys::Variant CreateImportObject(const std::string& progId);
// The running object; EOleNotAvailable when the host does not serve the
// program id, EOleError when none runs.
sys::Variant GetActiveImportObject(const std::string& progId);

} // namespace tavix::importer
