// Small routines the importers share: folders, a list of wide strings, the
// file dialog, a dataset's table name, the code page of 8-bit sources and the
// decoding of HTML character entities.
#pragma once

#include "import/KVIBase.h"

#include <QString>

#include <cstdint>
#include <string>
#include <vector>

class QWidget;

namespace tavix::importer {

bool DirectoryExists(const std::string& path);
// Without one trailing path delimiter.
std::string ExcludeTrailingDelimiter(const std::string& path);
// Creates the folder and its missing parents; true when it exists afterwards.
bool ForceDirectories(const std::string& path);
std::string ReplaceChar(std::string text, char oldChar, char newChar);

// The open or save dialog of the dialog service; true and the chosen name on
// confirmation. A name ending in a delimiter gets "default" appended.
bool ShowFileDialog(QWidget* owner, const std::string& defaultExt, const std::string& filter, bool open,
                    std::string& fileName, const std::string& title, const std::string& initialDir);

// The table a dataset reads: its table name, else the table after FROM in
// its SQL; cut before the first ".".
std::string DataSetTableName(const db::TDataSet* dataSet);

// The code page an 8-bit source decodes with: the one it declares (non-zero),
// else the OEM page under csiASCII_MSDOS, else the ANSI page.
int ConvertCharSet(TKVICharacterSet characterSet, int declaredCodePage, int ansiCodePage, int oemCodePage);

// Replaces character entities in one pass, so "&amp;lt;" gives "&lt;".
void DecodeHTMLEntities(std::string& text);

// Ordered UTF-16 strings, each with a 32-bit object value.
class TWideStrings {
public:
    virtual ~TWideStrings() = default;
    int Count() const { return int(items_.size()); }
    QString Get(int index) const;
    virtual int32_t GetObject(int index) const;
    virtual void PutObject(int index, int32_t value);
    void Put(int index, const QString& text);
    virtual void Set(int index, const QString& text, int32_t value);
    virtual void Delete(int index);
    int Add(const QString& text) { return AddObject(text, 0); }
    virtual int AddObject(const QString& text, int32_t value);
    void Clear();

private:
    struct Item {
        QString text;
        int32_t object = 0;
    };
    void CheckIndex(int index, int limit) const;
    std::vector<Item> items_;
};

} // namespace tavix::importer
