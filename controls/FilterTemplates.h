// Filter template files (".kvf" in the program folder): the window that picks
// one, and the writing and reading of a builder's condition list. Section
// "Main" holds the dates, description and protection; section "Filter" four
// keys per condition, read back by their places.
#pragma once

#include "controls/FilterText.h"

#include <QDialog>
#include <QIcon>
#include <QString>

#include <string>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace tavix::controls {

// Runs the template window. True with the full file name when the user
// confirmed and, in save mode, the template may be written (its "Main"
// section is then already updated); a protected template in save mode shows
// "File is protected!" and answers false.
bool SelectFilterTemplate(bool saveMode, QString& fileName);

// Whether a typed template name keeps the file in the program folder: no
// "/", "\", ".." or control characters, and not empty.
bool IsValidTemplateName(const QString& name);

// Replaces the "Filter" section with the builder's entries.
void WriteFilterTemplate(const std::string& fileName, const TKVFilterBuilder& builder);
// Clears the builder and stores each complete group of four "Filter" keys.
void ReadFilterTemplate(const std::string& fileName, TKVFilterBuilder& builder);

// The "Main" description: line breaks and backslashes are escaped (a profile
// value holds one line) and the key "DescriptionEscaped" says so; without it
// the value is the description as it stands, as older files hold it.
void WriteTemplateDescription(const std::string& fileName, const QString& description);
QString ReadTemplateDescription(const std::string& fileName);

class TfrmFilterFileDialog : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFilterFileDialog(bool saveMode, QWidget* parent = nullptr);
    ~TfrmFilterFileDialog() override;

    bool SaveMode() const { return FSaveMode; }
    // The program folder as read when the list was filled last.
    const QString& Folder() const { return FFolder; }
    // Folder + file name + ".kvf"; a listed file whose name differs only in
    // letter case is taken as it is named. Empty for an invalid name.
    QString ChosenFileName() const;
    // Fills the list from the program folder (each time the window becomes active).
    void RefreshTemplates();

    QListWidget* lvTemplate;
    QGroupBox* gbDescription;
    QLabel* lblDescription;
    QPlainTextEdit* memoDescription;
    QCheckBox* cbProtect;
    QLabel* lblFileName;
    QLineEdit* edFileName;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    // The plain and the protected picture of the list.
    QIcon img[2];

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void lvTemplateClick();
    void btnOkClick();

    bool FSaveMode;
    bool FDeactivated = false;
    QString FFolder;
};

} // namespace tavix::controls
