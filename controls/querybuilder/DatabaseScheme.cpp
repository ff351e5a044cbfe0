// The scheme display: every table as a collapsed tree of its fields, placed
// at random on a white, editable design area; no relations are drawn.
#include "controls/querybuilder/DatabaseScheme.h"

#include "controls/querybuilder/SchemaDataEngine.h"
#include "controls/querybuilder/SchemaDesignArea.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ImageList.h"

#include <QVBoxLayout>

namespace tavix::controls {

// Shows a schema engine's tables as trees in a modal window. The constructor makes an empty design
// area, and ShowDatabaseScheme fills it table by table before running the dialog. The form is a
// local object, so the drawing lasts no longer than that call.
TfrmDBScheme::TfrmDBScheme(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmDBScheme"));
    setWindowTitle(QStringLiteral("Database scheme"));
    resize(696, 480);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    sdaDB = new TSchemaDesignArea(this);
    sdaDB->setObjectName(QStringLiteral("sdaDB"));
    layout->addWidget(sdaDB);
}

void ShowDatabaseScheme(QWidget* owner, TSchemaDataEngine& engine, const ui::TImageList* images,
                        const TRandomDraw& random)
{
    TfrmDBScheme form(owner);
    QStringList tables;
    engine.GetItemList(tables);
    form.sdaDB->SetDataEngine(&engine);
    form.sdaDB->SetImages(images);
    // The image list may be null; the items then get an empty icon.
    const QIcon itemIcon = images ? images->Icon(0) : QIcon();
    QStringList fields;
    for (const QString& table : tables) {
        TSchemaItem* item = form.sdaDB->AddItem(table, ctTreeView);
        if (!item)
            continue;
        // Drawn in a statement of its own, since C++ does not fix the order in which arguments are
        // evaluated; two draws inside move() could swap left and top for the same random sequence.
        const int left = random(100);
        item->move(left, random(100));
        item->SetIcon(itemIcon);
        engine.GetSubItemList(item, fields);
        for (const QString& field : fields)
            item->AddSubItem(field, -1, false)->SetIndexProperty(0, 1);
        item->AddSubItem(QStringLiteral("Indexes"), -1, false)->SetIndexProperty(0, 2);
        item->AddSubItem(QStringLiteral("Constraints"), -1, false)->SetIndexProperty(0, 3);
        item->TreeView()->collapseAll();
        // Sized by top-level rows, 16 pixels each plus 20: seven rows give 132.
        item->SetClientHeight(16 * item->TreeView()->topLevelItemCount() + 20);
        item->AdjustWidth();
    }
    ui::Execute(form);
}

} // namespace tavix::controls
