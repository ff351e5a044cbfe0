#!/usr/bin/python3
"""Independent readers for the spreadsheet writers' tests, written from the
file formats alone. Every mode prints one JSON document on stdout and exits
non-zero, with the reason on stderr, when the file breaks its format.

  xls-cells FILE      the cells as python3-xlrd reads them
  biff-records FILE   every BIFF record, each length checked against its body
  lotus-records FILE  every Lotus/Quattro record, each length checked
  convert TOOL FILE   the rows of the CSV that ssconvert or soffice makes
"""
import csv
import io
import json
import os
import struct
import subprocess
import sys
import tempfile


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


def xls_cells(path):
    import xlrd
    import xlrd.sheet
    # xlrd caps sheets before BIFF 8 at 16,384 rows, the limit of the program
    # versions that wrote them; the files here are bound by their 16-bit row
    # field alone, so the cap is lifted to the 65,536 rows that field holds.
    original_init = xlrd.sheet.Sheet.__init__

    def init(self, *args, **kwargs):
        original_init(self, *args, **kwargs)
        self.utter_max_rows = 65536
    xlrd.sheet.Sheet.__init__ = init
    # Blank cells are kept only when formats are read.
    book = xlrd.open_workbook(path, logfile=io.StringIO(), formatting_info=True)
    sheet = book.sheet_by_index(0)
    cells = []
    for r in range(sheet.nrows):
        for c in range(sheet.row_len(r)):
            cell = sheet.cell(r, c)
            if cell.ctype == xlrd.XL_CELL_EMPTY:
                continue
            cells.append([r, c, cell.ctype, cell.value])
    return {"nrows": sheet.nrows, "encoding": book.encoding, "cells": cells}


def records(data, header_size=4):
    pos = 0
    while pos < len(data):
        if pos + header_size > len(data):
            fail("truncated record header at %d" % pos)
        kind, length = struct.unpack_from("<HH", data, pos)
        body = data[pos + 4:pos + 4 + length]
        if len(body) != length:
            fail("record 0x%04x at %d claims %d bytes, %d follow" % (kind, pos, length, len(body)))
        yield pos, kind, body
        pos += 4 + length


def office_art(data, pos, end, out, depth=0):
    """Walks drawing records: a container (version 15) must be filled exactly
    by the records it holds; every length must stay inside its parent."""
    while pos < end:
        if pos + 8 > end:
            fail("drawing record header crosses its parent at %d" % pos)
        verinst, kind, length = struct.unpack_from("<HHI", data, pos)
        body_end = pos + 8 + length
        if body_end > end:
            fail("drawing record 0x%04x at %d claims %d bytes, only %d left" % (kind, pos, length, end - pos - 8))
        out.append({"type": kind, "version": verinst & 15, "instance": verinst >> 4, "length": length,
                    "depth": depth})
        if verinst & 15 == 15:
            office_art(data, pos + 8, body_end, out, depth + 1)
        elif kind == 0xF007:
            # A blip entry holds its blip record after 36 bytes of its own.
            size = struct.unpack_from("<I", data, pos + 8 + 20)[0]
            if 36 + size != length:
                fail("blip entry size %d does not match its length %d" % (size, length))
            office_art(data, pos + 8 + 36, body_end, out, depth + 1)
        pos = body_end
    if pos != end:
        fail("drawing records overrun their parent")


BIFF_FIXED = {0x0009: 4, 0x0042: 2, 0x0000: 8, 0x0043: 4, 0x0024: 4, 0x0001: 7, 0x0002: 9, 0x0003: 15,
              0x000A: 0}


def biff_records(path):
    data = open(path, "rb").read()
    out = []
    group = None
    for pos, kind, body in records(data):
        item = {"type": kind, "length": len(body)}
        if kind in BIFF_FIXED and BIFF_FIXED[kind] != len(body):
            fail("record 0x%04x at %d has %d bytes, its kind has %d" % (kind, pos, len(body), BIFF_FIXED[kind]))
        if kind in (0x0001, 0x0002, 0x0003, 0x0004):
            row, col = struct.unpack_from("<HH", body)
            item.update(row=row, col=col, attr=list(body[4:7]))
            if kind == 0x0002:
                item["value"] = struct.unpack_from("<H", body, 7)[0]
            elif kind == 0x0003:
                item["value"] = struct.unpack_from("<d", body, 7)[0]
            elif kind == 0x0004:
                n = body[7]
                if 8 + n != len(body):
                    fail("LABEL at %d: text length %d in a body of %d" % (pos, n, len(body)))
                item["value"] = body[8:].decode("latin-1")
        elif kind == 0x001E:
            n = body[0]
            if 1 + n != len(body):
                fail("FORMAT at %d: text length %d in a body of %d" % (pos, n, len(body)))
            item.update(value=body[1:].decode("latin-1"))
        elif kind == 0x0043:
            item.update(font=body[0], format=body[2] & 0x3F)
        elif kind == 0x0031:
            height, attributes, n = struct.unpack_from("<HHB", body)
            if 5 + n != len(body):
                fail("FONT at %d: name length %d in a body of %d" % (pos, n, len(body)))
            item.update(height=height, attributes=attributes, name=body[5:].decode("latin-1"))
        elif kind == 0x0000:
            item["value"] = list(struct.unpack_from("<4H", body))
        elif kind == 0x0024:
            item.update(col=body[0], last=body[1], value=struct.unpack_from("<H", body, 2)[0])
        elif kind == 0x0042:
            item["value"] = struct.unpack_from("<H", body)[0]
        elif kind == 0x0009:
            item["value"] = list(struct.unpack_from("<2H", body))
        elif kind == 0x00EC:
            group = bytearray(body)
        elif kind == 0x003C:
            if group is None:
                fail("CONTINUE at %d without a record to continue" % pos)
            group += body
        if len(body) > 8224:
            fail("record 0x%04x at %d longer than 8224 bytes" % (kind, pos))
        out.append(item)
    drawing = []
    if group is not None:
        office_art(bytes(group), 0, len(group), drawing)
    return {"records": out, "drawing": drawing}


LOTUS_FIXED = {0: 2, 1: 0, 6: 8, 8: 3, 12: 5, 13: 7, 14: 13}


def lotus_records(path):
    data = open(path, "rb").read()
    out = []
    quattro = False
    for pos, kind, body in records(data):
        if kind in LOTUS_FIXED and LOTUS_FIXED[kind] != len(body):
            fail("record %d at %d has %d bytes, its kind has %d" % (kind, pos, len(body), LOTUS_FIXED[kind]))
        item = {"type": kind, "length": len(body)}
        if kind in (12, 13, 14, 15):
            fmt, col, row = struct.unpack_from("<BHH", body)
            item.update(format=fmt, col=col, row=row)
            if kind == 13:
                item["value"] = struct.unpack_from("<h", body, 5)[0]
            elif kind == 14:
                item["value"] = struct.unpack_from("<d", body, 5)[0]
            elif kind == 15:
                # A Quattro Pro label holds its text's length after the prefix.
                start = 7 if quattro else 6
                if body[-1] != 0 or body.find(b"\0", start) != len(body) - 1:
                    fail("LABEL at %d does not end at its zero byte" % pos)
                if quattro and body[6] != len(body) - 8:
                    fail("Quattro LABEL at %d gives length %d for %d bytes" % (pos, body[6], len(body) - 8))
                item["value"] = (body[5:6] + body[start:-1]).decode("latin-1")
        elif kind == 0:
            item["value"] = struct.unpack_from("<H", body)[0]
            quattro = item["value"] == 0x5120
        elif kind == 6:
            item["value"] = list(struct.unpack_from("<4H", body))
        elif kind == 8:
            item.update(col=struct.unpack_from("<H", body)[0], value=body[2])
        out.append(item)
    return {"records": out}


def convert(tool, path):
    with tempfile.TemporaryDirectory() as folder:
        if tool == "ssconvert":
            target = os.path.join(folder, "out.csv")
            run = subprocess.run(["ssconvert", "-T", "Gnumeric_stf:stf_csv", path, target],
                                 capture_output=True, timeout=120)
        else:
            target = os.path.join(folder, os.path.splitext(os.path.basename(path))[0] + ".csv")
            profile = "file://" + os.path.join(folder, "profile")
            run = subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to",
                                  "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false",
                                  "--outdir", folder, path],
                                 capture_output=True, timeout=180)
        if run.returncode != 0 or not os.path.exists(target):
            fail("%s could not read %s: %s" % (tool, path, (run.stderr or run.stdout).decode("utf-8", "replace")))
        with open(target, newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f))
    return {"rows": rows, "warnings": run.stderr.decode("utf-8", "replace")}


def main():
    mode = sys.argv[1]
    if mode == "xls-cells":
        result = xls_cells(sys.argv[2])
    elif mode == "biff-records":
        result = biff_records(sys.argv[2])
    elif mode == "lotus-records":
        result = lotus_records(sys.argv[2])
    elif mode == "convert":
        result = convert(sys.argv[2], sys.argv[3])
    else:
        fail("unknown mode " + mode)
    json.dump(result, sys.stdout)


main()
