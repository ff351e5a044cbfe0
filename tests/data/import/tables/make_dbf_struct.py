#!/usr/bin/python3
# Writes the dBase tables python3-dbf cannot: a dBase IV table with a .dbt memo
# of FF FF 08 00 blocks (level4.dbf/.dbt) and a level 7 table with 48-byte field
# descriptors (level7.dbf), by struct from the published layouts. Each gets
# <name>.expected.json: the rows the script meant to store, [column, kind,
# value] for every non-blank field.
import json
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def flipped_int(v):
    return struct.pack('>I', (v & 0xFFFFFFFF) ^ 0x80000000)


def flipped_double(d):
    bits = struct.unpack('>Q', struct.pack('>d', d))[0]
    bits = bits | (1 << 63) if d >= 0 else ~bits & 0xFFFFFFFFFFFFFFFF
    return struct.pack('>Q', bits)


def table(version, fields, rows, level7, ldid=0x57):
    """fields: (name, type, length, decimals); rows: (deleted, [bytes per field])."""
    record_size = 1 + sum(f[2] for f in fields)
    if level7:
        descriptors = b''.join(name.encode().ljust(32, b'\0') + struct.pack('<BBB', ord(t), length, dec)
                               + b'\0' * 13 for name, t, length, dec in fields)
        head_rest = b'DB437US0'.ljust(32, b'\0') + b'\0' * 4
    else:
        descriptors = b''.join(name.encode().ljust(11, b'\0') + struct.pack('<cIBB', t.encode(), 0, length, dec)
                               + b'\0' * 14 for name, t, length, dec in fields)
        head_rest = b''
    header_size = 32 + len(head_rest) + len(descriptors) + 1
    header = struct.pack('<B3BIHH', version, 124, 1, 2, len(rows), header_size, record_size)
    header = header.ljust(29, b'\0') + bytes([0 if level7 else ldid]) + b'\0\0'
    body = b''.join((b'*' if deleted else b' ') + b''.join(values) for deleted, values in rows)
    return header + head_rest + descriptors + b'\x0d' + body + b'\x1a'


def level4(out):
    block = 512
    memo = bytearray(struct.pack('<I', 0) + b'\0' * 16 + struct.pack('<H', block)).ljust(block, b'\0')

    def add(text):
        number = len(memo) // block
        data = text.encode('cp437')
        chunk = b'\xff\xff\x08\x00' + struct.pack('<I', len(data) + 8) + data
        memo.extend(chunk.ljust(-(-len(chunk) // block) * block, b'\0'))
        return str(number).rjust(10).encode()
    fields = [('NAME', 'C', 8, 0), ('NOTES', 'M', 10, 0), ('N', 'N', 5, 0)]
    long_text = 'dBase IV memo spanning blocks. ' * 9
    rows = [(False, [b'first   ', add('short memo'), b'   12']),
            (True, [b'deleted ', b' ' * 10, b'    1']),
            (False, [b'second  ', add(long_text), b'  -40'])]
    expected = [[[0, 'text', 'first'], [1, 'text', 'short memo'], [2, 'number', 12]],
                [[0, 'text', 'second'], [1, 'text', long_text], [2, 'number', -40]]]
    with open(os.path.join(out, 'level4.dbf'), 'wb') as f:
        f.write(table(0x8B, fields, rows, False))
    with open(os.path.join(out, 'level4.dbt'), 'wb') as f:
        f.write(bytes(memo))
    return expected


def level7(out):
    fields = [('CUSTOMER_NAME_LONGER_THAN_11', 'C', 10, 0), ('QTY', 'I', 4, 0), ('WEIGHT', 'O', 8, 0),
              ('BORN', 'D', 8, 0), ('OK', 'L', 1, 0)]
    rows = [(False, [b'Anna      ', flipped_int(5), flipped_double(2.5), b'20011231', b'T']),
            (False, [b'Bert      ', flipped_int(-3), flipped_double(-1000.25), b'        ', b'F']),
            (True, [b'gone      ', flipped_int(0), flipped_double(0), b'        ', b'F'])]
    expected = [[[0, 'text', 'Anna'], [1, 'number', 5], [2, 'number', 2.5], [3, 'date', '2001-12-31'],
                 [4, 'bool', True]],
                [[0, 'text', 'Bert'], [1, 'number', -3], [2, 'number', -1000.25], [4, 'bool', False]]]
    with open(os.path.join(out, 'level7.dbf'), 'wb') as f:
        f.write(table(0x04, fields, rows, True))
    return expected


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    for name, rows in (('level4.dbf', level4(out)), ('level7.dbf', level7(out))):
        with open(os.path.join(out, name + '.expected.json'), 'w') as f:
            json.dump({'rows': rows}, f)
            f.write('\n')


if __name__ == '__main__':
    main()
