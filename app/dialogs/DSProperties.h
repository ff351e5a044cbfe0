// TfrmDSProperties: the name-and-value window that shows a connection's
// properties and the BDE information, and the routines that fill it.
#pragma once

#include <QDialog>
#include <QRect>
#include <QString>
#include <QStringList>
#include <utility>
#include <vector>

class QPushButton;

namespace tavix::ui {
class TCanvas;
class TCustomGrid;
class TStringGrid;
}

namespace tavix::app {

class TfrmDSProperties : public QDialog {
    Q_OBJECT
public:
    explicit TfrmDSProperties(QWidget* parent = nullptr);

    ui::TStringGrid* sgProperties = nullptr;
    QPushButton* btnOk = nullptr;

    // One row per line below the header: the text before the first "=" and
    // the text after it; a line without "=" gives an empty row.
    void ShowLines(const QStringList& lines);
    void ShowRows(const std::vector<std::pair<QString, QString>>& rows);

private:
    // The header row bold and centred, the names right-aligned.
    static void sgPropertiesDrawCell(ui::TCustomGrid& grid, ui::TCanvas& canvas, int col, int row,
                                     const QRect& rect);
};

// What the BDE substitute reports about itself for its information page.
struct TBDEInformation {
    QString ConfigFile;      // the registry's configuration-file value
    int EngineVersion = 0;   // hundredths
    int InterfaceLevel = 0;  // hundredths
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0;
    bool LocalShare = false;
    QString NetworkType;
    bool NetworkShare = false;
    QString NetUserName;
    QString LanguageDriver;
    int Drivers = 0, Clients = 0, Sessions = 0, Databases = 0, Cursors = 0;
    int BufferSize = 0, HeapSize = 0;
};

// The sixteen labelled rows of the BDE information page.
std::vector<std::pair<QString, QString>> BDEInformationRows(const TBDEInformation& info);

} // namespace tavix::app
