#!/usr/bin/python3
"""The sqlite3 side of the data-changing scripts: loads a fixture as
sqlite_select.py does, then runs the script's statements (separated by ";"
outside quotes) one by one and prints a block per statement as tarnctl sql
does, blocks separated by an empty line: a SELECT's column names and rows,
or "OK" and the number of rows the statement changed (0 for definitions).

usage: sqlite_script.py SCHEMA.sql FIXTURE_DIR SCRIPT.sql
"""
import csv
import os
import sqlite3
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sqlite_select import text  # noqa: E402


def statements(script):
    pieces, current, quote = [], "", None
    for ch in script:
        if quote:
            if ch == quote:
                quote = None
        elif ch in "'\"":
            quote = ch
        elif ch == ";":
            pieces.append(current)
            current = ""
            continue
        current += ch
    pieces.append(current)
    return [p for p in pieces if p.strip()]


def main():
    schema, fixture, script = sys.argv[1:4]
    db = sqlite3.connect(":memory:", isolation_level=None)
    with open(schema, encoding="utf-8") as f:
        db.executescript(f.read())
    tables = [r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")]
    for table in tables:
        with open(os.path.join(fixture, table + ".csv"), newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f))
        marks = ", ".join("?" for _ in rows[0])
        db.executemany('INSERT INTO "%s" (%s) VALUES (%s)' % (table, ", ".join(rows[0]), marks),
                       [[v if v != "" else None for v in row] for row in rows[1:]])
    with open(script, encoding="utf-8") as f:
        pieces = statements(f.read())
    blocks = []
    for piece in pieces:
        cursor = db.execute(piece)
        if cursor.description:
            lines = ["\t".join(d[0] for d in cursor.description)]
            lines += ["\t".join(text(v) for v in row) for row in cursor]
        else:
            lines = ["OK\t%d" % max(cursor.rowcount, 0)]
        blocks.append("\n".join(lines) + "\n")
    sys.stdout.write("\n".join(blocks))


if __name__ == "__main__":
    main()
