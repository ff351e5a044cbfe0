// Every window of the program at its default size, with the default font and
// once with a font a quarter larger: no text wider than its room, no literal
// "&" where a mnemonic was meant, no minimum size beyond a small screen.
#include "app/windows_fit/TextFit.h"
#include "app/windows_fit/WindowList.h"

#include "platform/sys/ProgramFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tavix::app::testing {

namespace {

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
    window.show();
    QApplication::processEvents();

    const QString faults = TextFitFaults(window).join('\n');
    for (const char* name : {"lblNarrow", "lblLoose", "btnTwice", "cbBox", "gbGroup"})
        EXPECT_TRUE(faults.contains(name)) << name << " not found in:\n" << faults.toStdString();
    EXPECT_FALSE(faults.contains("lblFine")) << faults.toStdString();

    window.setMinimumSize(1400, 500);
    EXPECT_TRUE(TextFitFaults(window).join('\n').contains("minimum size")) << "a window wider than the screen";
}

TEST(WindowsFitCheck, EveryWindowFitsItsTexts)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    sys::SetProgramFolder(folder.path().toStdString() + "/");
    for (const double scale : {1.0, 1.25}) {
        FontScope font(scale);
        for (const TWindowUnderTest& window : EveryWindow()) {
            SCOPED_TRACE(QString("%1 at font %2 pt").arg(window.Name).arg(QApplication::font().pointSizeF()).toStdString());
            QStringList faults;
            window.Open([&faults](QWidget& shown) { faults << TextFitFaults(shown); });
            faults.removeDuplicates();
            EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        }
    }
    sys::SetProgramFolder("");
}

} // namespace tavix::app::testing
