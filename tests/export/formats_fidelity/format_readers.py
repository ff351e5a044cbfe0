#!/usr/bin/python3
"""Independent readers for the formats' fidelity tests. Every mode prints one
JSON document on stdout and exits non-zero, with the reason on stderr, when
the reader refuses the file.

  sav FILE         the variables and cases as pspp-convert writes them to CSV
  sheets FILE PAGE [FILE PAGE...]
                   each spreadsheet file's rows read in the code page it was
                   written in, every value as stored (not as shown): DIF,
                   SYLK and Lotus by LibreOffice Calc, Quattro Pro by libwps
  rtf FILE         the rows of the document's first table as LibreOffice
                   Writer reads it, each cell's text with its line breaks
  xml FILE         the document parsed by Python's XML parser: for each
                   element below the root that holds attributes or child
                   elements without attributes of their own, its
                   attributes and its children's texts
"""
import csv
import io
import json
import os
import re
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


def office(path, target_format, extension, infilter=None, env=None):
    """The file as LibreOffice converts it (with the import filter and its
    options named, else the one it detects): the converted file's bytes."""
    with tempfile.TemporaryDirectory() as folder:
        profile = "file://" + os.path.join(folder, "profile")
        command = ["soffice", "-env:UserInstallation=" + profile, "--headless"]
        if infilter:
            command.append("--infilter=" + infilter)
        run = subprocess.run(command + ["--convert-to", target_format, "--outdir", folder, path],
                             capture_output=True, timeout=240, env=env)
        target = os.path.join(folder, os.path.splitext(os.path.basename(path))[0] + extension)
        if run.returncode != 0 or not os.path.exists(target):
            fail("LibreOffice could not read %s: %s" % (path, (run.stderr or run.stdout).decode("utf-8", "replace")))
        with open(target, "rb") as f:
            return f.read()


ODF_TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"
ODF_OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"
ODF_TEXT = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"


def odf_text(element):
    """A text element's characters as the document holds them: runs of
    blanks, tabs and line breaks are elements of their own in ODF."""
    parts = []

    def walk(node):
        tag = node.tag.split("}")[-1]
        if tag == "s":
            parts.append(" " * int(node.get("{%s}c" % ODF_TEXT, "1")))
        elif tag == "tab":
            parts.append("\t")
        elif tag == "line-break":
            parts.append("\n")
        elif tag not in ("note", "annotation"):
            parts.append(node.text or "")
            for child in node:
                walk(child)
        if node is not element:
            parts.append(node.tail or "")

    walk(element)
    return "".join(parts)


def odf_rows(document, value_of, sheet=False):
    """The rows of the document's first table, each cell as value_of gives
    it; on a sheet, the empty cells and rows past the last value are left
    out (a text table's cells are all kept)."""
    import xml.etree.ElementTree as ET
    import zipfile
    with zipfile.ZipFile(io.BytesIO(document)) as package:
        root = ET.fromstring(package.read("content.xml"))
    table = next(root.iter("{%s}table" % ODF_TABLE), None)
    if table is None:
        fail("the document holds no table")
    rows = []
    for row in table.iter("{%s}table-row" % ODF_TABLE):
        cells = []
        for cell in row:
            if cell.tag not in ("{%s}table-cell" % ODF_TABLE, "{%s}covered-table-cell" % ODF_TABLE):
                continue
            repeat = int(cell.get("{%s}number-columns-repeated" % ODF_TABLE, "1"))
            cells += [value_of(cell)] * min(repeat, 256)
        while sheet and cells and cells[-1] == "":
            cells.pop()
        repeat = int(row.get("{%s}number-rows-repeated" % ODF_TABLE, "1"))
        rows += [cells] * min(repeat, 256)
    while sheet and rows and not rows[-1]:
        rows.pop()
    return rows


def paragraphs(cell):
    return "\n".join(odf_text(p) for p in cell.iter("{%s}p" % ODF_TEXT))


def sheet_value(cell):
    """A spreadsheet cell's value as stored, not as shown: a number's full
    value, a date's ISO date, a text's characters."""
    kind = cell.get("{%s}value-type" % ODF_OFFICE)
    if kind in ("float", "percentage", "currency"):
        return cell.get("{%s}value" % ODF_OFFICE)
    if kind == "date":
        return cell.get("{%s}date-value" % ODF_OFFICE)
    return paragraphs(cell)


# LibreOffice's own names for the code pages its spreadsheet filters take.
OFFICE_CHARSETS = {1252: "ANSI", 437: "IBMPC_437", 850: "IBMPC_850", 860: "IBMPC_860", 861: "IBMPC_861",
                   863: "IBMPC_863", 865: "IBMPC_865", 65001: "UTF8"}


def locale_in_page(folder, page):
    """An environment whose locale's character set is the code page:
    LibreOffice's SYLK filter takes no options and reads in the locale's
    character set. The locale is compiled from the C library's sources."""
    charmap = "CP%d" % page
    name = "en_US." + charmap
    run = subprocess.run(["localedef", "-i", "en_US", "-f", charmap, os.path.join(folder, name)],
                         capture_output=True, timeout=120)
    if not os.path.exists(os.path.join(folder, name, "LC_CTYPE")):
        fail("no locale in code page %d could be made: %s" % (page, run.stderr.decode("utf-8", "replace")))
    env = {k: v for k, v in os.environ.items() if not k.startswith("LC_") and k not in ("LANG", "LANGUAGE")}
    env.update({"LOCPATH": folder, "LC_ALL": name})
    return env


def libwps_sheet(path, page):
    """A Quattro Pro sheet through libwps, the library LibreOffice reads it
    with, told the page (LibreOffice runs it with DOS page 437 unless its
    dialog is answered, which a headless run cannot): texts from wks2csv,
    numbers at the full precision wks2raw prints (wks2csv keeps six
    significant digits, 99999999.99 coming out as 1e+08)."""
    run = subprocess.run(["wks2csv", "-e", "CP%d" % page, path], capture_output=True, timeout=120)
    if run.returncode != 0:
        fail("wks2csv could not read %s: %s" % (path, run.stderr.decode("utf-8", "replace")))
    rows = list(csv.reader(io.StringIO(run.stdout.decode("utf-8"), newline="")))
    # wks2csv names the columns in a first line of its own.
    if rows and all(name == "Col%d" % (i + 1) for i, name in enumerate(rows[0])):
        rows = rows[1:]
    raw = subprocess.run(["wks2raw", path], capture_output=True, timeout=120)
    if raw.returncode != 0:
        fail("wks2raw could not read %s: %s" % (path, raw.stderr.decode("utf-8", "replace")))
    for line in raw.stdout.decode("utf-8", "replace").splitlines():
        cell = re.search(r"openSheetCell\(.*librevenge:column: (\d+),.*librevenge:row: (\d+), "
                         r"librevenge:value: (-?[0-9.]+), librevenge:value-type: float", line)
        if cell:
            col, row, value = int(cell.group(1)), int(cell.group(2)), cell.group(3)
            while len(rows) <= row:
                rows.append([])
            while len(rows[row]) <= col:
                rows[row].append("")
            value = value.rstrip("0").rstrip(".") if "." in value else value
            rows[row][col] = "0" if value in ("", "-0") else value
    for row in rows:
        while row and row[-1] == "":
            row.pop()
    while rows and not rows[-1]:
        rows.pop()
    return rows


def sheets(arguments):
    """FILE PAGE pairs: each spreadsheet file read in the code page it was
    written in, by its extension's reader."""
    files = {}
    pairs = list(zip(arguments[0::2], (int(page) for page in arguments[1::2])))
    for path, page in pairs:
        extension = os.path.splitext(path)[1].lower()
        if extension == ".wq1":
            rows = libwps_sheet(path, page)
        elif extension == ".slk":
            with tempfile.TemporaryDirectory() as folder:
                rows = odf_rows(office(path, "ods", ".ods", "SYLK", locale_in_page(folder, page)), sheet_value,
                                sheet=True)
        else:
            name = {".dif": "DIF", ".wk1": "Lotus"}.get(extension)
            if name is None or page not in OFFICE_CHARSETS:
                fail("no reader for %s in code page %d" % (path, page))
            rows = odf_rows(office(path, "ods", ".ods", name + ":" + OFFICE_CHARSETS[page]), sheet_value, sheet=True)
        files[os.path.basename(path)] = rows
    return {"files": files}


def rtf(path):
    rows = odf_rows(office(path, "odt", ".odt"), paragraphs)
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
