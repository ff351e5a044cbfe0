// The datasource explorer window's layout.
#include "app/dialogs/DSExplorer.h"

#include <QHeaderView>
#include <QListWidget>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tavix::app {

// Builds the tool window from the inside out: a tree and a list share a horizontal splitter, which
// sits with a status bar in a layout without margins.
TfrmDSExplorer::TfrmDSExplorer(QWidget* parent)
    : QWidget(parent, Qt::Tool)
{
    setObjectName("frmDSExplorer");
    setWindowTitle("DataSource Explorer");
    tv = new QTreeWidget(this);
    tv->setObjectName("tv");
    tv->header()->hide();
    lv = new QListWidget(this);
    lv->setObjectName("lv");
    Splitter = new QSplitter(Qt::Horizontal, this);
    Splitter->setObjectName("Splitter");
    Splitter->addWidget(tv);
    Splitter->addWidget(lv);
    // Extra width goes to the list when the window grows, so the tree keeps its width.
    Splitter->setStretchFactor(1, 1);
    Splitter->setSizes({193, 481 - 193});
    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Splitter, 1);
    layout->addWidget(StatusBar);
    resize(481, 274);
    // The resize above must come first, since the centring uses the window's own rectangle.
    if (const QScreen* where = screen())
        move(where->availableGeometry().center() - rect().center());
}

} // namespace tavix::app
