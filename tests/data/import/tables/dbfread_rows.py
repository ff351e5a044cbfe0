#!/usr/bin/python3
# The independent reading of the dBase fixtures: dbfread's rows (deleted
# records left out), one JSON file per table (<name>.dbfread.json): field
# names and types, and each row's values (dates as YYYY-MM-DD, date-times as
# YYYY-MM-DD HH:MM:SS, currency as text, memos as text).
import datetime
import decimal
import json
import os
import sys

import dbfread

HERE = os.path.dirname(os.path.abspath(__file__))
TABLES = {'people3.dbf': None, 'peoplefp.dbf': None, 'vfp.dbf': None, 'cp850.dbf': None, 'shapes.dbf': None}


def plain(value):
    if isinstance(value, datetime.datetime):
        return value.strftime('%Y-%m-%d %H:%M:%S')
    if isinstance(value, datetime.date):
        return value.strftime('%Y-%m-%d')
    if isinstance(value, decimal.Decimal):
        return str(value)
    if isinstance(value, bytes):
        return value.decode('latin-1')
    return value


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else HERE
    for name in TABLES:
        table = dbfread.DBF(os.path.join(folder, name), load=True)
        result = {
            'encoding': table.encoding,
            'fields': [[f.name, f.type, f.length, f.decimal_count] for f in table.fields],
            'rows': [[plain(v) for v in record.values()] for record in table.records],
            'deleted': len(table.deleted),
        }
        with open(os.path.join(folder, name + '.dbfread.json'), 'w', encoding='utf-8') as f:
            json.dump(result, f, ensure_ascii=False)
            f.write('\n')


if __name__ == '__main__':
    main()
