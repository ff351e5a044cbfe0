// The news component: new items against the previous copy, the show modes,
// link filtering on click, and the news file read the way configparser does.
#include "app/web/kvidirect.h"
#include "platform/ui/DialogScript.h"
#include "tests/app/app_web/WebFixture.h"

#include <QApplication>

namespace tavix::app::testing {
namespace {

using AppWebNews = WebTest;

// One row of the news tree, copied out so that it can still be checked after the window and its
// tree are gone.
struct Shown {
    QString caption;
    // In the runs below 1 marks a new item, and 0 an old item or a section.
    int image = -1;
    bool bold = false;
    QString link;
};

// The tree as shown: sections with their items, in order.
std::vector<std::vector<Shown>> TreeOf(QTreeWidget& tree)
{
    std::vector<std::vector<Shown>> sections;
    for (int i = 0; i < tree.topLevelItemCount(); ++i) {
        QTreeWidgetItem* root = tree.topLevelItem(i);
        // The section's own row comes first, so its items start at index 1 and a section with two
        // items has size 3.
        std::vector<Shown> items{{root->text(0), root->data(0, TKVWebDirect::ImageRole).toInt(), root->font(0).bold(),
            root->data(0, TKVWebDirect::LinkRole).toString()}};
        for (int j = 0; j < root->childCount(); ++j) {
            QTreeWidgetItem* item = root->child(j);
            items.push_back({item->text(0), item->data(0, TKVWebDirect::ImageRole).toInt(), item->font(0).bold(),
                item->data(0, TKVWebDirect::LinkRole).toString()});
        }
        sections.push_back(items);
    }
    return sections;
}

// Keeps one news component over several runs. Its local copy from one run is what the next run
// compares with, so a test can serve a changed file, call Run again and look at what is marked as
// new.
class NewsRun {
public:
    NewsRun(WebTest& test, int port) : test_(test)
    {
        news.SetHost("127.0.0.1");
        news.SetPort(port);
        news.SetTransferTimeout(10);
        news.SetRemoteFileName("files/news.kvd");
        // Stands in for opening a link on the desktop: the address is only noted, and true reports
        // success. The lambda holds this, so a NewsRun must stay where it was made.
        news.OpenLink = [this](const QUrl& url) {
            Opened << url.toString();
            return true;
        };
    }
    // Runs Execute and returns the tree it showed (empty when none was shown).
    std::optional<std::vector<std::vector<Shown>>> Run(std::function<void(TKVWebDirect&)> inWindow = {})
    {
        // Gets a value only inside the window's callback, so an empty result means that no window
        // was shown. That differs from a window with an empty tree.
        std::optional<std::vector<std::vector<Shown>>> shown;
        ui::DialogScript dialogs;
        if (expectWindow) {
            dialogs.ExpectWindow("frmKVWebDirect", [&](QDialog& window) {
                EXPECT_EQ(window.windowTitle(), "Vorlane WebDirect");
                // The rows are copied before inWindow runs, so clicks made there can't change what
                // is returned.
                shown = TreeOf(*news.NewsTree());
                if (inWindow)
                    inWindow(news);
                // Execute waits for the window, so it has to be closed here for the run to end.
                window.reject();
            });
        }
        result = news.Execute();
        // Holds for shown and unshown runs alike: once Execute has returned, a separate news
        // window no longer exists.
        EXPECT_EQ(news.NewsWindow(), nullptr);
        return shown;
    }
    TKVWebDirect news;
    // Set to false by tests in which no window may open; Run then scripts none.
    bool expectWindow = true;
    bool result = false;
    QStringList Opened;

private:
    WebTest& test_;
};

TEST_F(AppWebNews, NewItemsAreMarkedAgainstThePreviousCopy)
{
    Serve("news.kvd", "[Releases]\nhttps://x.example/2.8=Version 2.8\n[Tips]\nmailto:help@x.example=Write to us\n",
        RemoteTime);
    NewsRun run(*this, HttpPort());
    // With no local name set, the copy is named after the program, not after the remote file. This
    // keeps the path the same when a test later changes the remote name.
    EXPECT_EQ(run.news.LocalPath(), local.filePath(QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + ".kvd"));

    auto first = run.Run();
    // There is no previous copy yet, so each item counts as new. The section rows are never
    // marked.
    ASSERT_TRUE(first);
    EXPECT_EQ(run.news.Status(), TKVIStatus::wrCompleted);
    ASSERT_EQ(first->size(), 2u);
    EXPECT_EQ((*first)[0][0].caption, "Releases");
    EXPECT_EQ((*first)[0][0].image, 0);
    EXPECT_FALSE((*first)[0][0].bold);
    EXPECT_EQ((*first)[0][1].caption, "Version 2.8");
    EXPECT_EQ((*first)[0][1].link, "https://x.example/2.8");
    EXPECT_EQ((*first)[1][1].caption, "Write to us");
    for (const auto& section : *first)
        for (std::size_t i = 1; i < section.size(); ++i) {
            // Index 0 is the section row, so the loop starts at 1.
            EXPECT_EQ(section[i].image, 1);
            EXPECT_TRUE(section[i].bold);
        }

    // One added item, served with a newer time and another size.
    Serve("news.kvd",
        "[Releases]\nhttps://x.example/2.8=Version 2.8\nhttps://x.example/2.9=Version 2.9\n[Tips]\n"
        "mailto:help@x.example=Write to us\n",
        RemoteTime + 100);
    auto second = run.Run();
    ASSERT_TRUE(second);
    EXPECT_EQ(run.news.Status(), TKVIStatus::wrCompleted);
    // The section row plus two items. Version 2.8, at index 1, was in the previous copy and is
    // plain; 2.9, at index 2, is new and bold.
    ASSERT_EQ((*second)[0].size(), 3u);
    EXPECT_FALSE((*second)[0][1].bold);
    EXPECT_EQ((*second)[0][1].image, 0);
    EXPECT_TRUE((*second)[0][2].bold);
    EXPECT_EQ((*second)[0][2].image, 1);
    EXPECT_FALSE((*second)[1][1].bold);

    // Unchanged: every item is old.
    auto third = run.Run();
    // Nothing was downloaded, but the window opens all the same: in the default mode a skip
    // doesn't keep the news from being shown.
    ASSERT_TRUE(third);
    EXPECT_EQ(run.news.Status(), TKVIStatus::wrSkipped);
    for (const auto& section : *third)
        for (const Shown& item : section)
            EXPECT_FALSE(item.bold) << item.caption.toStdString();
}

TEST_F(AppWebNews, ShowModes)
{
    Serve("news.kvd", "[A]\nhttps://a.example/=a\n");
    NewsRun run(*this, HttpPort());
    run.news.SetShowMode(TKVIShowMode::omNever);
    // Run scripts no window here, and this stays so until the changed file is served.
    run.expectWindow = false;
    run.Run();
    EXPECT_TRUE(run.result);
    EXPECT_EQ(run.news.Status(), TKVIStatus::wrCompleted);
    // omNever suppresses only the window; the file is still stored, and the next run has it to
    // compare with.
    EXPECT_TRUE(QFile::exists(run.news.LocalPath()));

    // Unchanged with omIfChanged: nothing is shown.
    run.news.SetShowMode(TKVIShowMode::omIfChanged);
    run.Run();
    EXPECT_EQ(run.news.Status(), TKVIStatus::wrSkipped);

    // Changed with omIfChanged: shown.
    Serve("news.kvd", "[A]\nhttps://a.example/=a\nhttps://b.example/=b\n", RemoteTime + 10);
    run.expectWindow = true;
    // The returned optional has a value only if the window opened.
    EXPECT_TRUE(run.Run());

    // A failed run with omAlways still shows the last local file.
    run.news.SetShowMode(TKVIShowMode::omAlways);
    // The local path doesn't depend on the remote name, so the copy from the run before is still
    // found after the server's error.
    run.news.SetRemoteFileName("status/500");
    auto shown = run.Run();
    EXPECT_FALSE(run.result);
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->size(), 1u);
    // The section row and the items a and b, which only the last good download contained.
    EXPECT_EQ((*shown)[0].size(), 3u);
}

TEST_F(AppWebNews, ARepeatedKeyShowsItsFirstValue)
{
    // The first and third keys differ only in case and count as one key. The checks hold whether
    // the repeat is dropped or shown again with the first value.
    Serve("news.kvd", "[A]\nhttps://a.example/=first\nhttps://b.example/=other\nHTTPS://A.EXAMPLE/=second\n");
    NewsRun run(*this, HttpPort());
    auto shown = run.Run();
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->size(), 1u);
    QStringList captions;
    for (std::size_t i = 1; i < (*shown)[0].size(); ++i)
        captions << (*shown)[0][i].caption;
    EXPECT_FALSE(captions.contains("second"));
    EXPECT_EQ(captions.first(), "first");
}

TEST_F(AppWebNews, OnlyWebAndMailLinksReachTheShell)
{
    // Eight links, of which three may open. The last has an allowed scheme but no host, so the
    // scheme alone is not enough.
    Serve("news.kvd",
        "[Links]\nhttps://ok.example/page=web\nhttp://plain.example/=plain\nmailto:a@b.example=mail\n"
        "file:///etc/passwd=file\n/etc/passwd=path\njavascript:alert(1)=script\nsmb://host/share=share\n"
        "https://=no host\n");
    NewsRun run(*this, HttpPort());
    run.Run([](TKVWebDirect& news) {
        QTreeWidget& tree = *news.NewsTree();
        QTreeWidgetItem* section = tree.topLevelItem(0);
        // A click on a section row must open nothing, so it is tried before the items.
        tree.setCurrentItem(section);
        news.TreeClick();
        for (int i = 0; i < section->childCount(); ++i) {
            tree.setCurrentItem(section->child(i));
            news.TreeClick();
        }
    });
    // The whole list is compared, so one link too many, one missing or another order would all
    // fail.
    EXPECT_EQ(run.Opened, QStringList({"https://ok.example/page", "http://plain.example/", "mailto:a@b.example"}));
}

TEST_F(AppWebNews, AnEmbeddedWindowFillsItsParentWithoutWaiting)
{
    Serve("news.kvd", "[A]\nhttps://a.example/=a\n");
    // Declared before the component, so it is destroyed after it; the component never holds a
    // parent that is already gone.
    QWidget host;
    host.resize(300, 200);
    NewsRun run(*this, HttpPort());
    run.news.SetParentControl(&host);
    run.expectWindow = false;
    ui::DialogScript dialogs;
    // Execute is called directly because Run expects the window to be gone afterwards, while an
    // embedded one stays open.
    EXPECT_TRUE(run.news.Execute());
    ASSERT_NE(run.news.NewsWindow(), nullptr);
    EXPECT_EQ(run.news.NewsWindow()->parentWidget(), &host);
    EXPECT_EQ(run.news.NewsWindow()->size(), QSize(300, 200));
    EXPECT_EQ(run.news.NewsTree()->topLevelItemCount(), 1);
}

TEST_F(AppWebNews, TheParseAgreesWithConfigparser)
{
    const QByteArray text = "; news\r\n[Releases]\r\nhttps://x.example/a?b=c=Version = 2.8; now\r\n"
                            "mailto:x@y.example  =  spaced value  \r\n[Second One]\nk=[v]\n[Empty]\n";
    Serve("news.kvd", text);
    NewsRun run(*this, HttpPort());
    // Execute only stores the file in this mode; ShowNews then builds the tree from it and returns
    // with the window still there to be read.
    run.news.SetShowMode(TKVIShowMode::omNever);
    run.expectWindow = false;
    run.Run();
    run.news.ShowNews(false);
    ASSERT_NE(run.news.NewsTree(), nullptr);
    QStringList ours;
    for (const auto& section : TreeOf(*run.news.NewsTree())) {
        ours << "[" + section[0].caption + "]";
        for (std::size_t i = 1; i < section.size(); ++i)
            ours << section[i].link + "=" + section[i].caption;
    }
    // ShowNews left the window open, so it is deleted here, after its rows have been copied to
    // ours.
    delete run.news.NewsWindow();

    QProcess python;
    // Only '=' separates, so the colon in a link stays in the key. Only a semicolon at the start
    // of a line makes a comment, and optionxform=str keeps the case of the keys, which
    // configparser would otherwise lower.
    python.start(Python, {"-c",
                             "import configparser,sys\n"
                             "p=configparser.RawConfigParser(delimiters=('=',),comment_prefixes=(';',),"
                             "inline_comment_prefixes=None,strict=True,empty_lines_in_values=False)\n"
                             "p.optionxform=str\n"
                             "p.read(sys.argv[1])\n"
                             "for s in p.sections():\n"
                             "  print('['+s+']')\n"
                             "  for k,v in p.items(s): print(k+'='+v)\n",
                             run.news.LocalPath()});
    ASSERT_TRUE(python.waitForFinished(30000));
    const QStringList theirs = QString::fromUtf8(python.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    EXPECT_EQ(ours.join('\n').toStdString(), theirs.join('\n').toStdString());
    // Three sections and three items. The count rules out two empty lists that agree, as when
    // neither side had read anything.
    EXPECT_EQ(ours.size(), 6);
}

} // namespace
} // namespace tavix::app::testing
