// The grid setup: TKVSetDBGridDialog lists a data grid's columns and the
// dataset's other fields in TfrmGridSetup, where the user ticks, orders and
// styles them; on OK the grid gets new columns in list order (or, without
// columns of its own, the fields take the settings).
#pragma once

// moc cannot parse the standard library's concepts that the value headers reach.
#ifndef Q_MOC_RUN
#include "platform/db/DBTypes.h"
#include "platform/ui/ColorSwatch.h"
#include "platform/ui/Colors.h"
#include "platform/ui/GridCanvas.h"
#endif

#include <QComboBox>
#include <QDialog>
#include <QListWidget>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace tavix::ui {
class TCustomDBGrid;
}

namespace tavix::controls {

using tavix::db::TAlignment;
using tavix::ui::TColor;
using tavix::ui::TFont;

// One listed column.
struct TKVGridSetupItem {
    int Index = 0;
    QString FieldName;
    TAlignment TitleAlignment = TAlignment::taLeftJustify;
    QString TitleCaption;
    TColor TitleColor = tavix::ui::clBtnFace;
    TFont TitleFont;
    TAlignment DataAlignment = TAlignment::taLeftJustify;
    TColor DataColor = tavix::ui::clWindow;
    TFont DataFont;
    int Width = 0;  // in characters; 0 = not set
    // The column's width in pixels when listed, and that width in characters:
    // a width the user left as it was is given back in its own pixels, since
    // the count of characters rounds down and would narrow the column.
    int ListedPixels = 0;
    int ListedWidth = 0;
};

// Pixels and characters of a column width, measured with a font: Z the width
// of "0", O the overhang. Only widths above 0 are converted to characters.
int WidthToCharacters(int pixels, const QFont& font);
int CharactersToWidth(int characters, const QFont& font);

// The colour boxes offer the 44 fixed colours, then one custom entry.
using tavix::ui::FixedColor;
using tavix::ui::kFixedColorCount;
inline constexpr int kCustomColorEntry = kFixedColorCount;

// An owner-drawn box of 45 colour swatches; the last entry shows a custom
// colour that the box shares with every box of its kind for the program's life.
class TKVColorsComboBox : public QComboBox {
    Q_OBJECT
public:
    TKVColorsComboBox(TColor& customColor, QWidget* parent = nullptr);

    TColor CustomColor() const { return customColor_; }
    void SetCustomColor(TColor value);
    // The colour of the chosen entry.
    TColor Color() const;
    // Makes the colour the custom one and picks the first fixed entry equal
    // to it, or the custom entry.
    void SetColor(TColor value);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // Choosing the custom entry asks for its colour.
    void EntryActivated(int index);

    TColor& customColor_;
};

// The program-long custom colours of the title and the data boxes.
TColor& TitleCustomColor();
TColor& DataCustomColor();

// The column list: items are dragged to another place within it; drops from
// elsewhere are refused.
class TKVCheckListBox : public QListWidget {
    Q_OBJECT
public:
    explicit TKVCheckListBox(QWidget* parent = nullptr);

    // Moves an item with its tick and selects it.
    void MoveItem(int from, int to);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

class TfrmGridSetup : public QDialog {
    Q_OBJECT
public:
    explicit TfrmGridSetup(QWidget* parent = nullptr);
    ~TfrmGridSetup() override;

    // Takes the item; ticked when the column is visible.
    void AddItem(std::unique_ptr<TKVGridSetupItem> item, bool ticked);
    int ItemCount() const;
    // The item at a list position, and whether it is ticked.
    TKVGridSetupItem& Item(int row) const;
    bool Ticked(int row) const;
    // The item whose settings the controls show, or nullptr.
    TKVGridSetupItem* SelectedItem() const;
    void SelectItem(int row);

    void SelectAll();
    void UnselectAll();
    void InvertSelection();
    void ApplyToAll();

    TKVCheckListBox* clbFields;
    QMenu* pmColumns;
    QGroupBox* gbTitle;
    QLineEdit* edTitleCaption;
    QComboBox* cbTitleAlignment;
    TKVColorsComboBox* KVColorsCBTitle;
    QLineEdit* edTitleFont;
    QPushButton* btnTitleFont;
    QGroupBox* gbData;
    QComboBox* cbDataAlignment;
    TKVColorsComboBox* KVColorsCBData;
    QLineEdit* edDataFont;
    QPushButton* btnDataFont;
    QLineEdit* edWidth;
    QPushButton* btnApplyAll;
    QPushButton* btnOk;
    QPushButton* btnCancel;

private:
    void ShowItem();
    void ShowFont(QLineEdit& edit, const TFont& font);
    void PaintFontBackgrounds();
    void ChooseFont(bool title);
    void RenewItemText(int row);
    // Runs a store into the selected item unless the controls are being filled.
    void Store(const std::function<void(TKVGridSetupItem&)>& store);

    std::vector<std::unique_ptr<TKVGridSetupItem>> items_;
    bool showing_ = false;
};

class TKVSetDBGridDialog : public QObject {
    Q_OBJECT
public:
    using TNotifyEvent = std::function<void(TKVSetDBGridDialog& Sender)>;

    explicit TKVSetDBGridDialog(QObject* owner = nullptr);
    ~TKVSetDBGridDialog() override;

    const QString& Caption() const { return caption_; }
    void SetCaption(const QString& value) { caption_ = value; }
    tavix::ui::TCustomDBGrid* DBGrid() const;
    void SetDBGrid(tavix::ui::TCustomDBGrid* value);
    const QStringList& AllowedFields() const { return allowedFields_; }
    void SetAllowedFields(const QStringList& value) { allowedFields_ = value; }

    // True when the user confirmed and the grid was changed.
    bool Execute();

    TNotifyEvent OnBeforeExecute;
    TNotifyEvent OnAfterExecute;
    TNotifyEvent OnShow;

private:
    bool Allowed(const QString& fieldName) const;
    void Apply(tavix::ui::TCustomDBGrid& grid, TfrmGridSetup& window);

    QString caption_ = QStringLiteral("Grid setup");
    QPointer<tavix::ui::TCustomDBGrid> grid_;
    QStringList allowedFields_;
};

} // namespace tavix::controls
