#!/usr/bin/python3
"""Writes engine tables by struct from the engine's published layouts: the
current data file (version 5: 127-byte header, 768-byte descriptors, records
with a 9-byte header) with its blob file, the 512-byte-header layout
(version 6) and the oldest one (version 2, 265-byte descriptors), plus a
Russian table. Each table's values as written go to <table>.expected.json;
tools/tarn_inspect.py decodes the same files (its JSON is kept beside them)."""
import json
import os
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
INSPECT = os.path.join(HERE, "..", "..", "..", "..", "tools", "tarn_inspect.py")
BLOCK = 512

STORED = {1: None, 2: 4, 3: 8, 4: 2, 5: 2, 6: 4, 7: 8, 8: 34, 10: 4, 11: 8, 12: 2, 13: 4, 18: 8}

# name, type, subtype, size, scale
FIELDS = [
    ("ID", 6, 29, 0, 0), ("NAME", 1, 0, 20, 0), ("BORN", 2, 0, 0, 0), ("SMALL", 5, 0, 0, 0),
    ("COUNT", 6, 0, 0, 0), ("WORDV", 12, 0, 0, 0), ("CARD", 13, 0, 0, 0), ("BIG", 18, 0, 0, 0),
    ("RATE", 7, 0, 0, 0), ("ACTIVE", 4, 0, 0, 0), ("AMOUNT", 8, 0, 0, 2), ("AT", 10, 0, 0, 0),
    ("STAMP", 11, 0, 0, 0), ("NOTES", 3, 22, 0, 0),
]

LONG_NOTE = "".join("line %03d of a note longer than one block\n" % i for i in range(40))
# status, values by name (None = Null); NOTES is the memo text
RECORDS = [
    (0, {"ID": 1, "NAME": "  Ann Smith ", "BORN": 727563, "SMALL": -2, "COUNT": -70000,
         "WORDV": 65000, "CARD": 4000000000, "BIG": -9000000000123, "RATE": 2.5, "ACTIVE": True,
         "AMOUNT": ("12345", 2, False), "AT": 45296789, "STAMP": 727563 * 86400000 + 3600000,
         "NOTES": "short note"}),
    (1, {"ID": 2, "NAME": "Deleted Row", "BORN": 1, "SMALL": 1, "COUNT": 1, "WORDV": 1, "CARD": 1,
         "BIG": 1, "RATE": 1.0, "ACTIVE": False, "AMOUNT": ("1", 0, False), "AT": 1, "STAMP": 86400000,
         "NOTES": None}),
    (0, {"ID": 3, "NAME": None, "BORN": None, "SMALL": None, "COUNT": None, "WORDV": None,
         "CARD": None, "BIG": None, "RATE": None, "ACTIVE": None, "AMOUNT": None, "AT": None,
         "STAMP": None, "NOTES": LONG_NOTE}),
    (0, {"ID": 4, "NAME": "Bob", "BORN": 1, "SMALL": 32767, "COUNT": 2147483647, "WORDV": 0,
         "CARD": 0, "BIG": 0, "RATE": -0.125, "ACTIVE": False, "AMOUNT": ("99", 2, True), "AT": 0,
         "STAMP": 86400000, "NOTES": None}),
    (1, {"ID": 5, "NAME": "Deleted Last", "BORN": 2, "SMALL": 2, "COUNT": 2, "WORDV": 2, "CARD": 2,
         "BIG": 2, "RATE": 2.0, "ACTIVE": True, "AMOUNT": ("2", 0, False), "AT": 2, "STAMP": 86400000,
         "NOTES": None}),
]


def short_string(text, room, code_page="cp1252"):
    raw = text.encode(code_page)[:room]
    return bytes([len(raw)]) + raw + bytes(room - len(raw))


def bcd(digits, places, negative):
    precision = len(digits)
    body = bytearray(32)
    for i, d in enumerate(digits):
        body[i // 2] |= int(d) << (4 if i % 2 == 0 else 0)
    return bytes([precision, (0x80 if negative else 0) | places]) + bytes(body)


def value_bytes(ftype, value, size, code_page):
    if ftype == 1:
        raw = value.encode(code_page)
        return raw + bytes(size + 1 - len(raw))
    pack = {2: "<i", 5: "<h", 6: "<i", 7: "<d", 10: "<i", 11: "<d", 12: "<H", 13: "<I", 18: "<q"}
    if ftype == 4:
        return struct.pack("<h", 1 if value else 0)
    if ftype == 8:
        return bcd(*value)
    if ftype == 11:
        return struct.pack("<d", float(value))
    return struct.pack(pack[ftype], value)


class BlobWriter:
    """Blob blocks numbered from 1 after the 512-byte header (the current layout)."""

    def __init__(self):
        self.blocks = []

    def add(self, data, blob_id):
        room = BLOCK - 18
        pieces = [data[i:i + room] for i in range(0, len(data), room)] or [b""]
        first = len(self.blocks) + 1
        for index, piece in enumerate(pieces):
            number = first + index
            prev_block = number - 1 if index else 0
            next_block = number + 1 if index + 1 < len(pieces) else 0
            # Only the first block carries the blob's length.
            head = struct.pack("<IIHii", prev_block, next_block, len(piece), blob_id,
                               0 if index else len(data))
            self.blocks.append((head + piece).ljust(BLOCK, b"\0"))
        return first

    def file(self, version):
        header = bytearray(BLOCK)
        header[8] = version
        struct.pack_into("<ii", header, 9, 0, len(self.blocks) + 1)
        return bytes(header) + b"".join(self.blocks)


def layout(fields):
    offsets, offset = [], 9
    for name, ftype, subtype, size, scale in fields:
        stored = size + 1 if ftype == 1 else STORED[ftype]
        if ftype == 6 and subtype == 29:
            offsets.append((5, stored))
            continue
        offsets.append((offset, stored))
        offset += stored + 1
    return offsets, offset


def records_bytes(fields, records, offsets, record_size, blobs, code_page, with_header=True):
    out = b""
    for number, (status, values) in enumerate(records, 1):
        rec = bytearray(record_size)
        rec[0] = status
        if with_header:
            struct.pack_into("<ii", rec, 1, number if status == 0 else 0, values["ID"])
        for (name, ftype, subtype, size, scale), (offset, stored) in zip(fields, offsets):
            value = values.get(name)
            if ftype == 6 and subtype == 29:
                struct.pack_into("<i", rec, offset, value)
                continue
            if value is None:
                continue
            rec[offset] = 1
            if ftype == 3:
                first = blobs.add(value.encode(code_page), number)
                raw = struct.pack("<ii", first, number)
            else:
                raw = value_bytes(ftype, value, size, code_page)
            rec[offset + 1:offset + 1 + len(raw)] = raw
        out += bytes(rec)
    return out


def header_v5(version, fields, records, record_size, description, language, blob_count, code_page):
    h = bytearray(127)
    struct.pack_into("<iIB", h, 0, 7, BLOCK, version)
    struct.pack_into("<iiiHHh", h, 9, 0, len(records) + 1, len(records), record_size, len(fields),
                     blob_count)
    struct.pack_into("<d", h, 27, 46000.5 - 693594)
    h[35:35 + 51] = short_string(description, 50, code_page)
    struct.pack_into("<HH", h, 103, language, 0)
    if version >= 4:
        struct.pack_into("<i", h, 112, blob_count)
    return bytes(h)


def descriptor_old(number, field, offset, stored, version, code_page):
    name, ftype, subtype, size, scale = field
    d = bytearray(768 if version >= 3 else 265)
    struct.pack_into("<H", d, 0, number)
    d[2:2 + 31] = short_string(name, 30, code_page)
    d[33:33 + 51] = short_string("", 50)
    d[84], d[85], d[86], d[87] = ftype, subtype, size, scale
    # The stored size byte of older layouts is left 0: the reader derives it from the type.
    d[88] = stored if version == 5 else 0
    d[89] = scale
    struct.pack_into("<H", d, 90, offset)
    return bytes(d)


def descriptor_v6(number, field, offset, stored, code_page):
    name, ftype, subtype, size, scale = field
    d = bytearray(768)
    struct.pack_into("<H", d, 0, number)
    d[2:2 + 61] = short_string(name, 60, code_page)
    d[63:63 + 101] = short_string("", 100)
    d[164], d[165] = ftype, subtype
    struct.pack_into("<HBH", d, 166, size, scale, stored)
    d[171] = scale
    struct.pack_into("<H", d, 172, offset)
    return bytes(d)


def header_v6(fields, records, record_size, description, blob_count):
    h = bytearray(512)
    struct.pack_into("<i", h, 0, 3)
    h[8] = 6
    struct.pack_into("<i", h, 41, len(records))
    struct.pack_into("<HHHI", h, 45, record_size, len(fields), blob_count, BLOCK)
    struct.pack_into("<d", h, 63, 46000.5 - 693594)
    h[71:71 + 101] = short_string(description, 100)
    return bytes(h)


def expected(fields, records, statuses=(0,)):
    rows = []
    for status, values in records:
        if status in statuses:
            rows.append({name: values.get(name) for name, *_ in fields})
    return {"fields": [f[0] for f in fields], "rows": rows}


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


def write_json(name, value):
    with open(os.path.join(HERE, name), "w") as f:
        json.dump(value, f, indent=1, ensure_ascii=False)
        f.write("\n")


def table(name, version, fields, records, description="People table", language=0, code_page="cp1252"):
    offsets, record_size = layout(fields)
    blobs = BlobWriter()
    blob_count = sum(1 for f in fields if f[1] == 3)
    body = records_bytes(fields, records, offsets, record_size, blobs, code_page)
    if version == 6:
        head = header_v6(fields, records, record_size, description, blob_count)
        descriptors = b"".join(descriptor_v6(i + 1, f, o, s, code_page)
                               for i, (f, (o, s)) in enumerate(zip(fields, offsets)))
    else:
        head = header_v5(version, fields, records, record_size, description, language, blob_count,
                         code_page)
        descriptors = b"".join(descriptor_old(i + 1, f, o, s, version, code_page)
                               for i, (f, (o, s)) in enumerate(zip(fields, offsets)))
    write(name + ".dat", head + descriptors + body)
    if blob_count:
        write(name + ".blb", blobs.file(version))
    write_json(name + ".expected.json", expected(fields, records))
    inspected = subprocess.run([sys.executable, INSPECT, "--json", os.path.join(HERE, name + ".dat")]
                               + ([os.path.join(HERE, name + ".blb")] if blob_count else []),
                               capture_output=True, text=True)
    with open(os.path.join(HERE, name + ".inspect.json"), "w") as f:
        f.write(inspected.stdout)
    check_against_inspector(name, fields, records, inspected.stdout)


def check_against_inspector(name, fields, records, output):
    """The inspector must find the files consistent and decode the values the script wrote."""
    import datetime
    decoded = [json.loads(line) for line in output.splitlines()]
    for result in decoded:
        assert not result["inconsistencies"], (name, result["inconsistencies"])
    data = decoded[0]
    assert [r["status"] for r in data["records"]] == [s for s, _ in records], name
    for record, (status, values) in zip(data["records"], records):
        for field in fields:
            key, ftype = field[0], field[1]
            got, want = record["values"].get(key), values.get(key)
            if want is None or ftype == 3:
                assert got is None or ftype == 3, (name, key, got)
                continue
            if ftype == 2:
                want = datetime.date.fromordinal(want).isoformat()
            elif ftype == 8:
                digits, places, negative = want
                whole = digits[:len(digits) - places].lstrip("0") or "0"
                want = ("-" if negative else "") + whole + ("." + digits[len(digits) - places:] if places else "")
            elif ftype == 10:
                want = "%02d:%02d:%02d.%03d" % (want // 3600000, want // 60000 % 60, want // 1000 % 60, want % 1000)
            elif ftype == 11:
                day, ms = divmod(want, 86400000)
                want = "%sT%02d:%02d:%02d.%03d" % (datetime.date.fromordinal(day).isoformat(), ms // 3600000,
                                                   ms // 60000 % 60, ms // 1000 % 60, ms % 1000)
            assert got == want, (name, record["record_no"], key, got, want)


def main():
    table("tarn5", 5, FIELDS, RECORDS)
    table("tarn6", 6, FIELDS, RECORDS)
    # The oldest layout has no blob block size: its blob blocks sit at byte positions.
    old_fields = [f for f in FIELDS if f[1] != 3]
    table("tarn2", 2, old_fields, RECORDS)
    russian = [("ID", 6, 29, 0, 0), ("ИМЯ", 1, 0, 30, 0), ("ГОРОД", 1, 0, 20, 0)]
    rows = [(0, {"ID": 1, "ИМЯ": "Иван Петров", "ГОРОД": "Москва"}),
            (0, {"ID": 2, "ИМЯ": "Анна", "ГОРОД": "Санкт-Петербург"})]
    table("russian", 5, russian, rows, "Люди", 0x0419, "cp1251")


if __name__ == "__main__":
    main()
