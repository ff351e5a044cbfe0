// The properties window and the layout of the BDE information rows.
#include "app/dialogs/DSProperties.h"

#include "platform/ui/StringGrid.h"

#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

namespace tavix::app {

// Shows name and value pairs in a two-column grid under a fixed header row. Text lines of the form
// name=value are split by ShowLines and passed on to ShowRows, which writes the cells;
// BDEInformationRows returns pairs of the same shape. While painting, the grid calls back into
// sgPropertiesDrawCell, which draws the header and the names itself and leaves the values to the
// grid.
TfrmDSProperties::TfrmDSProperties(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("frmDSProperties");
    setWindowTitle("DataSource Properties");
    resize(464, 268);
    sgProperties = new ui::TStringGrid(this);
    sgProperties->setObjectName("sgProperties");
    sgProperties->SetColCount(2);
    sgProperties->SetRowCount(2);
    sgProperties->SetFixedCols(1);
    sgProperties->SetFixedRows(1);
    sgProperties->SetDefaultRowHeight(20);
    sgProperties->SetColWidths(0, 160);
    sgProperties->SetColWidths(1, 262);
    sgProperties->SetOptions(sgProperties->Options().Include(ui::TGridOption::goColSizing));
    sgProperties->SetCells(0, 0, "Parameter");
    sgProperties->SetCells(1, 0, "Value");
    // The drawing depends on the cell's position alone, so the grid's draw state is dropped here.
    sgProperties->OnDrawCell = [](ui::TCustomGrid& grid, ui::TCanvas& canvas, int col, int row, const QRect& rect,
                                  ui::TGridDrawState) { sgPropertiesDrawCell(grid, canvas, col, row, rect); };

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    btnOk = new QPushButton("&Close", this);
    btnOk->setObjectName("btnOk");
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sgProperties, 1);
    layout->addWidget(line);
    layout->addLayout(buttons);
}

void TfrmDSProperties::ShowRows(const std::vector<std::pair<QString, QString>>& rows)
{
    // The grid is sized before the cells are written, with one row more than the pairs for the
    // header: three pairs give four rows and fill rows 1 to 3.
    sgProperties->SetRowCount(static_cast<int>(rows.size()) + 1);
    int row = 1;
    for (const auto& [name, value] : rows) {
        sgProperties->SetCells(0, row, name);
        sgProperties->SetCells(1, row, value);
        ++row;
    }
}

void TfrmDSProperties::sgPropertiesDrawCell(ui::TCustomGrid& grid, ui::TCanvas& canvas, int col, int row,
                                            const QRect& rect)
{
    // The value cells keep the grid's own drawing.
    if (row > 0 && col > 0)
        return;
    // The cast holds because the handler is installed on sgProperties alone, which is a
    // TStringGrid.
    const QString text = static_cast<ui::TStringGrid&>(grid).Cells(col, row);
    canvas.FillRect(rect);
    QFont font = canvas.Font();
    // Bold is set or cleared explicitly, so the result does not depend on the font the canvas
    // arrives with.
    font.setBold(row == 0);
    canvas.SetFont(font);
    // A rectangle 160 pixels wide leaves 153 for the text.
    const QRect inner = rect.adjusted(2, 2, -5, 0);
    const int alignment = row == 0 ? Qt::AlignHCenter : Qt::AlignRight;
    // The cell is already filled, so the text is drawn with a clear brush, which is switched back
    // afterwards for later drawing.
    canvas.SetBrushClear(true);
    canvas.DrawText(inner, alignment | Qt::AlignTop | Qt::TextWordWrap, text);
    canvas.SetBrushClear(false);
}

void TfrmDSProperties::ShowLines(const QStringList& lines)
{
    std::vector<std::pair<QString, QString>> rows;
    for (const QString& line : lines) {
        // Only the first "=" splits: "a=b=c" gives the name "a" and the value "b=c".
        const auto equals = line.indexOf('=');
        if (equals < 0)
            rows.emplace_back();
        else
            rows.emplace_back(line.left(equals), line.mid(equals + 1));
    }
    ShowRows(rows);
}

std::vector<std::pair<QString, QString>> BDEInformationRows(const TBDEInformation& info)
{
    // The locale is fixed so that the weekday and month names stay English whatever the user's
    // settings.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    auto onOff = [](bool on) { return QString(on ? "ON" : "OFF"); };
    // "dddd, mmmm dd, yyy hh:nn": weekday and month names in full, seconds 0.
    const QDateTime versionDate(QDate(info.Year, info.Month, info.Day), QTime(info.Hour, info.Minute, 0));
    // The value may hold several parts separated by ";", of which the first is shown; without a
    // ";" the whole text is.
    const QString configFile = info.ConfigFile.section(';', 0, 0);
    // Versions are held in hundredths, so 520 is shown as "5.20". The default zeros form no valid
    // date, and the version date is then an empty text.
    return {
        {"CFG File Path", configFile},
        {"Engine Version", QString::asprintf("%.2f", info.EngineVersion / 100.0)},
        {"Interface Level", QString::asprintf("%.2f", info.InterfaceLevel / 100.0)},
        {"Version Date", english.toString(versionDate, "dddd, MMMM dd, yyyy hh:mm")},
        {"Local Share", onOff(info.LocalShare)},
        {"Network Type", info.NetworkType},
        {"Network Share", onOff(info.NetworkShare)},
        {"Net User Name", info.NetUserName},
        {"Language Driver", info.LanguageDriver},
        {"Active Drivers", QString::number(info.Drivers)},
        {"Active Clients", QString::number(info.Clients)},
        {"Active Sessions", QString::number(info.Sessions)},
        {"Active Databases", QString::number(info.Databases)},
        {"Active Cursors", QString::number(info.Cursors)},
        {"Buffer Size", QString::number(info.BufferSize)},
        {"Heap Size", QString::number(info.HeapSize)},
    };
}

} // namespace tavix::app
