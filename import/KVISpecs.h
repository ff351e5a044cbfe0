// The list of saved import specifications: one item per file with Load,
// Save, Delete and Close; Delete asks first and removes the file.
#pragma once

#include <QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QListWidget;
class QPushButton;

namespace tavix::importer {

class TKVISpecificationFile {
public:
    std::string FileName;       // the file's full path
    std::string Specification;  // the name the file carries
};

class TfrmSpecs : public QDialog {
    Q_OBJECT
public:
    explicit TfrmSpecs(QWidget* parent = nullptr);
    ~TfrmSpecs() override;

    QLabel* lblPrompt;
    QListWidget* lbSpecs;
    QPushButton* btnLoad;
    QPushButton* btnSave;
    QPushButton* btnDelete;
    QPushButton* btnClose;

    // Takes the item's object.
    void AddItem(const std::string& text, std::unique_ptr<TKVISpecificationFile> item);
    TKVISpecificationFile* Item(int index) const;
    // The object of the item chosen for loading (the Load button's tag);
    // null when none is selected.
    TKVISpecificationFile* LoadTag = nullptr;
    // Runs before the Load button closes the list.
    std::function<void()> OnLoadClick;

    void lbSpecsClick();
    void lbSpecsDblClick();
    void btnDeleteClick();

private:
    std::vector<std::unique_ptr<TKVISpecificationFile>> items_;
};

} // namespace tavix::importer
