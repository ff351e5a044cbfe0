#!/usr/bin/python3
"""Writes the CSV files of the encoding import tests and prints, per file, its
encoding and the rows Python's csv reads from it decoded with that encoding.

  encoded_texts.py FOLDER
"""
import csv
import io
import json
import os
import sys

ROWS = {
    "German": "Müller aus Zürich",
    "Polish": "Łódź i żółć",
    "Russian": "Привет мир",
    "Greek": "Καλημέρα κόσμε",
    "Japanese": "日本語のテキスト",
}

# file name: (python codec written, python codec read, languages it holds)
FILES = {
    "utf8": ("utf-8", "utf-8", list(ROWS)),
    "utf8_mark": ("utf-8-sig", "utf-8-sig", list(ROWS)),
    "utf16_mark": ("utf-16", "utf-16", list(ROWS)),
    "cp1250": ("cp1250", "cp1250", ["German", "Polish"]),
    "cp1251": ("cp1251", "cp1251", ["Russian"]),
}


def main():
    folder = sys.argv[1]
    answer = {}
    for name, (write_codec, read_codec, languages) in FILES.items():
        path = os.path.join(folder, name + ".csv")
        text = io.StringIO(newline="")
        writer = csv.writer(text, lineterminator="\r\n")
        for number, language in enumerate(languages, 1):
            writer.writerow([str(number), ROWS[language]])
        with open(path, "wb") as f:
            f.write(text.getvalue().encode(write_codec))
        with open(path, "rb") as f:
            rows = list(csv.reader(io.StringIO(f.read().decode(read_codec), newline="")))
        answer[name] = {"path": path, "codec": read_codec, "rows": rows}
    print(json.dumps(answer))


main()
