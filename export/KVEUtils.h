// Folder and path helpers of the export family and its wrapper over the
// open and save file dialogs (through the dialog service).
#pragma once

#include <QString>

#include <string>

class QWidget;

namespace tavix::exporter {

bool DirExists(const std::string& path);
void ExcludeTrailingDelimiter(const std::string& path, std::string& result);
// Creates a folder and its missing parents; "/" separates folders and the
// root is never made. An empty path is accepted.
bool ForceDirs(const std::string& path);
// The name a cancelled run's kept file takes: " (incomplete)" before the
// extension ("people.xml" -> "people (incomplete).xml").
std::string IncompleteFileName(const std::string& fileName);
void ReplaceChar(const std::string& text, char oldChar, char newChar, std::string& result);
// A name ending in "/" proposes "default" in that folder. The filter keeps
// its "Description|*.ext" pairs. True with the chosen path on confirmation.
bool OpenSaveFileDialog(QWidget* owner, const QString& defaultExt, const QString& filter, bool open,
                        QString& fileName, const QString& title, const QString& initialDir);

} // namespace tavix::exporter

namespace tavix::exporter {

// The name with the target's default extension. An extension that differs
// from it only in case stays as typed: Linux names are case-sensitive, so
// "Orders.xls" and "Orders.XLS" are two files.
QString WithDefaultExt(const QString& fileName, const std::string& ext);

} // namespace tavix::exporter
