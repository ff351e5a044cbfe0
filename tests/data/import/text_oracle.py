#!/usr/bin/python3
"""Text import fixtures and their oracle, from Python's csv and codecs only.

  text_oracle.py write CASE FILE
      writes the fixture CASE (see CASES) to FILE.
  text_oracle.py read CASE FILE FIRST LAST HEADER SKIPBLANK
      reads FILE back with csv as CASE describes it and prints JSON
      {"header": [...], "rows": [[...], ...]}: records are numbered from 1,
      the record numbered HEADER gives the header, records FIRST..LAST are
      rows; with SKIPBLANK=1 blank records are dropped but still numbered.
"""
import codecs
import csv
import io
import json
import sys

PEOPLE = [
    ["1", "Ann", "plain"],
    ["2", "Bob, Jr.", 'said "hi"'],
    ["3", "Line\r\nbreak", "x"],
    ["4", '"quoted"', ""],
    ["5", "Zoë", "naïve café"],
]


def rows_csv(rows, **fmt):
    out = io.StringIO(newline="")
    writer = csv.writer(out, **fmt)
    writer.writerows(rows)
    return out.getvalue()


def header_and(rows):
    return [["ID", "NAME", "NOTE"]] + rows


# name -> (text maker, byte encoding, reader settings)
CASES = {
    "crlf_quoted": (lambda: rows_csv(header_and(PEOPLE)), "cp1252",
                    dict(delimiter=",", quotechar='"', terminator="\r\n")),
    "lf_semicolon": (lambda: rows_csv(header_and(PEOPLE), delimiter=";", lineterminator="\n"), "cp1252",
                     dict(delimiter=";", quotechar='"', terminator="\n")),
    "cr_only": (lambda: rows_csv(header_and([r for r in PEOPLE if "\r" not in r[1]]), lineterminator="\r"),
                "cp1252", dict(delimiter=",", quotechar='"', terminator="\r")),
    "custom_separator": (lambda: rows_csv(header_and([r for r in PEOPLE if "\r" not in r[1]]),
                                          lineterminator="<EOR>"),
                         "cp1252", dict(delimiter=",", quotechar='"', terminator="<EOR>")),
    "trailing_delimiter": (lambda: "ID,NAME,NOTE,\r\n1,Ann,x,\r\n2,\"B,b\",,\r\n", "cp1252",
                           dict(delimiter=",", quotechar='"', terminator="\r\n")),
    "blank_lines": (lambda: "ID,NAME,NOTE\r\n1,Ann,x\r\n\r\n2,Bob,y\r\n   \r\n\r\n3,Cy,z\r\n4,Di,w\r\n", "cp1252",
                    dict(delimiter=",", quotechar='"', terminator="\r\n")),
    "tab_apostrophe": (lambda: rows_csv(header_and(PEOPLE), delimiter="\t", quotechar="'"), "cp1252",
                       dict(delimiter="\t", quotechar="'", terminator="\r\n")),
    "utf8_mark": (lambda: rows_csv(header_and(PEOPLE + [["6", "Пётр", "日本語 😀"]])), "utf-8-sig",
                  dict(delimiter=",", quotechar='"', terminator="\r\n")),
    "utf16le_mark": (lambda: rows_csv(header_and(PEOPLE + [["6", "Пётр", "ελληνικά"]])), "utf-16-le-mark",
                     dict(delimiter=",", quotechar='"', terminator="\r\n")),
    "utf16be_mark": (lambda: rows_csv(header_and(PEOPLE + [["6", "Пётр", "😀"]])), "utf-16-be-mark",
                     dict(delimiter=",", quotechar='"', terminator="\r\n")),
    "eof_mark": (lambda: rows_csv(header_and(PEOPLE)), "cp1252-eof",
                 dict(delimiter=",", quotechar='"', terminator="\r\n")),
    "hostile": (lambda: rows_csv(header_and([["1", "=cmd|' /C calc'!A0", "<b>*/"],
                                              ["2", "[x]\t{y}", "'; DROP TABLE t; --"],
                                              ["3", "\"\"\"", ",,,"]])), "cp1252",
                dict(delimiter=",", quotechar='"', terminator="\r\n")),
}


def encode(text, encoding):
    if encoding == "utf-16-le-mark":
        return codecs.BOM_UTF16_LE + text.encode("utf-16-le")
    if encoding == "utf-16-be-mark":
        return codecs.BOM_UTF16_BE + text.encode("utf-16-be")
    if encoding == "cp1252-eof":
        return text.encode("cp1252") + b"\x1a"
    return text.encode(encoding)


def decode(data, encoding):
    if encoding.startswith("utf-16"):
        return data.decode("utf-16")
    if encoding == "cp1252-eof":
        return data.rstrip(b"\x1a\x1b").decode("cp1252")
    return data.decode(encoding)


def records(text, fmt):
    reader_fmt = dict(delimiter=fmt["delimiter"], quotechar=fmt["quotechar"])
    if fmt["terminator"] in ("\r\n", "\n", "\r"):
        return list(csv.reader(io.StringIO(text, newline=""), **reader_fmt))
    pieces = text.split(fmt["terminator"])
    if pieces and pieces[-1] == "":
        pieces.pop()
    return [next(csv.reader([piece], **reader_fmt), []) for piece in pieces]


def main():
    command, case, path = sys.argv[1:4]
    make, encoding, fmt = CASES[case]
    if command == "write":
        with open(path, "wb") as out:
            out.write(encode(make(), encoding))
        return
    first, last, header_row, skip_blank = (int(x) for x in sys.argv[4:8])
    with open(path, "rb") as source:
        text = decode(source.read(), encoding)
    header, rows = [], []
    for number, record in enumerate(records(text, fmt), start=1):
        if skip_blank and "".join(record).strip(" \t\r\n") == "" and len(record) <= 1:
            continue
        if number == header_row:
            header = record
        if first <= number <= last:
            rows.append(record)
    print(json.dumps({"header": header, "rows": rows}, ensure_ascii=False))


if __name__ == "__main__":
    main()
