#!/usr/bin/python3
# The independent reading of every Excel fixture: xlrd's cells, one JSON file
# per workbook (<name>.xlrd.json): sheet names and, per sheet, every non-empty
# cell as [row, column, kind, value]; kind is text, number, date, bool or
# error (value: the error's text). office95.xls is read as code page 1252:
# its writer marks it Unicode yet stores 8-bit sheet names.
import json
import os
import sys

import xlrd

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = ['workbook.xls', 'biff2.xls', 'biff3.xls', 'biff4.xls', 'biff4nodim.xls', 'vba.xls', 'office95.xls',
            'office97.xls']


def cells(sheet):
    out = []
    for r in range(sheet.nrows):
        for c, cell in enumerate(sheet.row(r)):
            if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
                continue
            if cell.ctype == xlrd.XL_CELL_DATE:
                out.append([r, c, 'date', cell.value])
            elif cell.ctype == xlrd.XL_CELL_BOOLEAN:
                out.append([r, c, 'bool', bool(cell.value)])
            elif cell.ctype == xlrd.XL_CELL_ERROR:
                out.append([r, c, 'error', xlrd.error_text_from_code[cell.value]])
            elif isinstance(cell.value, float):
                out.append([r, c, 'number', cell.value])
            else:
                out.append([r, c, 'text', cell.value])
    return out


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else HERE
    for name in FIXTURES:
        book = xlrd.open_workbook(os.path.join(folder, name),
                                  encoding_override='cp1252' if name == 'office95.xls' else None)
        result = {'biff': book.biff_version,
                  'sheets': [{'name': s.name, 'cells': cells(s)} for s in book.sheets()]}
        with open(os.path.join(folder, name + '.xlrd.json'), 'w', encoding='utf-8') as f:
            json.dump(result, f, ensure_ascii=False, indent=0)
            f.write('\n')


if __name__ == '__main__':
    main()
