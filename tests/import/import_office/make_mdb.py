# Writes a small Jet 4 Access database from the published page layout, with
# the standard library only: the object catalog, two user tables of several
# column types, the stored-query catalog and three stored queries.
# Usage: make_mdb.py <output file>
import datetime
import struct
import sys

PAGE = 4096
SYSTEM_FLAG = 0x80000002

BOOL, BYTE, INT, LONG, MONEY, DOUBLE, DATETIME, TEXT, OLE, MEMO = 1, 2, 3, 4, 5, 7, 8, 10, 11, 12
FIXED_SIZE = {BOOL: 0, BYTE: 1, INT: 2, LONG: 4, MONEY: 8, DOUBLE: 8, DATETIME: 8}
EPOCH = datetime.datetime(1899, 12, 30)


def ucs2(text):
    return text.encode('utf-16-le')


class Table:
    def __init__(self, name, columns, rows, system=False):
        self.name = name
        self.columns = columns          # (name, type, text length in characters)
        self.rows = rows
        self.system = system


def encode_value(kind, value):
    if kind == BYTE:
        return struct.pack('<B', value)
    if kind == INT:
        return struct.pack('<h', value)
    if kind == LONG:
        return struct.pack('<I', value & 0xFFFFFFFF)
    if kind == MONEY:
        return struct.pack('<q', round(value * 10000))
    if kind == DOUBLE:
        return struct.pack('<d', value)
    if kind == DATETIME:
        delta = value - EPOCH
        return struct.pack('<d', delta.days + delta.seconds / 86400.0)
    if kind == TEXT:
        return ucs2(value)
    if kind == MEMO:
        # A memo kept inside the row: its length with the "in this row" bit,
        # then eight bytes of page pointer that an inline memo leaves empty.
        data = ucs2(value)
        return struct.pack('<I', len(data) | 0x80000000) + bytes(8) + data
    if kind == OLE:
        return struct.pack('<I', len(value) | 0x80000000) + bytes(8) + value
    raise ValueError(kind)


def layout(table):
    # Fixed columns take their place in the fixed area in order (a boolean
    # lives in the null mask only); variable columns are numbered in order.
    fixed_offset, var_index, placed = 0, 0, []
    for name, kind, length in table.columns:
        if kind in FIXED_SIZE:
            placed.append((name, kind, length, True, fixed_offset, 0))
            fixed_offset += FIXED_SIZE[kind]
        else:
            placed.append((name, kind, length, False, 0, var_index))
            var_index += 1
    return placed, fixed_offset, var_index


def build_row(table, values):
    placed, fixed_size, var_count = layout(table)
    count = len(placed)
    fixed = bytearray(fixed_size)
    mask = bytearray((count + 7) // 8)
    var_data = [b''] * var_count
    for number, ((name, kind, length, is_fixed, offset, var_index), value) in enumerate(zip(placed, values)):
        if kind == BOOL:
            if value:
                mask[number // 8] |= 1 << (number % 8)
            continue
        if value is None:
            continue
        mask[number // 8] |= 1 << (number % 8)
        data = encode_value(kind, value)
        if is_fixed:
            fixed[offset:offset + len(data)] = data
        else:
            var_data[var_index] = data
    row = bytearray(struct.pack('<H', count)) + fixed
    if var_count == 0:
        return bytes(row + mask)
    starts = []
    for data in var_data:
        starts.append(len(row))
        row += data
    eod = len(row)
    row += struct.pack('<H', eod)
    for start in reversed(starts):
        row += struct.pack('<H', start)
    row += struct.pack('<H', var_count)
    return bytes(row + mask)


def data_page(owner, rows):
    header = 14
    page = bytearray(PAGE)
    end = PAGE
    offsets = []
    for row in rows:
        end -= len(row)
        page[end:end + len(row)] = row
        offsets.append(end)
    free = end - header - 2 * len(rows)
    if free < 0:
        raise ValueError('rows do not fit in one page')
    struct.pack_into('<BBHII H', page, 0, 1, 1, free, owner, 0, len(rows))
    for i, offset in enumerate(offsets):
        struct.pack_into('<H', page, header + 2 * i, offset)
    return bytes(page)


def definition_page(table, row_count, used_map, free_map):
    placed, _, var_count = layout(table)
    body = bytearray()
    body += struct.pack('<I', 0)                     # length, filled in below
    body += struct.pack('<I', 0)
    body += struct.pack('<I', row_count)
    body += struct.pack('<I', 0)                     # next autonumber
    body += bytes([1, 0, 0, 0])
    body += struct.pack('<I', 0)
    body += bytes(8)
    body += bytes([0x53 if table.system else 0x4E])
    body += struct.pack('<HHH', len(placed), var_count, len(placed))
    body += struct.pack('<II', 0, 0)                 # no indexes
    body += struct.pack('<II', used_map, free_map)
    for number, (name, kind, length, is_fixed, offset, var_index) in enumerate(placed):
        flags = 0x02 | (0x01 if is_fixed else 0)
        if kind == TEXT:
            misc, size = 0x409, 2 * length
        elif kind == BOOL:
            misc, size = 0, 1
        else:
            misc, size = 0, FIXED_SIZE.get(kind, 0)
        body += struct.pack('<BIHHHHHBBIHH', kind, 0, number, var_index, number, misc, 0,
                            flags, 0, 0, offset, size)
    for name, *_ in placed:
        encoded = ucs2(name)
        body += struct.pack('<H', len(encoded)) + encoded
    body += struct.pack('<H', 0xFFFF)
    struct.pack_into('<I', body, 0, len(body))
    page = bytearray(PAGE)
    struct.pack_into('<BBHI', page, 0, 2, 1, PAGE - 8 - len(body) - 8, 0)
    page[8:8 + len(body)] = body
    return bytes(page)


def usage_map(pages):
    bits = bytearray(64)
    for page in pages:
        bits[page // 8] |= 1 << (page % 8)
    return bytes([0]) + struct.pack('<I', 0) + bytes(bits)


def header_page():
    page = bytearray(PAGE)
    page[0:4] = bytes([0, 1, 0, 0])
    page[4:20] = b'Standard Jet DB\x00'
    struct.pack_into('<I', page, 0x14, 1)            # Jet 4
    # The database key is stored masked; this is the masked form of key 0,
    # which leaves the other pages unencrypted.
    struct.pack_into('<I', page, 0x3E, 0x4EBC8AFB)
    return bytes(page)


# Stored queries: name, catalog flags (0 select, 48 update), and their rows in
# the query catalog as (attribute, expression, flag, name1, name2, order).
QUERIES = [
    ('AdultPeople', 0, [
        (0, None, 1, None, None, b'\x00'),
        (5, None, None, 'People', None, b'\x01'),
        (6, 'Name', None, None, None, b'\x02'),
        (6, 'Age', None, None, None, b'\x03'),
        (8, 'Age > 30', None, None, None, b'\x04'),
        (255, None, None, None, None, b'\x05'),
    ]),
    ('Sorted People', 0, [
        (0, None, 1, None, None, b'\x00'),
        (5, None, None, 'People', None, b'\x01'),
        (6, 'People.Name', None, None, None, b'\x02'),
        (11, 'People.Name', None, 'D', None, b'\x03'),
        (255, None, None, None, None, b'\x04'),
    ]),
    ('RaiseAges', 48, [
        (0, None, 4, None, None, b'\x00'),
        (5, None, None, 'People', None, b'\x01'),
        (6, 'Age + 1', None, 'Age', None, b'\x02'),
        (255, None, None, None, None, b'\x03'),
    ]),
]


def build(path):
    catalog_columns = [('Id', LONG, 0), ('ParentId', LONG, 0), ('Name', TEXT, 128),
                       ('Type', INT, 0), ('Flags', LONG, 0), ('LvProp', OLE, 0)]
    query_columns = [('Attribute', BYTE, 0), ('Expression', MEMO, 0), ('Flag', INT, 0),
                     ('LvExtra', OLE, 0), ('Name1', TEXT, 255), ('Name2', TEXT, 255),
                     ('ObjectId', LONG, 0), ('Order', OLE, 0)]
    people = Table('People', [
        ('ID', LONG, 0), ('Name', TEXT, 50), ('Age', INT, 0), ('Height', DOUBLE, 0),
        ('Born', DATETIME, 0), ('Member', BOOL, 0), ('Notes', MEMO, 0), ('Salary', MONEY, 0)],
        [
            [1, 'Ann Smith', 34, 1.68, datetime.datetime(1990, 4, 12), True,
             'Likes "quoted" words', 1234.5],
            [2, 'Bob', 29, 1.8125, datetime.datetime(1995, 11, 3, 14, 30), False, None, 99.99],
            [3, 'Chloé', 41, None, None, True, 'Two\nlines', None],
            [4, None, None, 2.5, datetime.datetime(2000, 1, 1), False, '', 0],
        ])
    orders = Table('Order Lines', [
        ('Line', LONG, 0), ('Item/Code', TEXT, 20), ('Quantity', LONG, 0), ('Price', DOUBLE, 0)],
        [
            [10, 'A-1', 3, 2.25],
            [11, 'B/2', -7, 1e10],
            [12, 'C 3', 0, -0.5],
        ])
    queries_table = Table('MSysQueries', query_columns, [], system=True)
    catalog = Table('MSysObjects', catalog_columns, [], system=True)

    # Page plan: 0 header, 1 usage maps, 2/3 catalog definition and data,
    # then a definition and a data page for every further table.
    tables = [catalog, queries_table, people, orders]
    definition = {table.name: 2 + 2 * i for i, table in enumerate(tables)}
    query_ids = {name: 0x10000 + i for i, (name, _, _) in enumerate(QUERIES)}

    for name, flags, rows in QUERIES:
        for attribute, expression, flag, name1, name2, order in rows:
            queries_table.rows.append([attribute, expression, flag, None, name1, name2,
                                       query_ids[name], order])
    catalog.rows = [[definition[t.name], 0, t.name, 1, SYSTEM_FLAG if t.system else 0, None]
                    for t in tables]
    catalog.rows += [[query_ids[name], 0, name, 5, flags, None] for name, flags, _ in QUERIES]

    maps, pages = [], {}
    for i, table in enumerate(tables):
        data = definition[table.name] + 1
        maps.append(usage_map([data]))
        maps.append(usage_map([data]))
        pages[data] = data_page(definition[table.name], [build_row(table, r) for r in table.rows])
        pages[definition[table.name]] = definition_page(
            table, len(table.rows), (1 << 8) | (2 * i), (1 << 8) | (2 * i + 1))
    pages[0] = header_page()
    pages[1] = data_page(0, maps)
    with open(path, 'wb') as out:
        for number in range(len(pages)):
            out.write(pages[number])


if __name__ == '__main__':
    build(sys.argv[1])
