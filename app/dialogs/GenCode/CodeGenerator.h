// The data-access source generator as core code: from a dataset's field list
// and table name it writes a Pascal unit with an item class and a list class
// for the data-access runtime. No window is needed; the dialog only gathers
// the settings.
#pragma once

#include <string>
#include <vector>

namespace tavix::db {
enum class TFieldType;
class TDataSet;
class TField;
}

namespace tavix::app {

// In the order of the dialog's connection-kind list.
enum class TConnectionKind { ckADO, ckBDE, ckIBX, ckDBExpress, ckDOA, ckTarn };

struct TGenCodeSettings {
    std::vector<std::string> commentLines;
    std::string unitFileName;  // the unit's name is its base name without extension
    TConnectionKind connectionKind = TConnectionKind::ckADO;
    std::string className;     // without the leading "T"
    bool propertiesOnly = false;
};

// The table name of a dataset: its TableName, else the name after "FROM " in
// its SQL (or the SQL's first word), cut at the first ".".
std::string DataSetTableName(const db::TDataSet& dataSet);
// The Pascal type a field of this type is declared with.
const char* FieldTypeText(db::TFieldType type);
// The first auto-increment or required field; nullptr when none qualifies.
db::TField* IDField(db::TDataSet& dataSet);
// The units the uses clause names after KVDBCommon, each preceded by ", ".
const char* ConnectionUnits(TConnectionKind kind);

// The unit's lines, without line ends.
std::vector<std::string> GenerateUnitLines(const TGenCodeSettings& settings, db::TDataSet& dataSet);
// Every line followed by CR LF.
std::string JoinCrLf(const std::vector<std::string>& lines);

// Writes the text through a temporary file in the target folder that is then
// renamed over the target, so a failed write leaves any old file whole and
// no partial file behind. Raises sys::Exception naming the file on failure.
void WriteFileReplacing(const std::string& fileName, const std::string& text);

} // namespace tavix::app
