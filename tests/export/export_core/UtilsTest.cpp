// Folder creation and the file dialog wrapper of the export family.
#include "export/KVEUtils.h"
#include "platform/ui/DialogScript.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

namespace tavix::exporter {
namespace {

using tavix::ui::DialogKind;
using tavix::ui::DialogScript;
using tavix::ui::FileRequest;

TEST(ExportCoreUtils, ForceDirsMakesEveryMissingParent)
{
    test::ScratchFolder scratch;
    // Three levels are missing and the path ends in a slash, which must not count as a further
    // folder.
    std::string deep = scratch.Path() + "/a/b/c/";
    EXPECT_TRUE(ForceDirs(deep));
    EXPECT_TRUE(DirExists(scratch.Path() + "/a/b/c"));
    EXPECT_TRUE(ForceDirs(deep));  // an existing folder is accepted
    EXPECT_TRUE(ForceDirs(""));
    EXPECT_TRUE(ForceDirs("/"));   // the root is never made, only accepted
    // A plain file can't be a parent folder, and DirExists must tell it from a folder, not just
    // find the path.
    std::string file = scratch.Write("plain", "x");
    EXPECT_FALSE(ForceDirs(file + "/below"));
    EXPECT_FALSE(DirExists(file));
    std::string trimmed;
    ExcludeTrailingDelimiter("/data/out/", trimmed);
    EXPECT_EQ(trimmed, "/data/out");
    // The root keeps its slash, as trimming it would leave an empty path.
    ExcludeTrailingDelimiter("/", trimmed);
    EXPECT_EQ(trimmed, "/");
    std::string replaced;
    ReplaceChar("a|b|c", '|', ';', replaced);
    EXPECT_EQ(replaced, "a;b;c");
}

TEST(ExportCoreUtils, OpenSaveFileDialogProposesDefaultInAFolder)
{
    DialogScript dialogs;
    FileRequest seen;
    // The request is copied before its files are replaced, so the checks below see what was
    // proposed and not what was picked.
    dialogs.ExpectFile(DialogKind::SaveFile, "Export to", [&](FileRequest& request) {
        seen = request;
        request.files = QStringList{"/data/out/prices.txt"};
        return true;
    });
    // Answering false plays a cancelled dialog, after which the name must still hold the earlier
    // choice.
    dialogs.ExpectFile(DialogKind::OpenFile, "", [](FileRequest&) { return false; });
    // A name ending in a slash is a folder without a file, so "default" is proposed inside it.
    QString name = "/data/out/";
    EXPECT_TRUE(OpenSaveFileDialog(nullptr, ".txt", "Text file (*.txt)|*.txt|All files (*.*)|*.*", false, name,
                                   "Export to", "/data"));
    EXPECT_EQ(name, "/data/out/prices.txt");
    EXPECT_EQ(seen.files, QStringList{"/data/out/default"});
    EXPECT_EQ(seen.defaultExt, "txt");
    EXPECT_EQ(seen.initialDir, "/data");
    EXPECT_TRUE(seen.save);
    EXPECT_FALSE(OpenSaveFileDialog(nullptr, "", "", true, name, "", ""));
    EXPECT_EQ(name, "/data/out/prices.txt");
}

} // namespace
} // namespace tavix::exporter
