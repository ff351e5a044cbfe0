// The scheme window over an engine bound to an SQLite fixture: one collapsed
// tree per table with its fields, "Indexes" and "Constraints".
#include "SchemaDesignerSupport.h"

#include "controls/querybuilder/DatabaseScheme.h"
#include "platform/ui/DialogScript.h"
#include "platform/ui/ImageList.h"

#include <QPixmap>

using namespace tavix::controls;
using tavix::controls::test::SqliteMetadata;
using tavix::ui::DialogScript;

TEST(SchemaDesignerScheme, OneTreePerTable)
{
    // The handlers that Bind installs in the engine capture the source, so it is declared first
    // and destroyed after the engine.
    SqliteMetadata source;
    TSchemaCustomDataEngine engine;
    source.Bind(engine);
    std::vector<QIcon> icons;
    // Four distinct colours make each image index recognisable by its pixels.
    for (QColor colour : {Qt::red, Qt::green, Qt::blue, Qt::yellow}) {
        QPixmap pixmap(16, 16);
        pixmap.fill(colour);
        icons.emplace_back(pixmap);
    }
    const tavix::ui::TImageList images(icons);
    // Each table's box takes an x and then a y from this list: (5, 60) for Customers and (99, 0)
    // for Orders.
    std::vector<int> draws = {5, 60, 99, 0};
    std::size_t next = 0;
    DialogScript dialogs;
    // The handler is registered before ShowDatabaseScheme is called, since it runs while that call
    // has the window open.
    dialogs.ExpectWindow("frmDBScheme", [&](QDialog& dialog) {
        auto& form = static_cast<TfrmDBScheme&>(dialog);
        EXPECT_EQ(form.windowTitle(), "Database scheme");
        EXPECT_EQ(form.size(), QSize(696, 480));
        TSchemaDesignArea& area = *form.sdaDB;
        EXPECT_EQ(area.DataEngine(), &engine);
        EXPECT_EQ(area.Images(), &images);
        EXPECT_FALSE(area.ReadOnly());
        ASSERT_EQ(area.ItemCount(), 2);
        EXPECT_EQ(area.RelationCount(), 0);
        const TSchemaItem* customers = area.GetItem(0);
        EXPECT_EQ(customers->Caption(), "Customers");
        EXPECT_EQ(customers->ControlType(), ctTreeView);
        EXPECT_EQ(customers->pos(), QPoint(5, 60));
        EXPECT_EQ(area.GetItem(1)->pos(), QPoint(99, 0));
        QStringList entries;
        for (int i = 0; i < customers->SubItemCount(); ++i)
            entries << customers->GetSubItem(i)->Caption() + ":" + QString::number(customers->GetSubItem(i)->ImageIndex());
        // Each entry is a caption with its image index: fields use 1, and the two group nodes use
        // 2 and 3. The table's own icon is image 0, checked below.
        EXPECT_EQ(entries, QStringList({"ID:1", "Name:1", "City:1", "Indexes:2", "Constraints:3"}));
        // Five rows of 16 pixels plus 20 make 100: the three fields and the two collapsed group
        // nodes.
        EXPECT_EQ(customers->ClientRect().height(), 16 * 5 + 20);
        EXPECT_EQ(customers->Icon().pixmap(16, 16).toImage(), icons[0].pixmap(16, 16).toImage());
        dialog.accept();
    });
    ShowDatabaseScheme(nullptr, engine, &images, [&](int range) {
        EXPECT_EQ(range, 100);
        return draws.at(next++);
    });
    // Two tables with two coordinates each use exactly four draws; a fifth would make at() throw.
    EXPECT_EQ(next, 4u);
}

TEST(SchemaDesignerScheme, NoTablesGiveAnEmptyWindow)
{
    // No handler is bound, so the engine has no tables to offer, and the window must also open
    // without an image list.
    TSchemaCustomDataEngine engine;
    DialogScript dialogs;
    dialogs.ExpectWindow("frmDBScheme", [](QDialog& dialog) {
        EXPECT_EQ(static_cast<TfrmDBScheme&>(dialog).sdaDB->ItemCount(), 0);
        dialog.reject();
    });
    ShowDatabaseScheme(nullptr, engine, nullptr, [](int) { return 0; });
}
