// Shared set-up for the main window's tests: a private program folder and
// settings file, the scripted dialog service, and datasource windows that
// record what the main window asks of them.
#pragma once

#include "app/datasources/ChildDS.h"
#include "app/opening/DatasourceOpening.h"
#include "app/handoffs/Handoffs.h"
#include "app/shell/Main.h"
#include "app/settings/SecretStore.h"
#include "app/datasources/frameData.h"
#include "platform/sys/ProgramFolder.h"
#include "platform/ui/DialogScript.h"

#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace tavix::app::testing {

// Records the grid frame handlers the data tool bar calls.
class TRecordingFrame : public TframeGrid {
public:
    using TframeGrid::TframeGrid;
    // Names of the recorded calls in the order they came; the overrides do not pass them on to
    // TframeGrid.
    QStringList Calls;
    // Sender of the latest call only, for identity checks; the frame does not own it.
    QObject* LastSender = nullptr;
    void KVDBNavigatorPrintData(QObject* sender) override { Record("print", sender); }
    void dbgDataExportData(QObject* sender) override { Record("export", sender); }
    // Reduces the button to a name: sbFind gives "find", sbFilter gives "filter", and every other
    // button gives "navigator".
    void KVDBNavigatorClick(QObject* sender, controls::TKVNavigateBtn button) override
    {
        Record(button == controls::TKVNavigateBtn::sbFind ? "find"
                : button == controls::TKVNavigateBtn::sbFilter ? "filter" : "navigator",
            sender);
    }
    void dbgDataSetupGrid(QObject* sender) override { Record("setup", sender); }

private:
    void Record(const QString& call, QObject* sender)
    {
        Calls << call;
        LastSender = sender;
    }
};

// A datasource window whose layer lists the given items and records the
// commands the main window hands it.
class TTestChild : public TfrmDBChild {
public:
    // Refills the type box with the given kinds, swaps the grid frame for a recording one and then
    // reports the window as connected. The position of a kind in the list is its index in the box.
    explicit TTestChild(QStringList kinds = {"tables", "stored procedures", "files", "functions"})
    {
        cbTypeDBI->clear();
        cbTypeDBI->addItems(kinds);
        cbTypeDBI->setCurrentIndex(0);
        auto* frame = new TRecordingFrame(tsData);
        // The frame from the base class goes away and frameTableData is pointed at the recorder,
        // so calls through that member are recorded. Frame is the same object under its own type,
        // which gives tests access to Calls.
        delete frameTableData;
        frameTableData = frame;
        Frame = frame;
        // Stands for a window whose datasource opened.
        SetConnected(true);
    }

    TRecordingFrame* Frame = nullptr;
    QStringList Calls;
    QObject* LastSender = nullptr;
    QStringList Properties;
    QString PlugInsCaption;
    // Item names by item type. A type without an entry yields an empty list, because operator[]
    // creates one on first access.
    std::map<int, QStringList> Items{{0, {"ORDERS", "CUSTOMER"}}};

    // Logs the request, for instance "fill 0", and puts the prepared names into List before the
    // base class runs, so the base works on the test's names.
    void FillItemList(int ItemType, QStringList& List, bool SelectFirst) override
    {
        Calls << QString("fill %1").arg(ItemType);
        List = Items[ItemType];
        TfrmDBChild::FillItemList(ItemType, List, SelectFirst);
    }
    void KVDBGridInfoImportData(QObject* sender) override { Record("import", sender); }
    void miOrderClick(QObject* sender) override { Record("order", sender); }
    void miSQLBuilderClick(QObject* sender) override { Record("sqlbuilder", sender); }
    void miFillOutClick(QObject* sender) override { Record("fillout", sender); }
    void btnSelectClick(QObject* sender) override { Record("select", sender); }
    void btnUpdateClick(QObject* sender) override { Record("update", sender); }
    void btnDeleteClick(QObject* sender) override { Record("delete", sender); }
    void btnInsertClick(QObject* sender) override { Record("insert", sender); }
    void btnCreateClick(QObject* sender) override { Record("create", sender); }
    // Has no sender, so it resets LastSender to null.
    void ShowScheme() override { Record("scheme", nullptr); }
    void GetProperties(QStringList& List) override { List = Properties; }
    QString GetPlugInsCaption() override { return PlugInsCaption; }

private:
    void Record(const QString& call, QObject* sender)
    {
        Calls << call;
        LastSender = sender;
    }
};

// A secret store that keeps its secrets in memory.
class TMemorySecretStore : public TSecretStore {
public:
    std::map<QString, QString> Secrets;
    // Makes WriteSecret fail without storing; reading and deleting still work as usual.
    bool Refuse = false;
    bool WriteSecret(const QString& key, const QString& secret) override
    {
        if (Refuse)
            return false;
        Secrets[key] = secret;
        return true;
    }
    // An unknown key gives nullopt, which differs from a stored but empty secret.
    std::optional<QString> ReadSecret(const QString& key) override
    {
        auto found = Secrets.find(key);
        if (found == Secrets.end())
            return std::nullopt;
        return found->second;
    }
    void DeleteSecret(const QString& key) override { Secrets.erase(key); }
};

// Opens every datasource as a test window and remembers what it was given.
class TTestOpening : public TDatasourceOpening {
public:
    // Every attempt is logged here, including those that fail because Succeed is false.
    std::vector<TDBPickItem> Opened;
    bool Succeed = true;
    // While empty, the login behaves as if cancelled.
    std::optional<TDBPickItem> LoginAnswer;
    bool ExecuteDBLogin(TDBPickItem& choice) override
    {
        // Copied before choice is overwritten, so a test can see what the login was preset with.
        LoginPreset = choice;
        if (!LoginAnswer)
            return false;
        choice = *LoginAnswer;
        return true;
    }
    bool OpenDatasource(TDatasourceWindowHost& main, const TDBPickItem& item) override
    {
        Opened.push_back(item);
        if (!Succeed)
            return false;
        // Only a successful opening adds a window; a failed one returns before this.
        main.AddChild(new TTestChild);
        return true;
    }
    TDBPickItem LoginPreset;
};

// Print and export components that do nothing: the tool bar offers print and
// export only where the frame has them.
class TIdlePrint : public TPrintData {
public:
    void SetDBGrid(QWidget*) override {}
    void SetDataSet(db::TDataSet*) override {}
    void Preview() override {}
};

class TIdleExport : public TExportWizard {
public:
    void SetDBGrid(QWidget*) override {}
    int Execute() override { return 0; }
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        sys::SetProgramFolder(Folder.path().toStdString() + "/");
        // These replacements stand in for the real components, so commands in a test start no
        // printing, export, import, scheme or query builder window.
        Handoffs().PrintData = [](QObject*) { return std::make_unique<TIdlePrint>(); };
        Handoffs().ExportWizard = [](QObject*) { return std::make_unique<TIdleExport>(); };
        Handoffs().ImportWizard = [](TImportRequest&) { return 2; };
        Handoffs().Scheme = [](const TSchemeRequest&) {};
        Handoffs().SQLBuilder = [](TSQLBuilderRequest&) { return false; };
    }
    void TearDown() override
    {
        // The window goes first, so its destruction still runs with the test's hooks and program
        // folder in place.
        Main.reset();
        Handoffs() = SavedHandoffs;
        sys::SetProgramFolder("");
    }

    // Initialized when the fixture object is constructed, which is before SetUp installs its
    // replacements, so it holds the original hooks for TearDown.
    THandoffs SavedHandoffs = Handoffs();

    QString SettingsPath() const { return Folder.filePath("tavix.INI"); }

    // Secrets and Opening are handed over here, so a test must assign them before this call. To
    // restart the application, call Main.reset() first: the assignment below builds the new window
    // before it destroys the old one, and the new one would read the settings too early.
    TfrmMain& CreateMain()
    {
        TMainWindowSetup setup;
        setup.SettingsFileName = SettingsPath();
        setup.Secrets = Secrets;
        setup.Opening = Opening;
        Main = std::make_unique<TfrmMain>(std::move(setup));
        return *Main;
    }

    // Needs CreateMain() first, since Main is dereferenced. Without an argument it makes a default
    // test window; the fixture never deletes the child.
    TTestChild* AddChild(TTestChild* child = nullptr)
    {
        if (!child)
            child = new TTestChild;
        Main->AddChild(child);
        Main->UpdateCommandsFor(child);
        return child;
    }

    // Declared before Main and so destroyed after it; the directory is removed from disk when this
    // object goes.
    QTemporaryDir Folder;
    ui::DialogScript Dialogs;
    std::shared_ptr<TMemorySecretStore> Secrets;
    std::shared_ptr<TTestOpening> Opening;
    std::unique_ptr<TfrmMain> Main;
};

} // namespace tavix::app::testing
