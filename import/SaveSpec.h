// Import specification files (.kvi): the hex form of separator characters,
// the whole-file key lookup the reader uses, and TfrmSaveSpec, the dialog
// that asks for a specification's name and file before a save.
#pragma once

#include <QDialog>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavix::importer {

// moc reads this header, so the component stays declared, not included.
enum class TTableTypeImport;
class TKVImportBaseComponent;

// Encode: every byte as two upper-case hex digits. Decode: pairs of digits
// (either case), a final single digit ignored; a pair that is no hex number
// raises EConvertError.
std::string HexText(const std::string& text, bool encode);
// Creates the folder of a file name when it is missing.
void ForceFileFolder(const std::string& fileName);

// The enumeration value name without its "te" ("Text", "XLS", "Clipboard").
std::string TableTypeName(TTableTypeImport tableType);
// The table type "te" + name names, compared without regard to case.
std::optional<TTableTypeImport> TableTypeOfName(const std::string& name);

// The filter of the specification file dialogs.
std::string SpecificationFilter();

// The keys of a specification file, looked up in the whole file whatever
// their section: names without regard to case, the first line carrying a
// key wins, a missing key reads as empty.
class TKVISpecificationKeys {
public:
    void Add(const std::string& key, const std::string& value);
    std::string Value(const std::string& key) const;
    bool Has(const std::string& key) const;
    // Every key of every section of a profile file, values decoded from the
    // code page to UTF-8 (raises for a byte the code page lacks).
    static TKVISpecificationKeys FromFile(const std::string& fileName, int codePage);

private:
    std::vector<std::pair<std::string, std::string>> lines_;
};

// Applies the keys to a component in the reading order. Every value is
// checked first: an ordinal outside its enumeration, a table type that names
// none, a hex pair that is no number raise an error naming key and value, and
// then nothing has changed.
void ReadSpecification(TKVImportBaseComponent& component, const TKVISpecificationKeys& keys);

class TfrmSaveSpec : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSaveSpec(QWidget* parent = nullptr);

    QLabel* lblSpecName;
    QLineEdit* edSpecName;
    QLabel* lblFileName;
    QLineEdit* edFileName;
    QPushButton* btnFileName;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    std::string Filter;

    void btnFileNameClick();
};

} // namespace tavix::importer
