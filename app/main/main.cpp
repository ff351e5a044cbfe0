// Program block: sets the application title, creates the main window and runs
// the message loop.
#include <QApplication>
#include <QMainWindow>

#include "app/AppInfo.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(tavix::app::ProgramTitle);
    QMainWindow window;
    window.setWindowTitle(QApplication::applicationName());
    window.resize(1024, 700);
    window.show();
    return app.exec();
}
