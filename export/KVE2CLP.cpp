// The clipboard writer's hooks and its mail action.

#include "export/KVE2CLP.h"

#include "platform/sys/CodePages.h"
#include "platform/sys/TextEncoding.h"

#include <QClipboard>
#include <QGuiApplication>

namespace tavix::exporter {

// The tab keeps the columns apart in the pasted text; spreadsheets split such text into cells.
TKVExportToClipboard::TKVExportToClipboard(QObject* parent) : TKVExportToText(parent)
{
    Separator = '\t';
    SetTableType(TTableTypeExport::teClipboard);
}

QString TKVExportToClipboard::ClipboardUnicode() const
{
    // The clipboard holds Unicode: the bytes go back through the page they were written in.
    const int page = OutputCodePage();
    // QString::fromStdString reads its bytes as UTF-8, so text in that page needs no conversion,
    // while text in another page must be converted first.
    if (page == tavix::sys::kUtf8CodePage)
        return QString::fromStdString(ClipboardText);
    return QString::fromStdString(
        tavix::sys::CodePageToUtf8(ClipboardText, page, tavix::sys::TUnmappable::umSubstitute));
}

void TKVExportToClipboard::RunActionAfterExport()
{
    // The mail text is read back from the clipboard because CloseFile has already emptied
    // ClipboardText. After a merge it therefore includes what was there before.
    switch (ActionAfterExport) {
    case TActionAfterExport::aeEMail:
        SendMail(std::string(), QGuiApplication::clipboard()->text().toStdString());
        break;
    case TActionAfterExport::aeOpenView:
        // There is no clipboard viewer to open.
        break;
    case TActionAfterExport::aeNone:
        TKVExportToText::RunActionAfterExport();
        break;
    }
}

void TKVExportToClipboard::WriteString(const std::string& text)
{
    TKVExportToText::WriteString(text);
    ClipboardText += text;
}

void TKVExportToClipboard::WriteFileBegin()
{
    TKVExportToText::WriteFileBegin();
    // Text left by a run that never reached CloseFile must not lead the new one.
    ClipboardText.clear();
}

void TKVExportToClipboard::OpenFile(const std::string&, int number)
{
    // The file name is dropped: part 0 opens with an empty one.
    if (number == 0)
        TKVExportToText::OpenFile(std::string(), number);
}

void TKVExportToClipboard::CloseFile()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    QString text = ClipboardUnicode();
    // Old text comes first, joined without a separator.
    if (Options.Contains(TKVOption::soMergeData))
        text = clipboard->text() + text;
    clipboard->setText(text);
    ClipboardText.clear();
    TKVExportToText::CloseFile();
}

} // namespace tavix::exporter
