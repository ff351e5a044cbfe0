#!/usr/bin/python3
"""The sqlite3 side of the SELECT comparisons: loads a fixture's CSV files
(one per table of the schema, a header row naming the columns, an empty field
read as NULL) into an in-memory database made by the schema file, runs one
statement and prints its result as tarnctl sql does: the column names, then
one TAB-separated line per row.

usage: sqlite_select.py SCHEMA.sql FIXTURE_DIR STATEMENT.sql
"""
import csv
import os
import sqlite3
import sys


def text(value):
    if value is None:
        return "NULL"
    if isinstance(value, float):
        shown = repr(value)
        if shown.endswith(".0"):
            shown = shown[:-2]
        return shown
    if isinstance(value, bytes):
        return "0x" + value.hex().upper()
    value = str(value)
    return (value.replace("\\", "\\\\").replace("\t", "\\t")
            .replace("\n", "\\n").replace("\r", "\\r"))


def main():
    schema, fixture, statement = sys.argv[1:4]
    db = sqlite3.connect(":memory:")
    with open(schema, encoding="utf-8") as f:
        db.executescript(f.read())
    tables = [r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")]
    for table in tables:
        with open(os.path.join(fixture, table + ".csv"), newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f))
        marks = ", ".join("?" for _ in rows[0])
        db.executemany('INSERT INTO "%s" (%s) VALUES (%s)' % (table, ", ".join(rows[0]), marks),
                       [[v if v != "" else None for v in row] for row in rows[1:]])
    with open(statement, encoding="utf-8") as f:
        cursor = db.execute(f.read())
    print("\t".join(d[0] for d in cursor.description))
    for row in cursor:
        print("\t".join(text(v) for v in row))


if __name__ == "__main__":
    main()
