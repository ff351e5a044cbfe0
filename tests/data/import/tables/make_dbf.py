#!/usr/bin/python3
# Writes the dBase and FoxPro reader fixtures with python3-dbf: a dBase III
# table with a .dbt memo, a FoxPro table with a .fpt memo (memo texts longer
# than a block), a Visual FoxPro table with integer, currency, double and
# date-time fields, and a dBase III table in code page 850. Each has deleted
# records, one of them at the table's end. dbfread_rows.py writes the oracle.
import datetime
import os
import sys

import dbf

HERE = os.path.dirname(os.path.abspath(__file__))

LONG = 'Long memo text. ' * 40


def build(path, spec, kind, rows, deleted, codepage='cp1252'):
    table = dbf.Table(path, spec, dbf_type=kind, codepage=codepage)
    table.open(dbf.READ_WRITE)
    for row in rows:
        table.append(row)
    for index in deleted:
        dbf.delete(table[index])
    table.close()


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    people = [
        ('  Smith   ', 12.5, datetime.date(1999, 12, 31), True, 'first memo', 42),
        ('Jones', -3.25, datetime.date(2000, 2, 29), False, LONG, -7),
        ('Gone', 1.0, None, None, 'deleted row', 0),
        ('Brown', 0, datetime.date(1970, 1, 1), True, '', 123456),
        ('Last gone', 2.0, None, None, 'deleted at the end', 1),
    ]
    build(os.path.join(out, 'people3.dbf'), 'name C(10); amount N(8,2); born D; ok L; notes M; count N(6,0)', 'db3',
          people, [2, 4])
    build(os.path.join(out, 'peoplefp.dbf'), 'name C(10); amount N(8,2); born D; ok L; notes M; count N(6,0)', 'fp',
          people, [2, 4])
    vfp = [
        ('Alpha', 7, 1234.5678, 2.5, datetime.datetime(2021, 3, 4, 5, 6, 7), 'vfp memo'),
        ('Beta', -9, -0.01, -1e10, datetime.datetime(1999, 12, 31, 23, 59, 59), LONG),
        ('Gone', 0, 0, 0, None, 'x'),
    ]
    build(os.path.join(out, 'vfp.dbf'), 'name C(8); qty I; price Y; weight B; stamp T; notes M', 'vfp', vfp, [2])
    dos = [('Müller',), ('Ærø åsen',), ('Señor ½',)]
    build(os.path.join(out, 'cp850.dbf'), 'name C(12)', 'db3', dos, [], codepage='cp850')


if __name__ == '__main__':
    main()
