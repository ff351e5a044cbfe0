// The database scheme window: a design area filled with one tree item per
// table of a schema data engine (its fields, then "Indexes" and
// "Constraints"), shown modally. The datasource windows reach it through
// their scheme hand-off.
#pragma once

#include <QDialog>

#include <functional>

namespace tavix::ui {
class TImageList;
}

namespace tavix::controls {

class TSchemaDataEngine;
class TSchemaDesignArea;

class TfrmDBScheme : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDBScheme(QWidget* owner = nullptr);

    TSchemaDesignArea* sdaDB;
};

// A draw from 0 to range - 1.
using TRandomDraw = std::function<int(int range)>;

// Fills the window from the engine (images 0 item, 1 field, 2 indexes,
// 3 constraints) at random places 0 to 99 and shows it modally.
void ShowDatabaseScheme(QWidget* owner, TSchemaDataEngine& engine, const ui::TImageList* images,
                        const TRandomDraw& random);

} // namespace tavix::controls
