#!/usr/bin/python3
"""Independent readers for the formats' fidelity tests. Every mode prints one
JSON document on stdout and exits non-zero, with the reason on stderr, when
the reader refuses the file.

  sav FILE         the variables and cases as pspp-convert writes them to CSV
  sheets FILE...   each spreadsheet file's rows as LibreOffice converts it to
                   CSV (raw values, not as shown), all in one run
  rtf FILE         the rows of the document's table as LibreOffice converts
                   it to HTML, each cell's text
  xml FILE         the document parsed by Python's XML parser: for each
                   element below the root that holds attributes or child
                   elements without attributes of their own, its
                   attributes and its children's texts
"""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


def sav(path):
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "out.csv")
        run = subprocess.run(["pspp-convert", path, out], capture_output=True, timeout=120)
        if run.returncode != 0:
            fail(run.stderr.decode("utf-8", "replace"))
        with open(out, encoding="utf-8", newline="") as f:
            rows = list(csv.reader(f))
    messages = (run.stdout + run.stderr).decode("utf-8", "replace")
    return {"rows": rows, "messages": messages}


def office(paths, filter_name, extension):
    """The text of each file's conversion, by the file's path."""
    with tempfile.TemporaryDirectory() as folder:
        profile = "file://" + os.path.join(folder, "profile")
        run = subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to",
                              filter_name, "--outdir", folder] + paths, capture_output=True, timeout=240)
        texts = {}
        for path in paths:
            target = os.path.join(folder, os.path.splitext(os.path.basename(path))[0] + extension)
            if run.returncode != 0 or not os.path.exists(target):
                fail("LibreOffice could not read %s: %s"
                     % (path, (run.stderr or run.stdout).decode("utf-8", "replace")))
            with open(target, newline="", encoding="utf-8") as f:
                texts[path] = f.read()
    return texts


def sheets(paths):
    texts = office(paths, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false", ".csv")
    return {"files": {os.path.basename(path): list(csv.reader(io.StringIO(text, newline="")))
                      for path, text in texts.items()}}


def rtf(path):
    from html.parser import HTMLParser

    class Cells(HTMLParser):
        def __init__(self):
            super().__init__()
            self.rows, self.cell, self.depth = [], None, 0

        def handle_starttag(self, tag, attrs):
            if tag == "tr":
                self.rows.append([])
            elif tag == "td":
                self.cell = ""
            elif tag == "br" and self.cell is not None:
                self.cell += "\n"

        def handle_endtag(self, tag):
            if tag == "td" and self.cell is not None:
                self.rows[-1].append(self.cell)
                self.cell = None
            elif tag == "p" and self.cell is not None and self.cell and not self.cell.endswith("\n"):
                self.cell += "\n"

        def handle_data(self, data):
            if self.cell is not None:
                self.cell += data.replace("\n", " ")

    parser = Cells()
    parser.feed(office([path], "html:HTML (StarWriter):UTF8", ".html")[path])
    rows = [[c[:-1] if c.endswith("\n") else c for c in row] for row in parser.rows]
    return {"rows": rows}


def xml(path):
    import xml.etree.ElementTree as ET
    root = ET.parse(path).getroot()
    records = []
    for element in root.iter():
        if element is root or element.tag in ("METADATA", "FIELDS", "FIELD", "ROWDATA", "DATAPACKET"):
            continue
        if element.attrib:
            records.append({"attributes": dict(element.attrib)})
        elif len(element) and all(len(child) == 0 and not child.attrib for child in element):
            records.append({"elements": {child.tag: child.text or "" for child in element}})
    return {"records": records}


def main():
    mode = sys.argv[1]
    if mode == "sav":
        result = sav(sys.argv[2])
    elif mode == "sheets":
        result = sheets(sys.argv[2:])
    elif mode == "rtf":
        result = rtf(sys.argv[2])
    elif mode == "xml":
        result = xml(sys.argv[2])
    else:
        fail("unknown mode " + mode)
    json.dump(result, sys.stdout)


main()
