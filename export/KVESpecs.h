// The list of saved specifications: one entry per file, with Load, Save,
// Delete and Close; Delete asks first and removes the file.
#pragma once

#include <QDialog>

#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace tavix::exporter {

class TKVESpecificationFile {
public:
    std::string FileName;
    std::string SpecName;
};

class TfrmKVESpecs : public QDialog {
    Q_OBJECT
public:
    explicit TfrmKVESpecs(QWidget* parent = nullptr);
    ~TfrmKVESpecs() override;

    QLabel* lblPrompt;
    QListWidget* lbSpecs;
    QPushButton* btnLoad;
    QPushButton* btnSave;
    QPushButton* btnDelete;
    QPushButton* btnClose;

    // Takes ownership of the entry.
    void AddSpecification(TKVESpecificationFile* entry);
    TKVESpecificationFile* Entry(int row) const;
    // The entry chosen for loading (the Load button's tag), -1 when none.
    int LoadTag = -1;

    void lbSpecsClick();
    void lbSpecsDblClick();
    void btnDeleteClick();

private:
    std::vector<TKVESpecificationFile*> entries_;
};

} // namespace tavix::exporter
