// The datasource window's item menu pops up through the dialog service, from
// the main menu and from the item list, so tests answer it by script.
#include "../MainWindowFixture.h"

#include <QListWidget>

namespace tavix::app::testing {

class PlatformSharedAppMenus : public MainWindowTest {};

TEST_F(PlatformSharedAppMenus, ItemMenuIsAnsweredByScript)
{
    TfrmMain& main = CreateMain();
    TTestChild* child = AddChild();
    int refreshes = 0;
    QObject::connect(child->miRefresh, &QAction::triggered, [&refreshes] { ++refreshes; });

    Dialogs.ExpectPopupMenu("pmDatabase", QString("miRefresh")).ExpectPopupMenu("pmDatabase", std::nullopt);
    main.miTables->trigger();
    EXPECT_EQ(refreshes, 1);
    emit child->lbDBIServer->customContextMenuRequested(QPoint(3, 3));
    EXPECT_EQ(refreshes, 1);
}

} // namespace tavix::app::testing
