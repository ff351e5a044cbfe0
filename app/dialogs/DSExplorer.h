// TfrmDSExplorer: the datasource explorer tool window, a tree and a list over
// a status bar. Nothing fills them yet. Once created it stays: closing only
// hides it, and the main window's reference empties when it is destroyed.
#pragma once

#include <QWidget>

class QListWidget;
class QSplitter;
class QStatusBar;
class QTreeWidget;

namespace tavix::app {

class TfrmDSExplorer : public QWidget {
    Q_OBJECT
public:
    explicit TfrmDSExplorer(QWidget* parent = nullptr);

    QTreeWidget* tv = nullptr;
    QSplitter* Splitter = nullptr;
    QListWidget* lv = nullptr;
    QStatusBar* StatusBar = nullptr;
};

} // namespace tavix::app
