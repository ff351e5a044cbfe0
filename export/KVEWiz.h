// The export wizard component: an export component that shows the nine-step
// wizard window, copies the user's choices into its own settings and runs the
// chosen target through an export monitor. Its settings last between runs.
#pragma once

#include "export/ExportDS.h"
#include "export/KVEWizardForm.h"

#include <QIcon>
#include <QPixmap>
#include <QPointer>

#include <functional>
#include <optional>
#include <vector>

namespace tavix::exporter {

class TKVESpecificationFile;

enum class TKVERestriction { erDisabled, erReadOnly, erReadWrite };
enum class TKVEWizardStyle { wsWindows95, wsWindows2000 };

// Which settings the user may see and change in the wizard.
class TKVEUserAccess {
public:
    bool Specification = true;
    TKVERestriction TableType = TKVERestriction::erReadWrite;
    TKVERestriction SourceFileName = TKVERestriction::erReadWrite;
    TKVERestriction FieldMapping = TKVERestriction::erReadWrite;
    TKVERestriction ActionAfter = TKVERestriction::erReadWrite;
    TKVERestriction TextType = TKVERestriction::erReadWrite;
    TKVERestriction FieldDelimiter = TKVERestriction::erReadWrite;
    TKVERestriction TextQualifier = TKVERestriction::erReadWrite;
    TKVERestriction RecordSeparator = TKVERestriction::erReadWrite;
    TKVERestriction Header = TKVERestriction::erReadWrite;
    TKVERestriction Footer = TKVERestriction::erReadWrite;
    TKVERestriction Layout = TKVERestriction::erReadWrite;
    TKVERestriction ColorStyle = TKVERestriction::erReadWrite;
    TKVERestriction AccessVersion = TKVERestriction::erDisabled;
    TKVERestriction DataFormats = TKVERestriction::erReadWrite;
    TKVERestriction KeyGenerator = TKVERestriction::erDisabled;
    TKVERestriction PageOrientation = TKVERestriction::erReadWrite;
    TKVERestriction PageMargins = TKVERestriction::erReadWrite;

    void Assign(const TKVEUserAccess& source) { *this = source; }
};

class TKVEWizardDlg : public TKVExportBaseComponent {
    Q_OBJECT
public:
    using TKVEGetSpecificationsEvent = std::function<void(QObject& sender, std::vector<TKVESpecificationFile*>& files)>;
    using TKVECloseEvent = std::function<void(QObject& sender, int& action)>;
    using TKVEStepChangeEvent = std::function<void(QObject& sender, bool& allow)>;
    using TNotifyEvent = std::function<void(QObject& sender)>;

    explicit TKVEWizardDlg(QObject* parent = nullptr);
    ~TKVEWizardDlg() override;

    TExportFormatTypes Formats;
    TKVEFieldDisplayFormat FieldDisplayFormat = TKVEFieldDisplayFormat::dfFull;
    int HelpContext = 0;
    std::string Title;
    QPixmap Picture;
    bool ShowPicture = true;
    QIcon Icon;
    bool ConfirmCancelExit = true;
    bool ConfirmFileOverwrite = false;
    bool ConfirmExecuteStart = false;
    std::string InitialDir;
    TKVEWizardStyle WizardStyle = TKVEWizardStyle::wsWindows95;
    TKVEUserAccess UserAccess;
    bool SetupSpecificationOnly = false;

    TKVEGetSpecificationsEvent OnGetSpecifications;
    TKVECloseEvent OnClose;
    TNotifyEvent OnShow;
    TKVEStepChangeEvent OnStepChange;

    // 1 completed, 2 left by the user, 3 failed inside the wizard or while starting the run.
    int Execute();

    // The window while Execute runs.
    TfrmKVEWizard* Window() const { return window_; }

    void FillWindow(TfrmKVEWizard& window);
    // Raises for a margin that holds no number.
    void CopyBack(TfrmKVEWizard& window);
    void ApplyUserAccess(TfrmKVEWizard& window);

private:
    void RunExportThroughMonitor();
    // The table name of the dataset behind the export; empty when it has none.
    std::string SourceTableName();

    QPointer<TfrmKVEWizard> window_;
    // The source table the user's own TableName was typed for; none while
    // TableName is the caller's.
    std::optional<std::string> tableNameSource_;
};

} // namespace tavix::exporter
