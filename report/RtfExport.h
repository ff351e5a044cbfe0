// The RTF exporter: every collected cell in one bordered table, fonts and
// colours gathered while the body is written and put in their tables ahead
// of it, pictures as device-independent bitmaps in hexadecimal.
#pragma once

#include "report/SpreadsheetExport.h"

#include <QDateTime>

#include <functional>
#include <vector>

namespace tavix::report {

class TKVRExportToRTF : public TKVRExportToSpreadsheet {
public:
    TKVRExportToRTF() { Collect = kCollectTexts | kCollectLines | kCollectRectangles | kCollectEllipses | kCollectPictures; }

    void Save(const std::string& fileName) override;

    // The creation time written into the document; the clock unless a test
    // sets it.
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };

protected:
    void BeginFile() override;
    void EndFile() override;
    void WriteDimensions(int rows, int columns) override;
    void EndRow() override;
    void WriteCell(TCellContent kind, const TKVRMFERecord* cell, int row, int column, const QString& text,
                   std::uint8_t alignment, ui::TColor color) override;

private:
    // Texts as RTF: "\\", "{" and "}" escaped, bytes above 127 as \'hh and
    // what the code page lacks as \uN?.
    std::string Escaped(const QString& text) const;

    std::vector<QString> fonts_;
    std::vector<ui::TColor> colors_;
    // The body is kept until the tables ahead of it are known.
    std::string body_;
};

// Page units to twips.
int Twips(double value);

} // namespace tavix::report
