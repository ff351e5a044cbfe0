// The import wizard component: TKVIWizardDlg holds every import setting, shows
// the nine-step wizard form over them, then creates the importer of the
// chosen source kind, runs it and keeps its statistic. Also the importer
// factory and what the user may see and change in the wizard.
#pragma once

#include "import/KVIBase.h"
#include "platform/ui/Dialogs.h"

#include <QIcon>
#include <QPixmap>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tavix::importer {

class TfrmKVIWizard;
class TKVISpecificationFile;

enum class TKVIWizardStyle { wsWindows95, wsWindows2000 };
// irDisabled hides the controls, irReadOnly shows them disabled.
enum class TKVIRestriction { irDisabled, irReadOnly, irReadWrite };
using TImportModes = db::TSet<TImportMode>;

class TKVIUserAccess {
public:
    bool Specification = true;
    bool SpecificationSave = true;
    bool SpecificationLoad = true;
    bool SpecificationDelete = true;
    TKVIRestriction TableType = TKVIRestriction::irReadWrite;
    TKVIRestriction SourceFileName = TKVIRestriction::irReadWrite;
    TKVIRestriction FieldMapping = TKVIRestriction::irReadWrite;
    TKVIRestriction PreviewData = TKVIRestriction::irReadWrite;
    TKVIRestriction ImportMode = TKVIRestriction::irReadWrite;
    TImportModes HiddenImportModes;
    TKVIRestriction TextType = TKVIRestriction::irReadWrite;
    TKVIRestriction FieldDelimiter = TKVIRestriction::irReadWrite;
    TKVIRestriction TextQualifier = TKVIRestriction::irReadWrite;
    TKVIRestriction RecordSeparator = TKVIRestriction::irReadWrite;
    TKVIRestriction FirstRow = TKVIRestriction::irReadWrite;
    TKVIRestriction LastRow = TKVIRestriction::irReadWrite;
    TKVIRestriction FieldAdjustment = TKVIRestriction::irReadWrite;
    TKVIRestriction DataFormats = TKVIRestriction::irReadWrite;
    TKVIRestriction LoadWhen = TKVIRestriction::irReadWrite;
    TKVIRestriction SkipIf = TKVIRestriction::irReadWrite;
    bool UseExpressionBuilder = true;

    void Assign(const TKVIUserAccess& source) { *this = source; }
};

// One listed specification per entry: its name and its file.
using TKVISpecificationList = std::vector<std::pair<std::string, std::unique_ptr<TKVISpecificationFile>>>;

// A new importer for the table type (null for teSPSS, which has none); the
// Access importer gets the table name as its table, the ADO importer as its SQL.
std::unique_ptr<TKVImportBaseComponent> CreateImporter(TTableTypeImport tableType, const std::string& tableName);

class TKVIWizardDlg : public TKVImportBaseComponent {
public:
    using TKVIGetSpecificationsEvent = std::function<void(TKVIWizardDlg& sender, TKVISpecificationList& list)>;
    using TKVICloseEvent = std::function<void(TKVIWizardDlg& sender, ui::TModalResult& action)>;
    using TKVIShowEvent = std::function<void(TfrmKVIWizard& form)>;
    using TKVIStepChangeEvent = std::function<void(TfrmKVIWizard& sender, bool& allow)>;
    // Replaces how the form lists the destination fields: one mapping line
    // ("name=source") per field.
    using TKVIGetFieldListEvent = std::function<void(TfrmKVIWizard& sender, std::vector<std::string>& list)>;

    TKVIWizardDlg();
    ~TKVIWizardDlg() override;

    TImportFormatTypes Formats = AllImportFormats();
    TKVIWizardStyle WizardStyle = TKVIWizardStyle::wsWindows95;
    std::string Title;
    QPixmap Picture;
    bool ShowPicture = true;
    QIcon Icon;
    TKVIUserAccess& UserAccess() { return userAccess_; }
    void SetUserAccess(const TKVIUserAccess& value) { userAccess_.Assign(value); }
    int32_t SheetIndex = 0;
    int32_t PreviewRowCount = 20;
    std::string InitialDir;
    bool ConfirmCancelExit = true;
    bool ConfirmExecuteStart = false;
    bool SetupSpecificationOnly = false;
    int HelpContext = 0;

    TKVIGetSpecificationsEvent OnGetSpecifications;
    TKVICloseEvent OnClose;
    TKVIShowEvent OnShow;
    TKVIStepChangeEvent OnStepChange;
    TKVIGetFieldListEvent OnGetFieldList;

    // The form while Execute runs, else null.
    TfrmKVIWizard* Form() const { return form_; }
    // The importers of the runs so far, owned here.
    const std::vector<std::unique_ptr<TKVImportBaseComponent>>& Importers() const { return importers_; }

    // 1 finished (and imported unless SetupSpecificationOnly), 2 cancelled,
    // 3 failed.
    ui::TModalResult Execute();
    void RunImporter();
    void ApplyUserAccess();
    void LoadWizardForm();
    void ShowSpecifications();
    void LoadSelectedSpecification(const TKVISpecificationFile* item);
    void SaveSpecificationFromWizard(const std::string& specName, const std::string& fileName);

private:
    TKVIUserAccess userAccess_;
    TfrmKVIWizard* form_ = nullptr;
    std::vector<std::unique_ptr<TKVImportBaseComponent>> importers_;
};

} // namespace tavix::importer
