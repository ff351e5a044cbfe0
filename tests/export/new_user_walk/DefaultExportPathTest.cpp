// Where the export wizard writes its default, relative file name: into the
// user's documents folder (XDG_DOCUMENTS_DIR, else the home folder), never
// beside the program, which an installed program cannot write.
#include "export/export_wizard/WizardFixture.h"

#include "export/KVEWiz.h"
#include "export/KVEWizardForm.h"
#include "platform/sys/ProgramFolder.h"
#include "platform/ui/DialogScript.h"

#include <QDir>
#include <QFile>
#include <QPushButton>

#include <cstdlib>
#include <optional>

namespace tavix::exporter::test {
namespace {

// Sets (or, with nullptr, removes) an environment variable for a scope.
class EnvironmentScope {
public:
    // The old value is copied into a string before the change, because the pointer from getenv may
    // not survive a setenv on the same name. A variable that was unset leaves old_ without a
    // value, which is different from one that was set to an empty string.
    EnvironmentScope(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~EnvironmentScope()
    {
        // An unset variable is removed again rather than set to an empty string, so code that
        // tests for its presence sees the earlier state.
        if (old_)
            ::setenv(name_.c_str(), old_->c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }
    EnvironmentScope(const EnvironmentScope&) = delete;
    EnvironmentScope& operator=(const EnvironmentScope&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

class NewUserWalkDefaultExportPath : public WizardFixture {
protected:
    // mkpath also creates missing parents and accepts a folder that already exists. The returned
    // path has no trailing slash, so callers add their own.
    std::string Made(const char* name)
    {
        const QString path = Path(name);
        QDir().mkpath(path);
        return path.toStdString();
    }
};

TEST_F(NewUserWalkDefaultExportPath, DocumentsFolderFromTheEnvironmentTheUserDirsOrHome)
{
    const std::string home = Made("home"), docs = Made("docs"), papers = Made("home/Papers");
    const std::string config = Made("config"), emptyConfig = Made("empty");
    QFile dirs(QString::fromStdString(config + "/user-dirs.dirs"));
    ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
    // The $HOME here is literal text in the file. The lookup has to expand it with the HOME set
    // below, and has to pass over the desktop entry that comes first.
    dirs.write("# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    dirs.close();
    struct Case {
        const char* documents;
        std::string configHome;
        std::string expected;
    };
    // This folder is never created: a variable naming a missing folder must fall through to the
    // user-dirs file.
    const std::string missing = home + "/none";
    const Case cases[] = {
        {docs.c_str(), emptyConfig, docs + "/"},
        {nullptr, config, papers + "/"},
        {missing.c_str(), config, papers + "/"},
        {nullptr, emptyConfig, home + "/"},
    };
    // HOME stays fixed for the whole loop, while the two inner scopes are undone after each case,
    // so no case inherits the setting of the one before.
    const EnvironmentScope homeScope("HOME", home.c_str());
    for (const Case& c : cases) {
        const EnvironmentScope documents("XDG_DOCUMENTS_DIR", c.documents);
        const EnvironmentScope configHome("XDG_CONFIG_HOME", c.configHome.c_str());
        EXPECT_EQ(sys::UserDocumentsFolder(), c.expected) << (c.documents ? c.documents : "(unset)");
    }
}

TEST_F(NewUserWalkDefaultExportPath, TheWizardsRelativeNameLandsInTheDocumentsFolder)
{
    const std::string docs = Made("docs");
    const EnvironmentScope documents("XDG_DOCUMENTS_DIR", docs.c_str());
    TKVEWizardDlg wizard;
    wizard.AnimatedStatus = false;
    wizard.Options.Exclude(TKVOption::soShowMessage);
    wizard.SetDBGrid(grid_.get());
    wizard.SetTableType(TTableTypeExport::teText);
    wizard.FileName = "KVExport.txt";
    ui::DialogScript dialogs;
    // The handler must be registered before Execute, which opens the window. The expectations
    // after it require that this click on the last page ends in a completed export.
    dialogs.ExpectWindow("frmKVEWizard", [](QDialog& dialog) {
        auto& form = static_cast<TfrmKVEWizard&>(dialog);
        form.btnLastClick();
        form.btnCancel->click();
    });
    EXPECT_EQ(wizard.Execute(), 1);
    EXPECT_EQ(wizard.Statistic.Result, TKVEResult::erCompleted);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(docs + "/KVExport.txt")));
    EXPECT_FALSE(QFile::exists(QString::fromStdString(sys::ProgramFolder() + "KVExport.txt")));
}

} // namespace
} // namespace tavix::exporter::test
