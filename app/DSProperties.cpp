// The properties window and the layout of the BDE information rows.
#include "app/DSProperties.h"

#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tavix::app {

// Row 0 holds the headings as ordinary cells and the table's own headers are hidden, so data
// starts at row 1. ShowRows relies on this.
TfrmDSProperties::TfrmDSProperties(QWidget* parent)
    : QDialog(parent)
{
    setObjectName("frmDSProperties");
    setWindowTitle("DataSource Properties");
    resize(464, 268);
    sgProperties = new QTableWidget(1, 2, this);
    sgProperties->setObjectName("sgProperties");
    sgProperties->setColumnWidth(0, 160);
    sgProperties->setColumnWidth(1, 262);
    sgProperties->verticalHeader()->setDefaultSectionSize(20);
    sgProperties->verticalHeader()->hide();
    sgProperties->horizontalHeader()->hide();
    sgProperties->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sgProperties->setWordWrap(true);
    // The table takes ownership of each cell passed to setItem, so nothing here is deleted by
    // hand.
    auto setHeader = [this](int column, const QString& text) {
        auto* cell = new QTableWidgetItem(text);
        QFont bold = cell->font();
        bold.setBold(true);
        cell->setFont(bold);
        cell->setTextAlignment(Qt::AlignCenter);
        cell->setBackground(palette().color(QPalette::Button));
        sgProperties->setItem(0, column, cell);
    };
    setHeader(0, "Parameter");
    setHeader(1, "Value");

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    btnOk = new QPushButton("&Close", this);
    btnOk->setObjectName("btnOk");
    // Enter presses this button; with editing switched off, no cell needs that key.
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

// Replaces everything below the heading row. Three pairs give four rows, with data in rows 1 to 3.
// It can be called again: a smaller count drops the surplus rows, setItem deletes the cell it
// replaces, and an empty vector leaves the headings alone.
void TfrmDSProperties::ShowRows(const std::vector<std::pair<QString, QString>>& rows)
{
    sgProperties->setRowCount(static_cast<int>(rows.size()) + 1);
    int row = 1;
    for (const auto& [name, value] : rows) {
        auto* nameCell = new QTableWidgetItem(name);
        nameCell->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        nameCell->setBackground(palette().color(QPalette::Button));
        sgProperties->setItem(row, 0, nameCell);
        sgProperties->setItem(row, 1, new QTableWidgetItem(value));
        ++row;
    }
}

// Turns "name=value" lines into pairs for ShowRows. A line without an equals sign becomes a pair
// of empty strings, which shows as a blank row.
void TfrmDSProperties::ShowLines(const QStringList& lines)
{
    std::vector<std::pair<QString, QString>> rows;
    for (const QString& line : lines) {
        // Only the first equals sign splits, so a value may contain more: "Filter=a=b" gives
        // "Filter" and "a=b".
        const auto equals = line.indexOf('=');
        if (equals < 0)
            rows.emplace_back();
        else
            rows.emplace_back(line.left(equals), line.mid(equals + 1));
    }
    ShowRows(rows);
}

// Builds the rows in display order, ready for ShowRows, with each value already formatted as text.
std::vector<std::pair<QString, QString>> BDEInformationRows(const TBDEInformation& info)
{
    // A fixed locale keeps weekday and month names in English whatever the user's system language
    // is.
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    auto onOff = [](bool on) { return QString(on ? "ON" : "OFF"); };
    // "dddd, mmmm dd, yyy hh:nn": weekday and month names in full, seconds 0.
    const QDateTime versionDate(QDate(info.Year, info.Month, info.Day), QTime(info.Hour, info.Minute, 0));
    // Keeps the text before the first semicolon: "a.cfg;b" gives "a.cfg", and a value without one
    // is kept whole.
    const QString configFile = info.ConfigFile.section(';', 0, 0);
    // Both version numbers arrive as whole hundredths, so 520 shows as "5.20"; dividing by 100.0
    // rather than 100 keeps the fraction. An invalid date or time gives an empty Version Date
    // instead of an error.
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
