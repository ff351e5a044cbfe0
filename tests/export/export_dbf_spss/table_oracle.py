#!/usr/bin/python3
"""Independent readers for the table-file writers' tests. Every mode prints
one JSON document on stdout and exits non-zero, with the reason on stderr,
when the file breaks its format.

  dbf FILE    header, fields and records as python3-dbfread reads them
  pspp FILE   the dictionary and cases as pspp lists them, with its messages
"""
import datetime
import json
import struct
import subprocess
import sys
import tempfile
import os


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


def plain(value):
    if isinstance(value, (datetime.date, datetime.datetime)):
        return value.isoformat()
    if isinstance(value, bytes):
        return value.decode("latin-1")
    return value


def dbf(path):
    import dbfread
    raw = open(path, "rb").read()
    count, header_length, record_length = struct.unpack_from("<IHH", raw, 4)
    if header_length + count * record_length != len(raw):
        fail("%d records of %d bytes after a %d-byte header do not fill the %d bytes of the file"
             % (count, record_length, header_length, len(raw)))
    table = dbfread.DBF(path, encoding="cp1252", char_decode_errors="strict")
    fields = [{"name": f.name, "type": f.type, "length": f.length, "decimals": f.decimal_count}
              for f in table.fields]
    records = []
    for record in table:
        values = []
        for f in table.fields:
            value = record[f.name]
            if f.type == "M" and isinstance(value, str):
                # dbfread reads a dBase IV block's length as the value's own,
                # while dBase IV counts the 8-byte block header in it: the
                # surplus is the zero fill after the value.
                value = value.rstrip("\x00")
            values.append(plain(value))
        records.append(values)
    return {"version": raw[0], "count": count, "header_length": header_length, "fields": fields,
            "records": records}


def pspp(path):
    with tempfile.TemporaryDirectory() as folder:
        syntax = os.path.join(folder, "list.sps")
        with open(syntax, "w") as f:
            f.write('GET FILE="%s".\nDISPLAY DICTIONARY.\nLIST.\n' % path.replace('"', '""'))
        run = subprocess.run(["pspp", "-O", "format=csv", "-o", os.path.join(folder, "out.csv"), syntax],
                             capture_output=True, timeout=120)
        with open(os.path.join(folder, "out.csv"), encoding="utf-8", errors="replace") as f:
            text = f.read()
    return {"exit": run.returncode, "output": text,
            "messages": (run.stdout + run.stderr).decode("utf-8", "replace")}


def main():
    mode = sys.argv[1]
    if mode == "dbf":
        result = dbf(sys.argv[2])
    elif mode == "pspp":
        result = pspp(sys.argv[2])
    else:
        fail("unknown mode " + mode)
    json.dump(result, sys.stdout)


main()
