// TBlobViewDlg and ViewBlob: the modal viewer of one BLOB field of the current
// record. It keeps a copy of the BLOB, read again on every data change that
// concerns the field, shows it in a THexDump and can empty the field.
#pragma once

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QLabel;
class QPushButton;

namespace tavix::db {
class TDataSet;
class TDataSource;
class TField;
}

namespace tavix::app {

class THexDump;

class TBlobViewDlg : public QDialog {
    Q_OBJECT
public:
    explicit TBlobViewDlg(QWidget* parent = nullptr);
    ~TBlobViewDlg() override;

    QWidget* HexPanel = nullptr;
    QLabel* lblBlobSize = nullptr;
    QCheckBox* chkShowAddress = nullptr;
    QPushButton* btnClear = nullptr;
    QPushButton* btnClose = nullptr;
    db::TDataSource& DataSource() const { return *FDataSource; }

    THexDump* HexDump() const { return FHexDump; }
    db::TField* Field() const { return FField; }
    const std::vector<std::uint8_t>& Copy() const { return FCopy; }

    // Everything ViewBlob does before showing the dialog: finds the field
    // (the dataset's error for an unknown name, a type mismatch for a field
    // that is not a BLOB), captions the dialog, places the hex dump and binds
    // the data source, which reads the BLOB.
    void Prepare(db::TDataSet& dataSet, const std::string& fieldName);

    // Asks, then empties the field, posting when it started the edit; a
    // failure cancels that edit and propagates.
    void btnClearClick();

private:
    void DataSourceDataChange(db::TField* field);

    std::unique_ptr<db::TDataSource> FDataSource;
    THexDump* FHexDump = nullptr;
    db::TField* FField = nullptr;
    std::vector<std::uint8_t> FCopy;
    bool FRead = false;
};

// Shows the BLOB field of the dataset's current record modally.
void ViewBlob(db::TDataSet& dataSet, const std::string& fieldName, QWidget* parent = nullptr);

} // namespace tavix::app
