// The text writer aimed at the desktop clipboard: header lines, titles and
// data rows (never footer lines) become the clipboard's text, appended to
// what is there with soMergeData; mail can carry the text after the run.
#pragma once

#include "export/KVE2TXT.h"

namespace tavix::exporter {

class TKVExportToClipboard : public TKVExportToText {
    Q_OBJECT
public:
    explicit TKVExportToClipboard(QObject* parent = nullptr);

protected:
    void RunActionAfterExport() override;
    void WriteString(const std::string& text) override;
    void WriteFileBegin() override;
    // One part only: the clipboard needs no numbered files, so RowsPerFile is ignored.
    void OpenFile(const std::string& fileName, int number) override;
    void CloseFile() override;

    // The output bytes of the run, in the writer's code page.
    std::string ClipboardText;

private:
    QString ClipboardUnicode() const;
};

} // namespace tavix::exporter
