// Mail of an export result through a stub xdg-email on PATH that records its
// arguments, and the error box when no mail client can be found.
#include "export/ExportDS.h"
#include "platform/ui/DialogScript.h"
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tavix::exporter {
namespace {

using tavix::ui::DialogScript;
using tavix::ui::TModalResult;
using tavix::ui::TMsgDlgType;

// Points PATH at a folder of the test's own for the scope.
class PathScope {
public:
    // Saving happens in the initializer, before the body overwrites PATH, and the destructor puts
    // the old value back on every way out of the scope. The environment belongs to the whole
    // process, so two scopes may nest but not overlap.
    explicit PathScope(const std::string& path) : saved_(qgetenv("PATH")) { qputenv("PATH", path.c_str()); }
    ~PathScope() { qputenv("PATH", saved_); }

private:
    QByteArray saved_;
};

// Splits at line feeds without an empty last entry for a closing one: "a\nb\n" gives "a" and "b".
// Empty lines in between are kept, and so is a carriage return.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        // Without this break, npos + 1 would wrap to 0 and the loop would start over at the first
        // line.
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

class ExportCoreMail : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The quoted "$@" keeps an argument with blanks in one piece, so each one lands on its own
        // line of the args file. The redirection empties that file on every run.
        std::string script = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + scratch_.File("args")
                             + "\"\nexit 0\n";
        mkdir((scratch_.Path() + "/bin").c_str(), 0700);
        mkdir((scratch_.Path() + "/empty").c_str(), 0700);
        std::string stub = scratch_.Write("bin/xdg-email", script);
        // A plain written file can't be run by name, so the stub needs the execute bit.
        chmod(stub.c_str(), 0700);
        component_.Options.Include(TKVOption::soShowMessage);
    }
    test::ScratchFolder scratch_;
    TKVExportBaseComponent component_;
};

TEST_F(ExportCoreMail, RecipientClassesSubjectAndAttachmentReachTheClient)
{
    // One string carries three entries: a To address, one sent to Cc by its prefix, and another To
    // address. No subject is set, so the default one is expected below.
    component_.SendTo.EMailRecipient = " ann@example.org;cc:bob@example.org; carl@example.org ";
    component_.SendTo.EMailCC = "dora@example.org";
    component_.SendTo.EMailBCC = "eve@example.org";
    component_.SendTo.EMailBody = "See attached.";
    std::string attachment = scratch_.Write("out.csv", "a;b\r\n");
    {
        PathScope path(scratch_.Path() + "/bin");
        DialogScript dialogs;
        EXPECT_EQ(component_.SendMail(attachment, ""), 0);
    }
    std::vector<std::string> args = Lines(scratch_.Read("args"));
    // Looks for the sequence as neighbours, so an address counts under --cc just when it directly
    // follows that option.
    auto has = [&](const std::vector<std::string>& sequence) {
        return std::search(args.begin(), args.end(), sequence.begin(), sequence.end()) != args.end();
    };
    EXPECT_TRUE(has({"--cc", "bob@example.org"}));
    EXPECT_TRUE(has({"--cc", "dora@example.org"}));
    EXPECT_TRUE(has({"--bcc", "eve@example.org"}));
    EXPECT_TRUE(has({"--subject", "KVExport 4.88"}));
    EXPECT_TRUE(has({"--attach", attachment}));
    EXPECT_TRUE(has({"--body", "See attached."}));
    EXPECT_NE(std::find(args.begin(), args.end(), "ann@example.org"), args.end());
    // Written after "; " the entry keeps its blank and stays a To recipient.
    EXPECT_NE(std::find(args.begin(), args.end(), " carl@example.org"), args.end());
}

TEST_F(ExportCoreMail, TextGoesIntoTheBodyWithoutAnAttachment)
{
    component_.SendTo.EMailSubject = "Prices";
    component_.SendTo.EMailBody = "Today:";
    component_.SendTo.EMailRecipient = "ann@example.org";
    {
        PathScope path(scratch_.Path() + "/bin");
        EXPECT_EQ(component_.SendMail("", "a\tb"), 0);
    }
    // Read as one text here, because the body itself holds a line break and Lines would cut it in
    // two.
    std::string args = scratch_.Read("args");
    EXPECT_NE(args.find("--subject\nPrices\n"), std::string::npos);
    EXPECT_NE(args.find("Today:\r\na\tb"), std::string::npos);
    EXPECT_EQ(args.find("--attach"), std::string::npos);
}

TEST_F(ExportCoreMail, RecipientReadAsAnOptionIsRefused)
{
    // The stub is on PATH here, so the 25 comes from the recipient and not from a missing client,
    // which gives -1.
    component_.SendTo.EMailRecipient = "--utf8";
    PathScope path(scratch_.Path() + "/bin");
    DialogScript dialogs;
    dialogs.ExpectMessage(TMsgDlgType::mtError, "Error sending mail (25)", TModalResult::mrOk);
    EXPECT_EQ(component_.SendMail("/tmp/x", ""), 25);
}

TEST_F(ExportCoreMail, NoClientOnPathAnswersMinusOne)
{
    PathScope path(scratch_.Path() + "/empty");
    DialogScript dialogs;
    dialogs.ExpectMessage(TMsgDlgType::mtError, "Error sending mail (-1)", TModalResult::mrOk);
    EXPECT_EQ(component_.SendMail("/tmp/x", ""), -1);
    // With the option off the result stays -1, but no second box is scripted.
    component_.Options.Exclude(TKVOption::soShowMessage);
    EXPECT_EQ(component_.SendMail("/tmp/x", ""), -1);
}

} // namespace
} // namespace tavix::exporter
