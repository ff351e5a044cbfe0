#!/usr/bin/python3
# Writes the Advantage reader fixtures by struct from the reader's own
# description of the format (no tool here reads or writes these tables):
# people.adt with its people.adm memo file, and people.adt.expected.json, the
# values the script meant to store (rows of [column, kind, value]).
import datetime
import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# (name, type, length, decimals)
FIELDS = [('FLAG', 1, 1, 0), ('AMOUNT', 2, 10, 2), ('BORN', 3, 4, 0), ('NAME', 4, 12, 0), ('NOTES', 5, 8, 0),
          ('DAY', 9, 8, 0), ('RATIO', 10, 8, 0), ('COUNT', 11, 4, 0), ('SMALL', 12, 2, 0), ('AT', 13, 4, 0),
          ('STAMP', 14, 8, 0), ('ID', 15, 4, 0), ('PRICE', 17, 8, 0), ('COUNTN', 2, 6, 0)]
JULIAN_1_1_1 = 1721426
EPOCH = datetime.date(1, 1, 1)


def julian(date):
    return JULIAN_1_1_1 + (date - EPOCH).days


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    memo = bytearray(b'\0' * 8)   # block 0 unused

    def add_memo(text):
        block = len(memo) // 8
        data = text.encode('cp1252')
        memo.extend(data + b'\0' * (-len(data) % 8))
        return struct.pack('<Ii', block, len(data))

    rows = [
        # flag, amount, born, name, notes, day, ratio, count, small, at(ms), stamp, id, price, countn
        ('T', '   1234.50', datetime.date(1999, 12, 31), 'Smith', 'a memo text', '20200229', 2.5, 42, -2,
         3723000, (datetime.date(2021, 3, 4), 18367000), 1, 19.99, '   -17'),
        ('F', '     -0.25', datetime.date(1970, 1, 1), 'Jones  ', 'x' * 300, '19000101', -1e10, -7, 32767,
         0, (datetime.date(2000, 1, 1), 0), 2, 0.0, '     0'),
        ('*', None, None, 'Gone', None, None, None, None, None, None, None, 3, None, None),
        (' ', '          ', None, '', None, '        ', None, None, None, None, None, 4, None, '      '),
        ('*', None, None, 'Gone too', None, None, None, None, None, None, None, 5, None, None),
    ]
    offsets = []
    at = 2
    for name, kind, length, dec in FIELDS:
        offsets.append(at)
        at += length
    record_size = at - 1
    records = b''
    expected = []
    for row in rows:
        deleted = row[0] == '*'
        rec = bytearray(b' ' * record_size)
        rec[0:1] = b'*' if deleted else b' '
        cells = []

        def put(i, data):
            o = offsets[i] - 1
            rec[o:o + len(data)] = data
        flag, amount, born, name, notes, day, ratio, count, small, atms, stamp, ident, price, countn = row
        put(0, b'T' if flag == 'T' else b'F')
        cells.append([0, 'bool', flag == 'T'])
        if amount is not None:
            put(1, amount.encode())
            if amount.strip():
                cells.append([1, 'number', float(amount)])
        if born is not None:
            put(2, struct.pack('<i', julian(born)))
            cells.append([2, 'date', born.isoformat()])
        put(3, name.encode('cp1252').ljust(12))
        cells.append([3, 'text', name.strip()])   # strings are never Null, only trimmed
        if notes is not None:
            put(4, add_memo(notes))
            cells.append([4, 'text', notes])
        else:
            put(4, b'\0' * 8)     # no memo: block 0, length 0
        if day is not None:
            put(5, day.encode())
            if day.strip():
                cells.append([5, 'date', '%s-%s-%s' % (day[0:4], day[4:6], day[6:8])])
        if ratio is not None:
            put(6, struct.pack('<d', ratio))
            cells.append([6, 'number', ratio])
        else:
            put(6, bytes([0x20, 0, 0, 0, 0, 0, 0, 0x80]))
        if count is not None:
            put(7, struct.pack('<i', count))
            cells.append([7, 'number', count])
        else:
            put(7, struct.pack('<I', 0x80000000))
        if small is not None:
            put(8, struct.pack('<h', small))
            cells.append([8, 'number', small])
        else:
            put(8, struct.pack('<H', 0x8000))
        if atms is not None:
            put(9, struct.pack('<I', atms))
            cells.append([9, 'time', atms])
        if stamp is not None:
            put(10, struct.pack('<II', julian(stamp[0]), stamp[1]))
            cells.append([10, 'stamp', '%s %d' % (stamp[0].isoformat(), stamp[1])])
        put(11, struct.pack('<i', ident))
        cells.append([11, 'number', ident])
        if price is not None:
            put(12, struct.pack('<d', price))
            cells.append([12, 'number', price])
        else:
            put(12, bytes([0x20, 0, 0, 0, 0, 0, 0, 0x80]))
        if countn is not None:
            put(13, countn.encode())
            if countn.strip():
                cells.append([13, 'number', int(countn)])
        records += bytes(rec)
        if not deleted:
            expected.append(cells)
    header = bytearray(400)
    struct.pack_into('<I', header, 24, len(rows))
    struct.pack_into('<I', header, 36, record_size)
    struct.pack_into('<H', header, 358, len(FIELDS))
    descriptors = b''
    for (name, kind, length, dec), offset in zip(FIELDS, offsets):
        d = bytearray(200)
        d[0:len(name)] = name.encode()
        struct.pack_into('>H', d, 128, kind)
        struct.pack_into('<H', d, 131, offset)
        struct.pack_into('>H', d, 134, length)
        struct.pack_into('<H', d, 137, dec)
        descriptors += bytes(d)
    with open(os.path.join(out, 'people.adt'), 'wb') as f:
        f.write(bytes(header) + descriptors + b'\0' + records)
    with open(os.path.join(out, 'people.adm'), 'wb') as f:
        f.write(bytes(memo))
    with open(os.path.join(out, 'people.adt.expected.json'), 'w') as f:
        json.dump({'fields': [[n, k, l, d] for n, k, l, d in FIELDS], 'rows': expected}, f)
        f.write('\n')


if __name__ == '__main__':
    main()
