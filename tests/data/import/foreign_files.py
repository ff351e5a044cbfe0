#!/usr/bin/python3
"""Files that other programs write, holding awkward rows, for the importers.

  foreign_files.py rows              prints the rows as JSON (the truth the
                                     imports are compared with)
  foreign_files.py write KIND FOLDER writes FOLDER/people.KIND: xls or html
                                     by LibreOffice headless from a flat
                                     OpenDocument sheet, dbf (with
                                     people.fpt) by python3-dbf as a FoxPro
                                     table

Every row has the columns ID, NAME, AMOUNT, DAY, FLAG, MEMO; None is NULL.
Dates are ISO texts.
"""
import datetime
import json
import os
import subprocess
import sys
from xml.sax.saxutils import escape

import dbf

NAMES = ["ID", "NAME", "AMOUNT", "DAY", "FLAG", "MEMO"]
ROWS = [
    [1, "Smith, John", 1234.5, "1899-12-30", True, "line one\nline two"],
    [2, 'say "hi" & <go>', -0.25, "1900-02-28", False, "0123456789" * 40],
    [3, "=1+2", 0.0, "2024-02-29", None, "a;b,c"],
    [4, None, None, None, None, None],
]


def fods_cell(value, kind):
    if value is None:
        return "<table:table-cell/>"
    if kind == "float":
        return ('<table:table-cell office:value-type="float" office:value="%r"><text:p>%r</text:p>'
                "</table:table-cell>" % (value, value))
    if kind == "date":
        return ('<table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="%s">'
                "<text:p>%s</text:p></table:table-cell>" % (value, value))
    if kind == "boolean":
        word = "true" if value else "false"
        return ('<table:table-cell office:value-type="boolean" office:boolean-value="%s"><text:p>%s</text:p>'
                "</table:table-cell>" % (word, word.upper()))
    # A line break in a sheet cell is a new paragraph.
    paragraphs = "".join("<text:p>%s</text:p>" % escape(line) for line in value.split("\n"))
    return '<table:table-cell office:value-type="string">%s</table:table-cell>' % paragraphs


def write_sheet(folder, target):
    kinds = ["float", "string", "float", "date", "boolean", "string"]
    rows = [[fods_cell(name, "string") for name in NAMES]]
    rows += [[fods_cell(value, kind) for value, kind in zip(row, kinds)] for row in ROWS]
    body = "".join("<table:table-row>%s</table:table-row>" % "".join(cells) for cells in rows)
    document = (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"'
        ' xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"'
        ' xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"'
        ' xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"'
        ' xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"'
        ' office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">'
        '<office:automatic-styles><number:date-style style:name="N1"><number:year number:style="long"/>'
        '<number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text>'
        '<number:day number:style="long"/></number:date-style>'
        '<style:style style:name="ce1" style:family="table-cell" style:data-style-name="N1"/>'
        "</office:automatic-styles><office:body><office:spreadsheet>"
        '<table:table table:name="People">%s</table:table>'
        "</office:spreadsheet></office:body></office:document>" % body)
    source = os.path.join(folder, "people.fods")
    with open(source, "w", encoding="utf-8") as f:
        f.write(document)
    profile = "file://" + os.path.join(folder, "profile")
    run = subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--norestore",
                          "--convert-to", target, "--outdir", folder, source],
                         capture_output=True, timeout=300)
    if run.returncode != 0 or not os.path.exists(os.path.join(folder, "people." + target)):
        sys.exit("soffice could not write %s: %s" % (target, run.stderr.decode("utf-8", "replace")))


def write_table(folder):
    table = dbf.Table(os.path.join(folder, "people.dbf"),
                      "ID N(5,0); NAME C(40); AMOUNT N(12,4); DAY D; FLAG L; MEMO M",
                      dbf_type="fp", codepage="cp1252")
    table.open(dbf.READ_WRITE)
    for row in ROWS:
        day = datetime.date.fromisoformat(row[3]) if row[3] else None
        table.append((row[0], row[1], row[2], day, row[4], row[5]))
    table.close()


def main():
    if sys.argv[1] == "rows":
        print(json.dumps({"names": NAMES, "rows": ROWS}))
    elif sys.argv[1] == "write" and sys.argv[2] in ("xls", "html"):
        write_sheet(sys.argv[3], sys.argv[2])
    elif sys.argv[1] == "write" and sys.argv[2] == "dbf":
        write_table(sys.argv[3])
    else:
        sys.exit("unknown command " + sys.argv[1])


if __name__ == "__main__":
    main()
