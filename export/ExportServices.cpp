// The services the base components offer their writers: field texts and
// cell kinds, system variables, style colours, the texts by id, the progress
// window and mail delivery of the result.
#include "export/ExCnst.h"
#include "export/ExportDS.h"
#include "export/KVEEngDB.h"
#include "export/KVEEngWW.h"
#include "export/KVEUtils.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/sys/FileNames.h"
#include "platform/sys/TextRoutines.h"
#include "platform/ui/DesktopMail.h"
#include "platform/ui/Dialogs.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>


namespace tavix::exporter {

using tavix::db::TFieldType;

void TKVECustomBaseComponent::GetLanguageString(int id, std::string& text)
{
    // The built-in text goes in before the event runs, so a handler that knows only some ids can
    // leave the rest alone and the default stands.
    text = TextOf(id);
    if (OnGetLanguageString)
        OnGetLanguageString(*this, id, text);
}

std::string TKVECustomBaseComponent::LanguageString(int id)
{
    std::string text;
    GetLanguageString(id, text);
    return text;
}

// Works in two passes: first the text is made, raw without soFieldMask or formatted with it, then
// BlankIfZero may empty it again. The second pass tests the field's value and not the text, so an
// integer 0 shown through a mask as "0.00" is still blanked.
void TKVECustomBaseComponent::GetFieldText(tavix::db::TField* field, std::string& text)
{
    // Cleared ahead of the null check, since callers reuse the string and a missing field must not
    // repeat the previous cell's text.
    text.clear();
    if (!field)
        return;
    // Written into the text given, which keeps its room from cell to cell.
    if (!Options.Contains(TKVOption::soFieldMask))
        field->AsString(text);
    else if (field->DataType() == TFieldType::ftBoolean)
        text = field->IsNull() ? std::string() : field->AsBoolean() ? DataFormats.BooleanTrue : DataFormats.BooleanFalse;
    else
        field->DisplayText(text);
    if (!BlankIfZero)
        return;
    switch (field->DataType()) {
    case TFieldType::ftSmallint: case TFieldType::ftInteger: case TFieldType::ftWord: case TFieldType::ftFloat:
    case TFieldType::ftCurrency: case TFieldType::ftBCD: case TFieldType::ftAutoInc: case TFieldType::ftLargeint:
        if (field->IsNull() || field->AsFloat() == 0)
            text.clear();
        break;
    case TFieldType::ftDate: case TFieldType::ftTime: case TFieldType::ftDateTime:
        if (field->IsNull() || field->AsDateTime() == 0)
            text.clear();
        break;
    // Types without a notion of zero are blanked only for null; a string field holding "0" keeps
    // its text.
    default:
        if (field->IsNull())
            text.clear();
    }
}

void TKVExportBaseComponent::GetStyleColor(int row, TColor& color) const
{
    // The plain style leaves the caller's colour as it came in, so the caller must set it
    // beforehand.
    if (ExportStyle.Style() == TKVEStyle::esNormal)
        return;
    // Row 3 takes OddColor and row 4 EvenColor.
    color = row % 2 != 0 ? ExportStyle.OddColor : ExportStyle.EvenColor;
}

TCellType TKVExportBaseComponent::GetFieldCellType(tavix::db::TField* field, bool checkValue) const
{
    // A column without a field is treated as text, matching the empty text GetFieldText gives for
    // it.
    if (!field)
        return TCellType::ctString;
    // The value is read only to find a zero to blank: otherwise a text or
    // memo would be copied into a variant for every cell written.
    if (!checkValue)
        return PlainCellType(field->DataType());
    return FieldTypeToCellType(field->DataType(), field->Value(), true);
}

// Names match without regard to case. An unknown name leaves the value untouched, so the caller
// can preset a fallback.
void TKVExportBaseComponent::GetSysVarValue(const std::string& name, Variant& value) const
{
    using tavix::sys::SameText;
    if (SameText(name, "ROWNO")) {
        // Turns the output row into a data row number by taking off the header lines and the title
        // rows. With two header lines, a title and a blank row after it, CurrentRow 4 gives 4 + 1
        // - 2 - 2 = 1. The title allowance must stay the same as in FirstDataRow.
        int row = Statistic.CurrentRow + 1 - int(Header.size());
        if (AddTitle)
            row -= Options.Contains(TKVOption::soBlankRowAfterCaptions) ? 2 : 1;
        value = Variant(row);
    } else if (SameText(name, "COLNO")) {
        value = Variant(Statistic.CurrentColumn);
    } else if (SameText(name, "COUNT")) {
        value = Variant(Statistic.TotalCount);
    } else if (SameText(name, "ERRCOUNT")) {
        value = Variant(Statistic.TotalErrors);
    } else if (SameText(name, "GENERATOR")) {
        value = Variant(KeyGenerator);
    }
}

int TKVExportBaseComponent::FirstDataRow() const
{
    // Counts from 1: two header lines, a title and a blank row after it put the first record on
    // row 1 + 2 + 2 = 5.
    int row = 1 + int(Header.size());
    if (AddTitle)
        row += Options.Contains(TKVOption::soBlankRowAfterCaptions) ? 2 : 1;
    return row;
}

void TKVExportBaseComponent::PadWithZeros(const std::string& text, int length, std::string& result, bool left)
{
    // Text already at or over the length is passed on whole, never cut. For length 3, "7" becomes
    // "007" with left set and "700" without it.
    result = text;
    if (int(text.size()) >= length)
        return;
    std::string zeros(std::size_t(length) - text.size(), '0');
    result = left ? zeros + text : text + zeros;
}

tavix::db::TDataSet* TKVExportBaseComponent::GetSourceDataSet() const
{
    // During a run the engine's own dataset wins over the properties; the ColumnSource setting and
    // the grid are consulted only when the active engine is absent or not a database one.
    if (auto* dbEngine = qobject_cast<TKVECustomDBDataEngine*>(activeEngine_.data()))
        return dbEngine->GetDataset();
    if (ColumnSource == TColumnSource::csDataSet)
        return DataSet();
    return GridDataSource(grid_);
}

bool TKVExportBaseComponent::HasMemoColumns() const
{
    // Hidden memo columns do not count.
    for (int i = 0; i < Columns.Count(); ++i)
        if (Columns[i].Visible && Columns[i].DataType == TCellType::ctMEMO)
            return true;
    return false;
}

bool TKVExportBaseComponent::ForceFileDir(const std::string& fileName)
{
    std::string folder;
    ExcludeTrailingDelimiter(tavix::sys::ExtractFilePath(fileName), folder);
    // A bare file name has no folder to make and succeeds at once; otherwise the folder is created
    // only if it does not exist yet.
    return folder.empty() || DirExists(folder) || ForceDirs(folder);
}

bool TKVExportBaseComponent::ShowProcessDialog(const std::string& caption, const std::string& status,
                                               const std::string& cancelCaption, int min, int max, int position)
{
    // Only one window exists at a time. Closing the former one also saves its cancel state in
    // canceled_ before it is deleted.
    CloseProcessDialog();
    try {
        process_ = new TfrmKVEProcess();
        QApplication::processEvents();
        process_->setWindowTitle(QString::fromStdString(caption));
        process_->lblStatus->setText(QString::fromStdString(status));
        process_->btnCancel->setText(QString::fromStdString(cancelCaption));
        process_->ProgressBar->setRange(min, max);
        process_->ProgressBar->setValue(position);
        // A range of 0 to 0 means the total is unknown, so the bar is hidden and only the status
        // text shows.
        process_->ProgressBar->setVisible(min != 0 || max != 0);
        process_->SetAnimating(true);
        process_->show();
        QApplication::processEvents();
        // Handling events can run code that destroys the window. The QPointer then reads null, and
        // this is reported like any other failure to open it.
        if (!process_)
            throw tavix::sys::Exception(TextOf(9));
        return true;
    } catch (const std::exception&) {
        tavix::ui::MessageDlg(QString::fromLatin1(TextOf(9).c_str()), tavix::ui::TMsgDlgType::mtError,
                              {tavix::ui::TMsgDlgBtn::mbOK});
        // The pointer may already be null here, which delete accepts.
        delete process_.data();
        process_ = nullptr;
        return false;
    }
}

// The order matters: a record refused by OnBeforeRecord returns before OnProgress, so that event
// is not raised for it. rsStop comes only from an abort in OnProgress; a cancel made in the window
// is read through Canceled().
TKVExportBaseComponent::TRecordStep TKVExportBaseComponent::BeginRecordStep(int count)
{
    if (AnimatedStatus)
        UpdateProcessDialog(LanguageString(8), count);
    bool accept = true;
    if (OnBeforeRecord)
        OnBeforeRecord(*this, accept);
    if (!accept)
        return TRecordStep::rsSkip;
    bool abort = false;
    // Engine() raises if the source was freed meanwhile, for example by the handler just called.
    if (OnProgress)
        OnProgress(*this, count, Engine().GetRecordCount(), abort);
    if (abort) {
        SetCanceled(true);
        return TRecordStep::rsStop;
    }
    return TRecordStep::rsWrite;
}

void TKVExportBaseComponent::EndRecordStep()
{
    bool abort = false;
    if (OnAfterRecord)
        OnAfterRecord(*this, abort);
    // The record is already written, so the abort only sets the flag; the writer's loop has to ask
    // Canceled() before going on.
    if (abort)
        SetCanceled(true);
}

bool TKVExportBaseComponent::UpdateProcessDialog(const std::string& text, int number)
{
    // With an UpdateStep of 50, record 100 goes on to the window and 101 returns here. True is
    // returned even without a window, since nothing was due.
    if (Statistic.UpdateStep > 0 && number % Statistic.UpdateStep != 0)
        return true;
    if (!process_)
        return false;
    // The window is brought up to date (and a Cancel press seen) a few times
    // a second at most: setting its label and bar for every record, each
    // change passed on to the widgets' observers, cost more than writing the
    // record, and no one reads them faster than they are drawn.
    constexpr qint64 kRefreshMs = 50;
    if (!processShown_.isValid() || processShown_.elapsed() >= kRefreshMs) {
        process_->lblStatus->setText(QString::fromStdString(text) + QStringLiteral(" (") + QString::number(number)
                                     + QLatin1Char('/') + QString::number(process_->ProgressBar->maximum())
                                     + QLatin1Char(')'));
        process_->ProgressBar->setValue(number);
        // The repaint draws at once, and the event pass after it lets a press on Cancel arrive
        // while the export loop holds the thread.
        process_->repaint();
        QApplication::processEvents();
        // Restarted after the drawing, so the 50 ms pause does not include the time the drawing
        // took.
        processShown_.start();
    }
    return true;
}

bool TKVExportBaseComponent::CloseProcessDialog()
{
    if (!process_)
        return false;
    try {
        // The cancel state outlives the window.
        canceled_ = canceled_ || process_->Canceled;
        process_->SetAnimating(false);
        delete process_.data();
        process_ = nullptr;
        QApplication::processEvents();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TKVExportBaseComponent::Canceled() const
{
    // The window's flag is the answer while it is open, and canceled_ once it is gone; SetCanceled
    // writes to the same place this reads.
    return process_ ? process_->Canceled : canceled_;
}

void TKVExportBaseComponent::SetCanceled(bool value)
{
    if (process_)
        process_->Canceled = value;
    else
        canceled_ = value;
}

namespace {

// Compared with the string's size in bytes after a CC: or BCC: prefix is removed; 256 still passes
// and 257 is refused.
constexpr int kRecipientLimit = 256;

// Whether a mail client can take the message: an installed one (tests) or xdg-email on PATH.
bool MailClientAvailable()
{
    // Installing a client hands back the one before it, so the current client is read by swapping
    // in null and must be put back straight away.
    tavix::ui::MailClient* installed = tavix::ui::InstallMailClient(nullptr);
    tavix::ui::InstallMailClient(installed);
    return installed || !QStandardPaths::findExecutable(QStringLiteral("xdg-email")).isEmpty();
}

} // namespace

int TKVECustomBaseComponent::SendMail(const std::string& fileName, const std::string& text)
{
    tavix::ui::TMailMessage message;
    message.subject = QString::fromStdString(SendTo.EMailSubject.empty() ? KeyGenerator : SendTo.EMailSubject);
    // Given a text, the message carries it below the configured body and the file is not attached;
    // without one, the file goes as an attachment.
    if (!text.empty()) {
        message.body = QString::fromStdString(SendTo.EMailBody + "\r\n" + text);
    } else {
        message.body = QString::fromStdString(SendTo.EMailBody);
        message.attachments << QString::fromStdString(fileName);
    }
    std::vector<std::string> entries;
    // Cuts a list at its semicolons and marks each piece with the prefix, so the three lists can
    // share one loop below: "a;b" with "CC:" yields "CC:a" and "CC:b". A blank list adds nothing.
    auto split = [&](const std::string& list, const char* prefix) {
        std::string trimmed = tavix::sys::Trim(list);
        if (trimmed.empty())
            return;
        std::size_t start = 0;
        while (true) {
            std::size_t cut = trimmed.find(';', start);
            entries.push_back(prefix + trimmed.substr(start, cut == std::string::npos ? cut : cut - start));
            if (cut == std::string::npos)
                break;
            start = cut + 1;
        }
    };
    split(SendTo.EMailRecipient, "");
    split(SendTo.EMailCC, "CC:");
    split(SendTo.EMailBCC, "BCC:");
    // Once an address is refused this is not reset, so a single overlong one keeps the whole
    // message from being sent.
    int result = tavix::ui::SUCCESS_SUCCESS;
    for (const std::string& entry : entries) {
        tavix::ui::TMailRecipient recipient;
        std::string address = entry;
        // The prefix decides the class and is then removed. Because it is read from the entry
        // itself, "cc:" typed in front of an address in the main recipient list works too. "BCC:"
        // cannot match here, as its first three characters are "BCC".
        if (tavix::sys::AnsiUpperCase(entry.substr(0, 3)) == "CC:") {
            recipient.recipientClass = tavix::ui::TMailRecipientClass::rcCC;
            address = entry.substr(3);
        } else if (tavix::sys::AnsiUpperCase(entry.substr(0, 4)) == "BCC:") {
            recipient.recipientClass = tavix::ui::TMailRecipientClass::rcBCC;
            address = entry.substr(4);
        }
        // The mail interface holds at most 256 characters; a longer address is refused, not cut.
        if (address.size() > std::size_t(kRecipientLimit))
            result = tavix::ui::MAPI_E_INVALID_RECIPS;
        recipient.address = QString::fromStdString(address);
        message.recipients.push_back(recipient);
    }
    // The message always opens in the mail client for the user to send:
    // the desktop hand-over has no unattended sending.
    if (result == tavix::ui::SUCCESS_SUCCESS)
        result = MailClientAvailable() ? tavix::ui::SendMailMessage(message) : -1;
    // The option silences only the message box; the caller gets the result either way.
    if (result != 0 && Options.Contains(TKVOption::soShowMessage)) {
        // The number alone does not tell the user what to do about it.
        const QString reason = result == -1 ? QStringLiteral("No mail client is configured on this computer.")
            : result == tavix::ui::MAPI_E_FAILURE
                ? QStringLiteral("The mail client could not take the message; check that one is configured.")
                : tavix::ui::MapiResultText(result);
        tavix::ui::MessageDlg(QStringLiteral("Error sending mail (") + QString::number(result) + QStringLiteral("): ")
                                  + reason,
                              tavix::ui::TMsgDlgType::mtError, {tavix::ui::TMsgDlgBtn::mbOK});
    }
    return result;
}

} // namespace tavix::exporter
