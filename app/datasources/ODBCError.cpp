// The "ODBC Error" dialog and the handler that shows it.
#include "app/datasources/ODBCError.h"

#include "app/log/Application.h"
#include "platform/ui/Dialogs.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tavix::app {

TfrmODBCError::TfrmODBCError(const access::odbc::EODBCError& error, QWidget* parent) : QDialog(parent)
{
    setObjectName("frmODBCError");
    setWindowTitle("ODBC Error");
    auto* layout = new QVBoxLayout(this);
    lvRecords = new QTreeWidget(this);
    lvRecords->setObjectName("lvRecords");
    lvRecords->setHeaderLabels({"SQLSTATE", "Native error", "Message"});
    lvRecords->setRootIsDecorated(false);
    lvRecords->setWordWrap(true);
    for (const auto& record : error.Records())
        new QTreeWidgetItem(lvRecords, {QString::fromStdString(record.SqlState), QString::number(record.NativeError),
                                        QString::fromStdString(record.Message)});
    if (error.Records().empty())
        new QTreeWidgetItem(lvRecords, {QString::fromStdString(error.ErrorCode()), QString::number(error.NativeCode()),
                                        QString::fromUtf8(error.what())});
    lvRecords->header()->setStretchLastSection(true);
    lvRecords->setMinimumSize(560, 160);
    layout->addWidget(lvRecords);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOK");
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

void ShowODBCError(const access::odbc::EODBCError& error)
{
    TfrmODBCError dialog(error);
    ui::Execute(dialog);
}

namespace {

// Shows `e` in the pack's dialog when it is one of its errors.
bool ShownAsODBCError(const std::exception_ptr& e)
{
    try {
        std::rethrow_exception(e);
    } catch (const access::odbc::EODBCError& error) {
        ShowODBCError(error);
        return true;
    } catch (...) {
    }
    return false;
}

} // namespace

void InstallODBCErrorHandler()
{
    // The pack's errors are refusals of the data: its dialog shows them
    // wherever the action started, and the program's fault report never does.
    SetDataErrorPresenter([](QObject*, const std::exception_ptr& e) {
        if (!ShownAsODBCError(e))
            ShowException(e);
    });
    SetApplicationExceptionHandler(
        [previous = ApplicationExceptionHandler()](QObject* sender, const std::exception_ptr& e) {
            if (ShownAsODBCError(e))
                return;
            if (previous)
                previous(sender, e);
            else
                ShowException(e);
        });
}

} // namespace tavix::app
