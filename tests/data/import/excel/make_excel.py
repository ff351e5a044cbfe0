#!/usr/bin/python3
# Writes the Excel reader fixtures:
#   workbook.xls   BIFF8 by xlwt: three sheets, numbers, texts (some beyond
#                  Latin-1), dates by format, Booleans, a shared-string table
#                  long enough to run on into CONTINUE records
#   biff2.xls, biff3.xls, biff4.xls, biff4nodim.xls
#                  plain record files by struct from the published BIFF layouts
#   vba.xls        the xlwt workbook's stream in a compound file together with
#                  a VBA project storage (project stream, module list, two
#                  compressed module sources)
# The LibreOffice fixtures (BIFF5 and BIFF8 with document properties) come
# from make_excel_office.sh; oracle outputs from xlrd_cells.py and
# olefile_meta.py.
import os
import struct
import sys

import xlwt

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'sheets'))


def rec(code, body):
    return struct.pack('<HH', code, len(body)) + body


def xlwt_workbook(path):
    book = xlwt.Workbook(encoding='utf-8')
    date = xlwt.easyxf(num_format_str='M/D/YY')
    two = xlwt.easyxf(num_format_str='0.00')
    right = xlwt.easyxf('align: horiz right')
    centre = xlwt.easyxf('align: horiz center')
    first = book.add_sheet('Numbers')
    first.write(0, 0, 'Name')
    first.write(0, 1, 'Amount')
    first.write(0, 2, 'When')
    first.write(0, 3, 'Flag')
    rows = [('Alpha', 1, 40000.0, True), ('Beta', -2.5, 40001.25, False), ('Gamma é', 1234567.891, 36526.0, True),
            ('Δέλτα', 100, 1.0, False), ('北京', 0.01, 2958465.0, True)]
    for r, (name, amount, when, flag) in enumerate(rows, start=1):
        first.write(r, 0, name, right if r == 1 else centre if r == 2 else xlwt.Style.default_style)
        first.write(r, 1, amount, two if r == 2 else xlwt.Style.default_style)
        first.write(r, 2, when, date)
        first.write(r, 3, flag)
    first.write(7, 5, 3.14159)
    first.col(0).width = 5000
    second = book.add_sheet('Second')
    second.write(0, 0, 'only on the second sheet')
    second.write(2, 1, 42)
    third = book.add_sheet('Third')
    # Enough distinct strings to make the shared-string table run on into
    # CONTINUE records, some of them split across the boundary.
    for i in range(900):
        text = 'string %04d ' % i + 'x' * (i % 23)
        if i % 7 == 3:
            text += ' ü'
        if i % 11 == 5:
            text += ' Ω'
        third.write(i, 0, text)
        third.write(i, 1, i * 1.5)
    book.save(path)


# ---- plain BIFF2 to BIFF4 files --------------------------------------------

def bof(code, version, kind=0x0010):
    return rec(code, struct.pack('<HH', version, kind) + (b'\0\0' if code != 0x0009 else b''))


def biff2():
    out = bof(0x0009, 0x0002)
    out += rec(0x0042, struct.pack('<H', 1252))           # CODEPAGE
    out += rec(0x0043, struct.pack('<BBBB', 0, 0, 0, 0))  # XF 0
    out += rec(0x0000, struct.pack('<HHHH', 0, 4, 0, 3))   # DIMENSIONS (BIFF2)
    attrs = lambda align: struct.pack('<BBB', 0, 0, align)
    out += rec(0x0004, struct.pack('<HH', 0, 0) + attrs(0) + bytes([5]) + b'Hello')
    out += rec(0x0004, struct.pack('<HH', 0, 1) + attrs(3) + bytes([6]) + b'Caf\xe9 2')
    out += rec(0x0002, struct.pack('<HH', 1, 0) + attrs(2) + struct.pack('<H', 65535))
    out += rec(0x0003, struct.pack('<HH', 2, 2) + attrs(0) + struct.pack('<d', -7.25))
    out += rec(0x0003, struct.pack('<HH', 3, 1) + attrs(3) + struct.pack('<d', 1e100))
    out += rec(0x000A, b'')
    return out


def biff34(code, version, with_dimensions, xf_record):
    out = bof(code, version)
    # BIFF4 text is Central European: 0xA5 is A-ogonek there, the yen sign in 1252.
    out += rec(0x0042, struct.pack('<H', 1250 if version == 0x0400 else 1252))
    if version == 0x0400:
        # Formats in order: xlrd counts them, the reader takes the index.
        for index, text in enumerate([b'General', b'0.00', b'm/d/yy']):
            out += rec(0x041E, struct.pack('<H', index) + bytes([len(text)]) + text)
    for fmt, align in ((0, 0), (1, 3), (2, 2)):
        out += xf_record(fmt, align)
    if with_dimensions:
        out += rec(0x0200, struct.pack('<HHHH', 0, 4, 0, 3))
    out += rec(0x0204, struct.pack('<HHHH', 0, 0, 0, 4) + b'Text')
    out += rec(0x0204, struct.pack('<HHHH', 0, 2, 2, 7) + (b'Stra\xa5e ' if version == 0x0400 else b'Stra\xdfe '))
    out += rec(0x0203, struct.pack('<HHH', 1, 0, 1) + struct.pack('<d', 12.5))
    out += rec(0x0203, struct.pack('<HHH', 2, 1, 2 if version == 0x0400 else 0) + struct.pack('<d', 36526.0))
    out += rec(0x027E, struct.pack('<HHH', 3, 2, 0) + struct.pack('<I', (1234 << 2) | 3))
    out += rec(0x0205, struct.pack('<HHHBB', 4, 0, 0, 1, 0))
    out += rec(0x0205, struct.pack('<HHHBB', 4, 1, 0, 7, 1))
    out += rec(0x000A, b'')
    return out


def biff3_xf(fmt, align):
    return rec(0x0243, struct.pack('<BBBBH', 0, fmt, 0, 0, align) + b'\0' * 6)


def biff4_xf(fmt, align):
    return rec(0x0443, struct.pack('<BBHB', 0, fmt, 0, align) + b'\0' * 7)


# ---- the VBA project storage -----------------------------------------------

def ovba_compress(data):
    """The published VBA compression: 4096-byte chunks of flag bytes, literals
    and copy tokens (greedy longest match)."""
    out = b'\x01'
    for start in range(0, len(data), 4096):
        chunk = data[start:start + 4096]
        body = b''
        pos = 0
        while pos < len(chunk):
            flags = 0
            tokens = b''
            for bit in range(8):
                if pos >= len(chunk):
                    break
                bit_count = max((pos - 1).bit_length(), 4) if pos > 0 else 4
                length_mask = 0xFFFF >> bit_count
                max_length = length_mask + 3
                best_len, best_off = 0, 0
                for cand in range(max(0, pos - (1 << bit_count)), pos):
                    n = 0
                    while n < max_length and pos + n < len(chunk) and chunk[cand + n] == chunk[pos + n]:
                        n += 1
                    if n > best_len:
                        best_len, best_off = n, pos - cand
                if best_len >= 3:
                    token = ((best_off - 1) << (16 - bit_count)) | (best_len - 3)
                    tokens += struct.pack('<H', token)
                    flags |= 1 << bit
                    pos += best_len
                else:
                    tokens += chunk[pos:pos + 1]
                    pos += 1
            body += bytes([flags]) + tokens
        assert len(body) <= 4096
        out += struct.pack('<H', 0xB000 | (len(body) - 1)) + body
    return out


MODULE1 = ''.join('Sub Macro%d()\r\n    Range("A%d").Value = %d\r\n    MsgBox "Row %d done"\r\nEnd Sub\r\n\r\n'
                  % (i, i, i * i, i) for i in range(1, 90))
MODULE2 = 'Attribute VB_Name = "Module2"\r\nPrivate Sub Workbook_Open()\r\nEnd Sub\r\n'


def vba_project_stream(modules):
    def wide(text):
        raw = text.encode('utf-16-le')
        return struct.pack('<H', len(raw)) + raw
    out = b'\xcc\x61' + b'\0' * 32                      # 34 header bytes
    out += wide('*\\G{00020430-0000-0000-C000-000000000046}#2.0#0#stdole2.tlb#OLE Automation') + b'\0' * 12
    out += struct.pack('<H', 0)                           # ends the references
    out += b'\0' * 136                                    # 138 skipped, the 2 above among them
    out += struct.pack('<H', len(modules))
    for name, offset in modules:
        out += wide(name) + wide(name)
        out += struct.pack('<H', 0) + b'\0' * 2           # w = 0: skip 2 more
        out += b'\0' * 8
        out += bytes([1]) + b'\0' * (8 + 6)               # k = 1
        out += struct.pack('<I', offset) + b'\0' * 2
    return out


def module_stream(source):
    # Compiled code precedes the source in real projects; here filler does.
    return b'\xfe' * 4096 + ovba_compress(source.encode('cp1252'))


def vba_workbook(workbook_xls):
    import olefile
    from make_lotus_quattro import compound_tree
    with olefile.OleFileIO(workbook_xls) as ole:
        workbook = ole.openstream('Workbook').read()
    project = b'ID="{11111111-2222-3333-4444-555555555555}"\r\nDocument=ThisWorkbook/&H00000000\r\n'
    project += b'Module=Module1\r\nModule=Module2\r\nName="VBAProject"\r\n'
    project += b'\r\n' * ((4096 - len(project)) // 2 + 1)
    tree = [
        ('Workbook', workbook.ljust(4096, b'\0')),
        ('_VBA_PROJECT_CUR', [
            ('PROJECT', project),
            ('VBA', [
                ('_VBA_PROJECT', vba_project_stream([('Module1', 4096), ('Module2', 4096)]).ljust(4096, b'\0')),
                ('Module1', module_stream(MODULE1)),
                ('MODULE2', module_stream(MODULE2)),
            ]),
        ]),
    ]
    return compound_tree(tree)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else HERE
    workbook = os.path.join(out_dir, 'workbook.xls')
    xlwt_workbook(workbook)
    files = {
        'biff2.xls': biff2(),
        'biff3.xls': biff34(0x0209, 0x0300, True, biff3_xf),
        'biff4.xls': biff34(0x0409, 0x0400, True, biff4_xf),
        'biff4nodim.xls': biff34(0x0409, 0x0400, False, biff4_xf),
        'vba.xls': vba_workbook(workbook),
    }
    for name, content in files.items():
        with open(os.path.join(out_dir, name), 'wb') as f:
            f.write(content)
    with open(os.path.join(out_dir, 'vba_sources.txt'), 'w', newline='') as f:
        f.write(MODULE1 + '\f' + MODULE2)


if __name__ == '__main__':
    main()
