#!/usr/bin/python3
"""Independent readers for the export fidelity tests, none told an encoding
or a layout by hand. Every mode prints {"rows": [[...], ...]} (plus what the
mode adds) on stdout, a null for every value the reader takes for NULL, and
exits non-zero with the reason on stderr when the reader rejects the file.

  csv FILE              python csv, comma and double quote, strict
  dbf FILE              python3-dbfread (fields too), then python3-dbf must
                        open the table and read every record
  xls FILE              python3-xlrd: values, and whether each cell's format
                        is a date format
  convert TOOL FILE     the CSV that ssconvert (Gnumeric) or soffice
                        (LibreOffice) makes of the file, values as shown
  xml FILE              xml.etree: the attributes of every ROW element
  sql FILE              the sqlite3 shell with standard quoting must run the
                        script; rows of the table T from Python's sqlite3
  ldif FILE             python-ldap's LDIF parser: entries as attribute maps
  pdf FILE              pdftotext: the lines of the text
"""
import csv
import datetime
import io
import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


def plain(value):
    if isinstance(value, (datetime.date, datetime.datetime)):
        return value.isoformat()
    if isinstance(value, bytes):
        return value.decode("latin-1")
    if isinstance(value, float) and value == int(value):
        return int(value)
    return value


def read_csv(path):
    raw = open(path, "rb").read()
    text = raw[3:].decode("utf-8") if raw.startswith(b"\xef\xbb\xbf") else raw.decode("utf-8")
    try:
        return {"rows": list(csv.reader(io.StringIO(text, newline=""), strict=True))}
    except csv.Error as error:
        fail("python csv: %s" % error)


def read_dbf(path):
    import dbfread
    table = dbfread.DBF(path, char_decode_errors="strict")
    fields = [{"name": f.name, "type": f.type, "length": f.length, "decimals": f.decimal_count}
              for f in table.fields]
    rows = [[plain(record[f.name]) for f in table.fields] for record in table]
    import dbf
    other = dbf.Table(path)
    try:
        other.open(dbf.READ_ONLY)
        checked = 0
        for record in other:
            for name in other.field_names:
                record[name]
            checked += 1
    except Exception as error:
        fail("python3-dbf: %s: %s" % (type(error).__name__, error))
    finally:
        other.close()
    return {"rows": rows, "fields": fields, "dbf_records": checked}


def read_xls(path):
    import xlrd
    import xlrd.sheet
    from xlrd.formatting import FDT
    # xlrd caps sheets before BIFF 8 at 16,384 rows, the limit of the program
    # versions that wrote them; the 16-bit row field of the records holds 65,536.
    original_init = xlrd.sheet.Sheet.__init__

    def init(self, *args, **kwargs):
        original_init(self, *args, **kwargs)
        self.utter_max_rows = 65536
    xlrd.sheet.Sheet.__init__ = init
    book = xlrd.open_workbook(path, logfile=io.StringIO(), formatting_info=True)
    sheet = book.sheet_by_index(0)
    rows = []
    dates = []
    for r in range(sheet.nrows):
        row = []
        for c in range(sheet.row_len(r)):
            cell = sheet.cell(r, c)
            row.append(None if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK) else plain(cell.value))
            xf = book.xf_list[cell.xf_index] if cell.xf_index is not None and cell.xf_index < len(book.xf_list) \
                else None
            form = book.format_map.get(xf.format_key) if xf is not None else None
            if form is not None and form.type == FDT:
                dates.append([r, c])
        rows.append(row)
    return {"rows": rows, "date_cells": dates}


def convert(tool, path):
    with tempfile.TemporaryDirectory() as folder:
        if tool == "ssconvert":
            target = os.path.join(folder, "out.csv")
            run = subprocess.run(["ssconvert", "-T", "Gnumeric_stf:stf_csv", path, target],
                                 capture_output=True, timeout=120)
        else:
            link = os.path.join(folder, "in" + os.path.splitext(path)[1])
            os.symlink(os.path.abspath(path), link)
            target = os.path.join(folder, "out", "in.csv")
            profile = "file://" + os.path.join(folder, "profile")
            run = subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to",
                                  "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,true",
                                  "--outdir", os.path.join(folder, "out"), link],
                                 capture_output=True, timeout=180)
        if run.returncode != 0 or not os.path.exists(target):
            fail("%s could not read %s: %s" % (tool, path, (run.stderr or run.stdout).decode("utf-8", "replace")))
        with open(target, newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f))
    return {"rows": rows}


def read_xml(path):
    rows = []
    for element in ElementTree.parse(path).iter():
        if element.tag.upper() == "ROW":
            rows.append(dict(element.attrib))
    return {"rows": rows}


def read_sql(path):
    raw = open(path, "rb").read()
    # The shell with double-quoted texts read as names, as standard SQL and
    # PostgreSQL read them, must run the whole script.
    standard = b".dbconfig dqs_dml off\n.dbconfig dqs_ddl off\n" + raw
    run = subprocess.run(["sqlite3", "-bail", ":memory:"], input=standard, capture_output=True)
    if run.returncode != 0:
        fail("sqlite3 (standard quoting): " + run.stderr.decode("utf-8", "replace"))
    # The values come from Python's sqlite3, which runs the script as one
    # text: the shell drops the CR of a line break inside a literal.
    connection = sqlite3.connect(":memory:")
    try:
        connection.executescript(raw.decode("utf-8"))
    except sqlite3.Error as error:
        fail("sqlite3: %s" % error)
    cursor = connection.execute('select * from T')
    names = [d[0] for d in cursor.description]
    rows = [list(row) for row in cursor]
    return {"rows": rows, "names": names}


def read_ldif(path):
    import ldif
    parser = ldif.LDIFRecordList(open(path, "rb"))
    parser.parse()
    rows = []
    for dn, entry in parser.all_records:
        rows.append({name: [v.decode("utf-8") for v in values] for name, values in entry.items()})
    return {"rows": rows}


def read_pdf(path):
    run = subprocess.run(["pdftotext", "-enc", "UTF-8", "-layout", path, "-"], capture_output=True)
    if run.returncode != 0:
        fail("pdftotext: " + run.stderr.decode("utf-8", "replace"))
    return {"rows": [[line] for line in run.stdout.decode("utf-8").splitlines()]}


def main():
    mode = sys.argv[1]
    readers = {"csv": read_csv, "dbf": read_dbf, "xls": read_xls, "xml": read_xml, "sql": read_sql,
               "ldif": read_ldif, "pdf": read_pdf}
    if mode == "convert":
        result = convert(sys.argv[2], sys.argv[3])
    elif mode in readers:
        result = readers[mode](sys.argv[2])
    else:
        fail("unknown mode " + mode)
    json.dump(result, sys.stdout)


main()
