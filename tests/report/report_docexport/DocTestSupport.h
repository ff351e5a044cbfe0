// Sheets and readers of the document exporter tests: a grid of texts laid
// out as a report prints them, an export into a temporary folder, and the
// independent readers (Python's parsers and xlrd, xmllint, ssconvert,
// unrtf, qpdf, pdfinfo, pdftotext) run on the written file.
#pragma once

#include "report/report_emf/OracleRun.h"
#include "report/report_export/ExportTestSheets.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace tavix::report::testing {

using TGrid = std::vector<std::vector<QString>>;

// Texts at row r, column c drawn at (10 + 150 c, 10 + 40 r); an empty text
// draws nothing there.
inline emf::TMetafile GridSheet(const TGrid& grid, int columnStep = 150) {
    std::vector<TSheetText> texts;
    for (std::size_t r = 0; r < grid.size(); ++r)
        for (std::size_t c = 0; c < grid[r].size(); ++c)
            if (!grid[r][c].isEmpty())
                texts.push_back({10 + columnStep * int(c), 10 + 40 * int(r), grid[r][c]});
    return SheetOf(texts);
}

inline emf::TMetafile DrawnSheet(const std::function<void(emf::TMetafileCanvas&)>& draw, int width = kSheetWidth,
                                 int height = kSheetHeight) {
    emf::TMetafile sheet;
    sheet.SetWidth(width);
    sheet.SetHeight(height);
    {
        emf::TMetafileCanvas canvas(sheet, u"Tavix", u"Sheet");
        draw(canvas);
    }
    return sheet;
}

inline QByteArray FileBytes(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Runs a Python script on the file and returns what it prints as JSON.
inline QJsonDocument Python(const QString& script, const QString& path) {
    const auto result = emf::testing::RunOracle(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path});
    EXPECT_EQ(result.ExitCode, 0) << result.Err.toStdString();
    return QJsonDocument::fromJson(result.Out);
}

inline QString Tool(const QString& program, const QStringList& arguments, int* exitCode = nullptr) {
    const auto result = emf::testing::RunOracle(program, arguments);
    if (exitCode)
        *exitCode = result.ExitCode;
    else
        EXPECT_EQ(result.ExitCode, 0) << program.toStdString() << ": " << result.Err.toStdString()
                                      << result.Out.toStdString();
    return QString::fromUtf8(result.Out);
}

// The rows of texts each reader finds, by format.
inline const char* kHtmlRows = R"(
import sys, json
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(s):
        super().__init__(); s.rows=[]; s.cell=None
    def handle_starttag(s, tag, a):
        if tag=='tr': s.rows.append([])
        if tag=='td': s.cell=''
    def handle_endtag(s, tag):
        if tag=='td': s.rows[-1].append(s.cell); s.cell=None
    def handle_data(s, d):
        if s.cell is not None: s.cell+=d
raw=open(sys.argv[1],'rb').read()
import re
cs=re.search(rb'charset=([-\w]+)', raw).group(1).decode()
p=P(); p.feed(raw.decode(cs)); print(json.dumps(p.rows))
)";

inline const char* kXmlRows = R"(
import sys, json
import xml.etree.ElementTree as ET
root=ET.parse(sys.argv[1]).getroot()
rows=[]
for rec in root.findall('RECORD'):
    row=rec.find('ROW')
    rows.append({k: v for k, v in row.attrib.items()})
print(json.dumps(rows))
)";

inline const char* kXlsRows = R"(
import sys, json, xlrd
b=xlrd.open_workbook(sys.argv[1], encoding_override='cp1252', formatting_info=False)
s=b.sheet_by_index(0)
print(json.dumps({'version': b.biff_version, 'rows': [[[s.cell_type(r,c), s.cell_value(r,c)] for c in range(s.ncols)] for r in range(s.nrows)]}))
)";

// Walks WK1/WQ1 records: the BOF version, the range, and every label and
// blank with its column, row, format, prefix and text (DOS page 850; a
// Quattro Pro label holds the text's length after the prefix).
inline const char* kWorksheetRecords = R"(
import sys, json, struct
d=open(sys.argv[1],'rb').read(); i=0; out={'labels':[], 'blanks':[], 'types':[]}
while i+4<=len(d):
    t,n=struct.unpack_from('<HH',d,i); body=d[i+4:i+4+n]; assert len(body)==n, 'record cut short'
    out['types'].append(t)
    if t==0: out['bof']=struct.unpack_from('<H',body)[0]
    if t==6: out['range']=list(struct.unpack_from('<4H',body))
    if t==12: out['blanks'].append(list(struct.unpack_from('<BHH',body)))
    if t==15:
        f,c,r=struct.unpack_from('<BHH',body); assert body[-1]==0
        q=out.get('bof')==0x5120; text=body[7:-1] if q else body[6:-1]
        assert not q or body[6]==len(text), 'label length byte'
        out['labels'].append({'format':f,'col':c,'row':r,'length':n,'prefix':chr(body[5]),'text':text.decode('cp850', 'replace')})
    i+=4+n
    if t==1: break
out['rest']=len(d)-i
print(json.dumps(out))
)";

} // namespace tavix::report::testing
