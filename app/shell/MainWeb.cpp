// The main window's two web components: the update archive and the news,
// both fetched over HTTPS from the maker's server, with their texts shown in
// the status bar.
#include "app/shell/Main.h"

#include "app/program/AppInfo.h"
#include "app/web/kvidirect.h"
#include "app/web/kviupdate.h"
#include "platform/sys/DateTime.h"
#include "platform/sys/FormatDateTime.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QStatusBar>

namespace tavix::app {

void TfrmMain::CreateWebComponents()
{
    // Both components get the same host, agent, service and status bar handlers from this one
    // helper; only the object name and the remote file differ. The callbacks capture the main
    // window, which is passed to both components as their owner and must outlive them.
    auto setUp = [this](TKVCustomWebUpdater* component, const char* name, const QString& remote) {
        component->setObjectName(name);
        component->SetAgent("Vorlane WebUpdater");
        component->SetService(TKVIService::isHTTPS);
        component->SetHost(WebUpdateHost);
        component->SetRemoteFileName(remote);
        component->OnProgress = [this](QObject*, qint64 current, qint64 total, bool& abort) {
            KVWebDirectProgress(current, total, abort);
        };
        component->OnActionChange = [this](QObject* sender) { KVWebDirectActionChange(sender); };
        component->OnStatusChange = [this](QObject* sender) { KVWebDirectStatusChange(sender); };
    };
    KVWebDirect = new TKVWebDirect(this);
    setUp(KVWebDirect, "KVWebDirect", "kvinet/news.kvd");
    KVWebDirect->SetTitle("Vorlane WebDirect");
    KVWebUpdater = new TKVWebUpdater(this);
    setUp(KVWebUpdater, "KVWebUpdater", "download/quennel.zip");
    KVWebUpdater->SetLocalFileName("quennel.zip");
    // The archive is kept only when it matches the sum published beside it.
    KVWebUpdater->SetChecksumFileName("download/quennel.zip.sha256");
    KVWebUpdater->OnFileCompare = [this](QObject* sender, bool& equal) { KVWebUpdaterFileCompare(sender, equal); };
}

// A sender of another type leaves the message as it is. Events are processed either way, so the
// new text is painted while the component is still working.
void TfrmMain::KVWebDirectActionChange(QObject* sender)
{
    if (auto* component = qobject_cast<TKVCustomWebComponent*>(sender))
        StatusBar->showMessage(WebActionText(static_cast<int>(component->Action())));
    QApplication::processEvents();
}

void TfrmMain::KVWebDirectStatusChange(QObject* sender)
{
    if (auto* component = qobject_cast<TKVCustomWebComponent*>(sender))
        StatusBar->showMessage(WebStatusText(static_cast<int>(component->Status())));
    QApplication::processEvents();
}

// Answers whether the local archive counts as equal to the remote one. Without a valid remote time
// or an encodable date it returns early, and equal keeps the value the component gave it.
void TfrmMain::KVWebUpdaterFileCompare(QObject* sender, bool& equal)
{
    auto* updater = qobject_cast<TKVCustomWebUpdater*>(sender);
    if (!updater || !updater->RemoteFileTime().isValid())
        return;
    // The date is taken in local time, so a file stamped 23:30 UTC is shown with the next day's
    // date to a user two hours ahead.
    const QDateTime local = updater->RemoteFileTime().toLocalTime();
    sys::TDateTime date = 0;
    if (!sys::TryEncodeDate(local.date().year(), local.date().month(), local.date().day(), date))
        return;
    const QString question = "Do you want to download updated archive (" + QString::number(updater->RemoteSize())
        + " bytes, from " + QString::fromStdString(sys::DateToStr(date)) + ")";
    // The sense is inverted: No sets equal to true, as if there were nothing new, and Yes sets it
    // to false so that the download goes on.
    equal = ui::MessageDlg(question, ui::TMsgDlgType::mtConfirmation, ui::mbYesNo) == ui::TModalResult::mrNo;
}

void TfrmMain::miTavixUpdateClick()
{
    // Only a completed download has a verified archive to unpack; a skipped
    // run has nothing new.
    if (KVWebUpdater->Execute() && KVWebUpdater->Status() == TKVIStatus::wrCompleted)
        ui::MessageDlg("Please close an application and decompress downloaded quennel.zip file",
            ui::TMsgDlgType::mtInformation, {ui::TMsgDlgBtn::mbOK});
}

void TfrmMain::miTavixDirectClick()
{
    // The result is not used here; the user follows the run through the status bar texts set by
    // the callbacks.
    KVWebDirect->Execute();
}

} // namespace tavix::app
