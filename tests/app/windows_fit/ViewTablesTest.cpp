// View > Tables offers a metadata item only when the active datasource
// window's layer has that tab: an engine folder lists fields and indexes and
// nothing else, so Checks, References, Security and Family are disabled.
#include "app/MainWindowFixture.h"

#include "app/datasources/ChildTarn.h"

namespace tavix::app::testing {

class WindowsFitViewTables : public MainWindowTest {};

TEST_F(WindowsFitViewTables, ItemsWithoutATabAreDisabled)
{
    struct Case {
        const char* layer;
        std::function<TfrmDBChild*()> make;
        std::vector<bool> enabled;  // Data, Fields, Indices, Checks, References, Security, Family
    };
    const Case cases[] = {
        {"engine folder", [] { return new TfrmDBTarn; }, {true, true, true, false, false, false, false}},
        {"five metadata tabs",
         [] {
             auto* child = new TTestChild;
             for (const char* tab : {"Fields", "Indices", "Checks", "References", "Security"})
                 child->tcSysInfo->addTab(tab);
             return child;
         },
         {true, true, true, true, true, true, false}},
    };
    TfrmMain& main = CreateMain();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layer);
        TfrmDBChild* child = c.make();
        main.AddChild(child);
        main.UpdateCommandsFor(child);
        main.miViewClick();
        const QAction* items[] = {main.miData, main.miFields, main.miIndices, main.miChecks,
                                  main.miReferences, main.miSecurity, main.miFamily};
        for (std::size_t i = 0; i < std::size(items); ++i)
            EXPECT_EQ(items[i]->isEnabled(), c.enabled[i]) << items[i]->text().toStdString();
        // A disabled item cannot be chosen: the window stays on its data.
        main.miFamily->trigger();
        if (!c.enabled[6]) {
            EXPECT_EQ(child->tsInfo->currentIndex(), itData);
        }
    }
}

} // namespace tavix::app::testing
