// What the end-to-end wizard tests share: an engine window on a folder of the
// sample tables with the program's export hand-off, the export wizard
// answered by script, the import wizard run on the window's table, and the
// written files read back by Python.
#pragma once

#include "app/app_tarn/TarnWindowSupport.h"

#include "app/handoffs/ExportHandoff.h"
#include "app/handoffs/Handoffs.h"
#include "app/datasources/frameData.h"
#include "controls/KVDBGrid.h"
#include "export/KVERadioGroup.h"
#include "export/KVEWizardForm.h"
#include "import/KVIWiz.h"
#include "import/KVIWizForm.h"
#include "platform/ui/DialogScript.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>

#include <functional>
#include <string>

namespace tavix::app::testing {

using exporter::TfrmKVEWizard;
using exporter::TTableTypeExport;

inline std::string FileText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<missing>";
    return file.readAll().toStdString();
}

// Runs a Python script with the arguments; its standard output.
inline std::string Python(const char* script, const QStringList& arguments)
{
    QProcess python;
    python.start("/usr/bin/python3", QStringList{"-c", script} + arguments);
    EXPECT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    return python.readAllStandardOutput().trimmed().toStdString();
}

class WizardsWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Out.isValid());
        InstallExportHandoff();
        MakeSampleTable(Tables.Path(), "CUSTOMER");
        MakeSampleTable(Tables.Path(), "ORDERS");
        Window = OpenWindow(Tables.Path());
        Window->resize(900, 600);
        Window->show();
        Select("CUSTOMER");
    }
    void TearDown() override
    {
        Window.reset();
        Handoffs() = Saved;
    }

    // A click on the table in the window's list.
    void Select(const QString& name)
    {
        const QList<QListWidgetItem*> found = Window->lbDBIServer->findItems(name, Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << name.toStdString();
        Window->lbDBIServer->setCurrentItem(found.front());
        Window->cbDBIServerChange(Window->lbDBIServer);
        QApplication::processEvents();
    }

    // The wizard's answers: the target and the file, then more choices.
    static ui::WindowScript Answer(TTableTypeExport target, const QString& file,
                                   std::function<void(TfrmKVEWizard&)> more = {})
    {
        return [target, file, more](QDialog& dialog) {
            auto& w = static_cast<TfrmKVEWizard&>(dialog);
            w.rgTableType->Button(int(target))->click();
            ASSERT_EQ(w.SelectedTarget(), target);
            if (more)
                more(w);
            w.btnLastClick();
            w.edFileName->setText(file);
            w.btnCancel->click();
        };
    }

    // The table frame's Export command with the wizard answered.
    // A failure names the message the run ends with.
    void ExportShown(TTableTypeExport target, const QString& file, std::function<void(TfrmKVEWizard&)> more = {},
                     const char* failure = nullptr)
    {
        Dialogs.ExpectWindow("frmKVEWizard", Answer(target, file, std::move(more)));
        if (failure)
            Dialogs.ExpectMessage(ui::TMsgDlgType::mtError, failure, ui::TModalResult::mrOk);
        Window->frameTableData->dbgDataExportData(Window->frameTableData->dbgData);
        Dialogs.VerifyAllConsumed();
    }

    QString OutFile(const char* name) const { return Out.filePath(name); }

    THandoffs Saved = Handoffs();
    tarn::test::TTablesFolder Tables;
    QTemporaryDir Out;
    ui::DialogScript Dialogs;
    std::unique_ptr<TfrmDBTarn> Window;
};

} // namespace tavix::app::testing
