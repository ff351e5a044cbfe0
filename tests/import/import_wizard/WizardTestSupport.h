// What the import wizard tests share: a scratch program folder, a quiet
// wizard on a small destination, the wizard window driven by script, and
// reading a specification file's lines.
#pragma once

#include "import/KVIWiz.h"
#include "import/KVIWizForm.h"
#include "platform/db/CachedDataSet.h"
#include "platform/sys/ProgramFolder.h"
#include "platform/ui/DialogScript.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace tavix::importer::test {

using ui::TModalResult;
using ui::TMsgDlgType;

// A destination of string fields.
inline std::unique_ptr<db::TCachedDataSet> Destination(const std::vector<std::string>& names)
{
    auto dataSet = std::make_unique<db::TCachedDataSet>();
    for (const std::string& name : names)
        dataSet->FieldDefs().Add(name, db::TFieldType::ftString, 60);
    dataSet->SetName("Customers");
    dataSet->CreateDataSet();
    return dataSet;
}

inline std::string ReadBytes(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteBytes(const std::string& fileName, const std::string& bytes)
{
    std::ofstream(fileName, std::ios::binary) << bytes;
}

// Every test gets its own program folder, so specifications and settings
// never meet another process's.
class WizardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        sys::SetProgramFolder(Path() + "/");
        Wizard.AnimatedStatus = false;
        Wizard.Options.Exclude(TKVIOption::soShowMessage);
    }
    void TearDown() override { sys::SetProgramFolder(""); }

    std::string Path() const { return Folder.path().toStdString(); }
    std::string File(const std::string& name) const { return Path() + "/" + name; }
    // An existing file of that name.
    std::string TouchFile(const std::string& name, const std::string& bytes = "a,b\r\n")
    {
        WriteBytes(File(name), bytes);
        return File(name);
    }

    // Runs Execute with the wizard window driven by the script.
    TModalResult Run(const std::function<void(TfrmKVIWizard&)>& script)
    {
        Dialogs.ExpectWindow("frmKVIWizard", [&script](QDialog& dialog) { script(static_cast<TfrmKVIWizard&>(dialog)); });
        return Wizard.Execute();
    }

    static void AltDigit(TfrmKVIWizard& form, int digit)
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + digit, Qt::AltModifier);
        QApplication::sendEvent(&form, &press);
    }
    // The steps Next passes through until it stops, starting with the current one.
    static std::vector<int> WalkForward(TfrmKVIWizard& form)
    {
        std::vector<int> steps{form.CurrentStep()};
        for (int guard = 0; guard < 12; ++guard) {
            form.btnNext->click();
            if (form.CurrentStep() == steps.back())
                break;
            steps.push_back(form.CurrentStep());
        }
        return steps;
    }
    static std::vector<int> WalkBack(TfrmKVIWizard& form)
    {
        std::vector<int> steps{form.CurrentStep()};
        for (int guard = 0; guard < 12; ++guard) {
            form.btnPrev->click();
            if (form.CurrentStep() == steps.back())
                break;
            steps.push_back(form.CurrentStep());
        }
        return steps;
    }
    // Leaves without the unfinished question.
    void CloseQuietly(TfrmKVIWizard& form)
    {
        Wizard.ConfirmCancelExit = false;
        form.ExecutePressed = false;
        form.close();
    }

    QTemporaryDir Folder;
    ui::DialogScript Dialogs;
    TKVIWizardDlg Wizard;
};

} // namespace tavix::importer::test
