#!/usr/bin/python3
"""Independent readers for the encoding tests, none told an encoding by hand.

  encoding_oracle.py KIND FILE...

prints {"FILE": {"texts": [...]} or {"error": "..."}, ...}: every text value
the reader finds in each file. KIND is one of csv (python csv; a byte-order
mark, else UTF-8, else the file is no text of a known encoding), csv; (the
same with ";" between fields), text (the lines of a text file, decoded as
csv is), html
(html.parser; the declared charset), xml (xmllint, then ElementTree), sql
(sqlite3 runs the script), ldif, xls (xlrd without encoding_override), dbf
(dbfread without encoding), sav (pspp-convert, which takes the page the
file names), lotus (LibreOffice headless, all files in one
run), pdf (pdftotext), picture (LibreOffice headless draws the metafiles into
PDF files, read by pdftotext).
"""
import base64
import csv
import html.parser
import io
import json
import os
import re
import sqlite3
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree


def decode_text(raw):
    if raw.startswith(b"\xef\xbb\xbf"):
        return raw[3:].decode("utf-8")
    if raw.startswith(b"\xff\xfe") or raw.startswith(b"\xfe\xff"):
        return raw.decode("utf-16")
    return raw.decode("utf-8")


def read_csv(path, delimiter=","):
    text = decode_text(open(path, "rb").read())
    return [cell for row in csv.reader(io.StringIO(text, newline=""), delimiter=delimiter) for cell in row]


def read_text(path):
    return [line.strip() for line in decode_text(open(path, "rb").read()).splitlines() if line.strip()]


class Cells(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.texts = []
        self.inside = False

    def handle_starttag(self, tag, attrs):
        if tag in ("td", "th"):
            self.inside = True
            self.texts.append("")

    def handle_endtag(self, tag):
        if tag in ("td", "th"):
            self.inside = False

    def handle_data(self, data):
        if self.inside:
            self.texts[-1] += data


def read_html(path):
    raw = open(path, "rb").read()
    found = re.search(rb'charset=["\']?([A-Za-z0-9_-]+)', raw)
    text = raw.decode(found.group(1).decode("ascii") if found else "utf-8")
    parser = Cells()
    parser.feed(text)
    return [t.strip() for t in parser.texts]


def read_xml(path):
    run = subprocess.run(["xmllint", "--noout", path], capture_output=True)
    if run.returncode != 0:
        raise ValueError("xmllint: " + run.stderr.decode("utf-8", "replace"))
    texts = []
    for element in ElementTree.parse(path).iter():
        texts.extend(element.attrib.values())
        if element.text and element.text.strip():
            texts.append(element.text.strip())
    return texts


def read_sql(path):
    with tempfile.TemporaryDirectory() as folder:
        database = os.path.join(folder, "t.db")
        with open(path, "rb") as script:
            run = subprocess.run(["sqlite3", "-bail", database], stdin=script, capture_output=True)
        if run.returncode != 0:
            raise ValueError("sqlite3: " + run.stderr.decode("utf-8", "replace"))
        connection = sqlite3.connect(database)
        texts = []
        for (name,) in connection.execute("select name from sqlite_master where type = 'table'"):
            for row in connection.execute('select * from "%s"' % name.replace('"', '""')):
                texts.extend(str(v) for v in row if v is not None)
        return texts


def read_ldif(path):
    text = open(path, "rb").read().decode("utf-8")
    texts = []
    for line in text.replace("\r\n ", "").replace("\n ", "").splitlines():
        if "::" in line:
            texts.append(base64.b64decode(line.split("::", 1)[1].strip()).decode("utf-8"))
        elif ":" in line:
            texts.append(line.split(":", 1)[1].strip())
    return texts


def read_xls(path):
    import xlrd
    book = xlrd.open_workbook(path)
    return [str(sheet.cell_value(r, c)) for sheet in book.sheets()
            for r in range(sheet.nrows) for c in range(sheet.ncols)]


def read_dbf(path):
    import dbfread
    table = dbfread.DBF(path, char_decode_errors="strict")
    return [str(v).rstrip("\x00") for record in table for v in record.values() if v is not None]


def read_sav(path):
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out.csv")
        run = subprocess.run(["pspp-convert", path, out], capture_output=True, timeout=120)
        if run.returncode != 0:
            raise ValueError("pspp-convert: " + (run.stderr or run.stdout).decode("utf-8", "replace"))
        with open(out, newline="", encoding="utf-8") as f:
            return [cell.strip() for row in csv.reader(f) for cell in row]


def read_pdf(path):
    run = subprocess.run(["pdftotext", "-enc", "UTF-8", path, "-"], capture_output=True)
    if run.returncode != 0:
        raise ValueError("pdftotext: " + run.stderr.decode("utf-8", "replace"))
    return run.stdout.decode("utf-8").split()


def read_with_office(paths, pictures=False):
    """All files converted to UTF-8 CSV (pictures: to PDF) in one LibreOffice run."""
    results = {}
    with tempfile.TemporaryDirectory() as folder:
        profile = "file://" + os.path.join(folder, "profile")
        # Files of one run need different names: each goes through its own link.
        links = []
        for i, path in enumerate(paths):
            link = os.path.join(folder, "f%d%s" % (i, os.path.splitext(path)[1]))
            os.symlink(os.path.abspath(path), link)
            links.append(link)
        out = os.path.join(folder, "out")
        target_filter = "pdf" if pictures else "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false"
        run = subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to",
                              target_filter, "--outdir", out] + links, capture_output=True, timeout=240)
        for i, path in enumerate(paths):
            target = os.path.join(out, "f%d.%s" % (i, "pdf" if pictures else "csv"))
            if not os.path.exists(target):
                results[path] = {"error": "LibreOffice could not read it: " +
                                 (run.stderr or run.stdout).decode("utf-8", "replace")}
                continue
            if pictures:
                results[path] = {"texts": read_pdf(target)}
                continue
            with open(target, newline="", encoding="utf-8") as f:
                results[path] = {"texts": [cell for row in csv.reader(f) for cell in row]}
    return results


READERS = {"csv": read_csv, "csv;": lambda path: read_csv(path, ";"), "text": read_text, "html": read_html, "xml": read_xml, "sql": read_sql, "ldif": read_ldif,
           "xls": read_xls, "dbf": read_dbf, "sav": read_sav,
           "pdf": read_pdf}


def main():
    kind, paths = sys.argv[1], sys.argv[2:]
    if kind in ("lotus", "picture"):
        print(json.dumps(read_with_office(paths, kind == "picture")))
        return
    results = {}
    for path in paths:
        try:
            results[path] = {"texts": READERS[kind](path)}
        except Exception as error:  # the reason goes back to the test
            results[path] = {"error": "%s: %s" % (type(error).__name__, error)}
    print(json.dumps(results))


main()
