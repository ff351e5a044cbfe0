// Every window of the program at its default size, with the default font and
// once with a font a quarter larger: no text wider than its room, no literal
// "&" where a mnemonic was meant, no minimum size beyond a small screen.
#include "app/windows_fit/TextFit.h"
#include "app/windows_fit/WindowList.h"

#include "platform/sys/ProgramFolder.h"
#include "platform/ui/StringGrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavix::app::testing {

namespace {

// Runs the text-fit check first on a window built with known faults, then on the program's window
// list at two font scales. In the second test a FontScope sets the application font for one pass
// of the loop, and the entries from EveryWindow() open their windows while it is in force. Each
// entry hands its window to a callback that collects what TextFitFaults returns. An empty result
// there is worth something because the first test shows that the check does report faults.
class FontScope {
public:
    explicit FontScope(double scale) : saved_(QApplication::font())
    {
        QFont font = saved_;
        font.setPointSizeF(saved_.pointSizeF() * scale);
        QApplication::setFont(font);
    }
    ~FontScope() { QApplication::setFont(saved_); }

private:
    QFont saved_;
};

} // namespace

TEST(WindowsFitCheck, FindsTheFaultsItLooksFor)
{
    QWidget window;
    window.setObjectName("frmSample");
    window.resize(300, 200);
    struct Case {
        QWidget* widget;
        const char* name;
        QRect place;
    };
    const Case cases[] = {
        {new QLabel("Background colour of the title:", &window), "lblNarrow", {10, 10, 40, 20}},
        {new QLabel("Date &Order:", &window), "lblLoose", {10, 40, 200, 20}},
        {new QPushButton("&&Thousand", &window), "btnTwice", {10, 70, 200, 24}},
        {new QCheckBox("Put field titles on the first row", &window), "cbBox", {10, 100, 60, 20}},
        {new QGroupBox(" A group title far wider than its box ", &window), "gbGroup", {10, 130, 60, 60}},
        {new QLabel("Fine", &window), "lblFine", {220, 10, 70, 20}},
    };
    for (const Case& c : cases) {
        c.widget->setObjectName(c.name);
        c.widget->setGeometry(c.place);
    }
    auto* combo = new QComboBox(&window);
    combo->setObjectName("cbNarrow");
    combo->addItems({"A", "Exactly coincidence of the whole text"});
    combo->setGeometry(80, 130, 80, 22);
    auto* table = new QTableWidget(2, 1, &window);
    table->setObjectName("tblHeaders");
    table->setHorizontalHeaderLabels({"Destination field name"});
    // The section is 40 px wide, far less than the advance of "Destination field name", so the
    // fault is reported under the header's path, which runs through tblHeaders.
    table->horizontalHeader()->resizeSection(0, 40);
    table->setGeometry(170, 40, 120, 80);
    auto* grid = new ui::TStringGrid(&window);
    grid->setObjectName("sgHeaders");
    grid->SetColCount(2);
    grid->SetRowCount(2);
    grid->SetFixedRows(1);
    // Column 1 gets the narrow width because the text goes into cell (1, 0), which lies in the one
    // fixed row the check reads as headers.
    grid->SetColWidths(1, 30);
    grid->SetCells(1, 0, "Source field");
    grid->setGeometry(170, 130, 120, 60);
    window.show();
    QApplication::processEvents();

    // The lines are joined so that one search by object name covers them all; a faulty widget's
    // name stands in the path that opens its line.
    const QString faults = TextFitFaults(window).join('\n');
    for (const char* name :
         {"lblNarrow", "lblLoose", "btnTwice", "cbBox", "gbGroup", "cbNarrow", "tblHeaders", "sgHeaders"})
        EXPECT_TRUE(faults.contains(name)) << name << " not found in:\n" << faults.toStdString();
    EXPECT_FALSE(faults.contains("lblFine")) << faults.toStdString();

    // 1400 exceeds the 1366 px limit while 500 stays below 768, so the width alone has to raise
    // the fault.
    window.setMinimumSize(1400, 500);
    EXPECT_TRUE(TextFitFaults(window).join('\n').contains("minimum size")) << "a window wider than the screen";
}

TEST(WindowsFitCheck, EveryWindowFitsItsTexts)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    sys::SetProgramFolder(folder.path().toStdString() + "/");
    for (const double scale : {1.0, 1.25}) {
        // The scaled font must be set before an entry is opened, since its widgets take the
        // application font when they are made. At 1.25 a 10 pt font becomes 12.5 pt.
        FontScope font(scale);
        for (const TWindowUnderTest& window : EveryWindow()) {
            SCOPED_TRACE(QString("%1 at font %2 pt").arg(window.Name).arg(QApplication::font().pointSizeF()).toStdString());
            QStringList faults;
            // An entry may call this several times, once for each step or text it shows, so the
            // faults are added up and repeats are removed afterwards.
            window.Open([&faults](QWidget& shown) { faults << TextFitFaults(shown); });
            faults.removeDuplicates();
            EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        }
    }
    // Runs while the temporary directory still exists, because folder is destroyed only at the end
    // of the test.
    sys::SetProgramFolder("");
}

} // namespace tavix::app::testing
