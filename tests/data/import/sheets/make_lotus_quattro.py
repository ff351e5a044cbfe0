#!/usr/bin/python3
# Writes the Lotus 1-2-3 and Quattro Pro reader fixtures with struct from the
# published record layouts (4-byte header: code u16, length u16, then body),
# and a Quattro Pro notebook inside a minimal compound file (512-byte
# sectors, one FAT sector, one directory sector, no mini stream).
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def rec(code, body):
    return struct.pack('<HH', code, len(body)) + body


def wk1_addr(col, row):
    return struct.pack('<BHH', 0xFF, col, row)


def wk3_addr(row, sheet, col):
    return struct.pack('<HBB', row, sheet, col)


NAN_RESULT = struct.pack('<II', 0, 0x7FF80001)


def wk1():
    out = rec(0x00, struct.pack('<H', 0x0404))
    out += rec(0x06, struct.pack('<HHHH', 0, 0, 3, 4))
    out += rec(0x24, bytes([0, 1, 0, 12]))
    out += rec(0x0D, wk1_addr(0, 0) + struct.pack('<h', -42))
    out += rec(0x0E, wk1_addr(1, 0) + struct.pack('<d', 3.25))
    out += rec(0x0F, wk1_addr(0, 1) + b'^Total\0')
    out += rec(0x0F, wk1_addr(1, 1) + b'"Total\0')
    out += rec(0x0F, wk1_addr(2, 1) + b"'Total\0")
    out += rec(0x0F, wk1_addr(3, 1) + b"'Caf\xe9\0")
    out += rec(0x10, wk1_addr(0, 2) + struct.pack('<d', 7.5) + struct.pack('<H', 0))
    out += rec(0x10, wk1_addr(1, 2) + NAN_RESULT + struct.pack('<H', 0))
    out += rec(0x0C, wk1_addr(2, 2))
    out += rec(0x0D, wk1_addr(3, 4) + struct.pack('<h', 9))
    out += rec(0x01, b'')
    return out


def wk3():
    out = rec(0x00, struct.pack('<HHHHBBBBHHH', 0x1002, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0))
    out += rec(0x23, struct.pack('<HBB', 0, 0, 0) + b'First\0')
    out += rec(0x23, struct.pack('<HBB', 0, 1, 0) + b'Second\0')
    out += rec(0x16, wk3_addr(0, 0, 0) + b'^Head\0')
    out += rec(0x18, wk3_addr(1, 0, 0) + struct.pack('<h', 7))
    out += rec(0x25, wk3_addr(2, 0, 0) + struct.pack('<I', 6403))
    out += rec(0x25, wk3_addr(3, 0, 0) + struct.pack('<I', 6419))
    out += rec(0x25, wk3_addr(4, 0, 0) + struct.pack('<I', 5 << 6))
    out += rec(0x28, wk3_addr(0, 1, 2) + struct.pack('<d', -1.5))
    out += rec(0x28, wk3_addr(1, 1, 2) + NAN_RESULT)
    out += rec(0x01, b'')
    return out


def wq_cell_wq1(col, row, fmt=0):
    # format byte, column byte, a pad byte, row u16: the layout the reader reads
    return struct.pack('<BBBH', fmt, col, 0, row)


def wq1():
    out = rec(0x00, struct.pack('<H', 0x5120))
    out += rec(0x06, struct.pack('<BBHBBH', 0, 0, 0, 2, 0, 3))
    out += rec(0x08, bytes([0, 2, 0, 9]))
    out += rec(0x0D, wq_cell_wq1(0, 0) + struct.pack('<h', 12))
    out += rec(0x0E, wq_cell_wq1(1, 0) + struct.pack('<d', 2.5))
    out += rec(0x0F, wq_cell_wq1(0, 1) + b'^' + b'xLabel')
    out += rec(0x10, wq_cell_wq1(1, 1) + struct.pack('<d', 4.0) + struct.pack('<H', 0))
    out += rec(0x0C, wq_cell_wq1(2, 1))
    out += rec(0x01, b'')
    return out


def wq2_addr(col, row, fmt=0):
    # column u16, row u16, format byte; numbers and formulas keep one more
    # byte before their value, labels two more after the prefix
    return struct.pack('<HHB', col, row, fmt)


def wq2_notebook_records():
    out = rec(0x00, struct.pack('<H', 0x5121))
    out += rec(0xCA, bytes([0]))
    out += rec(0xCC, b'Alpha\0')
    out += rec(0x0D, wq2_addr(0, 0) + struct.pack('<h', 5))
    out += rec(0x0E, wq2_addr(1, 0, 3) + b'\0' + struct.pack('<d', 1.25))
    out += rec(0x0F, wq2_addr(2, 0) + b'"' + b'\0\0' + b'Right')
    out += rec(0xCB, b'\0')
    out += rec(0xCA, bytes([1]))
    out += rec(0xCC, b'Beta')
    out += rec(0x10, wq2_addr(0, 3) + b'\0' + struct.pack('<d', 8.0) + struct.pack('<H', 0))
    return out


def compound(streams):
    """A version 3 compound file; every stream must be at least 4096 bytes."""
    SECT = 512
    ENDOFCHAIN, FREESECT, FATSECT = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD
    data_sectors = []
    starts = []
    next_sector = 2  # sector 0: FAT, sector 1: directory
    for name, content in streams:
        assert len(content) >= 4096
        count = (len(content) + SECT - 1) // SECT
        starts.append((next_sector, count))
        data_sectors.append(content + b'\0' * (count * SECT - len(content)))
        next_sector += count
    assert next_sector <= 128
    fat = [FATSECT, ENDOFCHAIN]
    for start, count in starts:
        for i in range(count):
            fat.append(start + i + 1 if i + 1 < count else ENDOFCHAIN)
    fat += [FREESECT] * (128 - len(fat))

    def entry(name, kind, left, right, child, start, size):
        raw = name.encode('utf-16-le') + b'\0\0'
        return (raw.ljust(64, b'\0') + struct.pack('<HBBIII', len(raw), kind, 1, left, right, child)
                + b'\0' * 16 + struct.pack('<I', 0) + b'\0' * 16 + struct.pack('<IQ', start, size))

    NOSTREAM = 0xFFFFFFFF
    dirs = [entry('Root Entry', 5, NOSTREAM, NOSTREAM, 1 if streams else NOSTREAM, ENDOFCHAIN, 0)]
    # the streams as a right-leaning chain of siblings
    for i, ((name, content), (start, count)) in enumerate(zip(streams, starts)):
        right = i + 2 if i + 1 < len(streams) else NOSTREAM
        dirs.append(entry(name, 2, NOSTREAM, right, NOSTREAM, start, len(content)))
    dirsect = b''.join(dirs)
    dirsect += (b'\0' * 64 + struct.pack('<HBBIII', 0, 0, 0, NOSTREAM, NOSTREAM, NOSTREAM) + b'\0' * 48) * (4 - len(dirs))
    assert len(dirsect) == 512
    header = (bytes([0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1]) + b'\0' * 16
              + struct.pack('<HHHHH', 0x3E, 3, 0xFFFE, 9, 6) + b'\0' * 6
              + struct.pack('<IIIIIIIII', 0, 1, 1, 0, 4096, ENDOFCHAIN, 0, ENDOFCHAIN, 0))
    difat = [0] + [FREESECT] * 108
    header += struct.pack('<109I', *difat)
    assert len(header) == 512
    return header + struct.pack('<128I', *fat) + dirsect + b''.join(data_sectors)


def compound_tree(tree):
    """A version 3 compound file of nested storages: tree is a list of
    (name, bytes) streams and (name, list) storages; every stream must be at
    least 4096 bytes (no mini stream). Siblings form a right-leaning chain."""
    SECT = 512
    ENDOFCHAIN, FREESECT, FATSECT, NOSTREAM = 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF
    entries = [{'name': 'Root Entry', 'kind': 5, 'children': []}]

    def add(parent, nodes):
        for name, node in nodes:
            index = len(entries)
            if isinstance(node, list):
                entries.append({'name': name, 'kind': 1, 'children': []})
                add(index, node)
            else:
                assert len(node) >= 4096
                entries.append({'name': name, 'kind': 2, 'data': node})
            entries[parent]['children'].append(index)
    add(0, tree)
    dir_sectors = (len(entries) + 3) // 4
    data_sectors = sum((len(e['data']) + SECT - 1) // SECT for e in entries if e['kind'] == 2)
    fat_sectors = 1
    while fat_sectors * 128 < fat_sectors + dir_sectors + data_sectors:
        fat_sectors += 1
    assert fat_sectors <= 109
    fat = [FATSECT] * fat_sectors
    first_dir = len(fat)
    fat += [first_dir + i + 1 for i in range(dir_sectors - 1)] + [ENDOFCHAIN]
    data = b''
    for e in entries:
        if e['kind'] != 2:
            continue
        count = (len(e['data']) + SECT - 1) // SECT
        e['start'] = len(fat)
        fat += [len(fat) + i + 1 for i in range(count - 1)] + [ENDOFCHAIN]
        data += e['data'].ljust(count * SECT, b'\0')
    fat += [FREESECT] * (fat_sectors * 128 - len(fat))
    right = {}
    for e in entries:
        kids = e.get('children', [])
        e['child'] = kids[0] if kids else NOSTREAM
        for a, b in zip(kids, kids[1:]):
            right[a] = b

    def entry(i, e):
        raw = e['name'].encode('utf-16-le') + b'\0\0'
        start = e.get('start', ENDOFCHAIN if e['kind'] == 5 else 0)
        size = len(e['data']) if e['kind'] == 2 else 0
        return (raw.ljust(64, b'\0') + struct.pack('<HBBIII', len(raw), e['kind'], 1, NOSTREAM, right.get(i, NOSTREAM),
                                                  e['child'])
                + b'\0' * 16 + struct.pack('<I', 0) + b'\0' * 16 + struct.pack('<IQ', start, size))
    dirs = b''.join(entry(i, e) for i, e in enumerate(entries))
    empty = b'\0' * 64 + struct.pack('<HBBIII', 0, 0, 0, NOSTREAM, NOSTREAM, NOSTREAM) + b'\0' * 48
    dirs += empty * (dir_sectors * 4 - len(entries))
    header = (bytes([0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1]) + b'\0' * 16
              + struct.pack('<HHHHH', 0x3E, 3, 0xFFFE, 9, 6) + b'\0' * 6
              + struct.pack('<IIIIIIIII', 0, fat_sectors, first_dir, 0, 4096, ENDOFCHAIN, 0, ENDOFCHAIN, 0))
    header += struct.pack('<109I', *(list(range(fat_sectors)) + [FREESECT] * (109 - fat_sectors)))
    assert len(header) == 512
    return header + struct.pack('<%dI' % len(fat), *fat) + dirs + data


def padded(records):
    # an unknown record (code 0x0FFF) lifts the stream above the mini-stream cutoff
    filler = 4100 - len(records)
    return records + rec(0x0FFF, b'\0' * max(filler, 0)) + rec(0x01, b'\0\0')


def main():
    files = {
        'lotus.wk1': wk1(),
        'lotus.wk3': wk3(),
        'quattro.wq1': wq1(),
        'quattro.wq2': wq2_notebook_records() + rec(0x01, b''),
        'notebook.wb3': compound([('Other', b'\x01' * 4096), ('_MAIN', padded(wq2_notebook_records()))]),
        'nomain.wb3': compound([('Other', b'\x01' * 4096)]),
    }
    out_dir = sys.argv[1] if len(sys.argv) > 1 else HERE
    for name, content in files.items():
        with open(os.path.join(out_dir, name), 'wb') as f:
            f.write(content)


if __name__ == '__main__':
    main()
