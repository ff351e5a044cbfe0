#!/usr/bin/python3
"""Writes Clarion data files by struct from the layout the reader describes
(no tool here reads them): customers.dat with its customers.mem memo file,
a key, a picture and an array between descriptors and records, deleted
records; secret.dat is the same table encrypted with the password below.
The values as written go to customers.dat.expected.json."""
import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
PASSWORD = "tiger7"

# type, name, length, places, further digits
FIELDS = [
    (1, "CUS:NUMBER", 4, 0, 0), (3, "CUS:NAME", 20, 0, 0), (2, "CUS:RATE", 6, 0, 0),
    (5, "CUS:LEVEL", 1, 0, 0), (6, "CUS:DELTA", 2, 0, 0), (8, "CUS:BALANCE", 4, 2, 5),
    (7, "CUS:GROUP", 2, 0, 0), (4, "CUS:CODE", 6, 0, 0),
]

LONG_MEMO = "".join("memo line %02d reaching over blocks. " % i for i in range(20))
# deleted, values
RECORDS = [
    (False, {"NUMBER": 1, "NAME": "  Ann Smith", "RATE": 2.5, "LEVEL": 200, "DELTA": -3,
             "BALANCE": ("1234567", False), "CODE": "A-1", "NOTES": "first memo"}),
    (True, {"NUMBER": 2, "NAME": "Deleted", "RATE": 1.0, "LEVEL": 1, "DELTA": 1,
            "BALANCE": ("0000001", False), "CODE": "X", "NOTES": None}),
    (False, {"NUMBER": -7, "NAME": "Bob", "RATE": -0.1875, "LEVEL": 0, "DELTA": 32767,
             "BALANCE": ("0050025", True), "CODE": "", "NOTES": LONG_MEMO}),
    (False, {"NUMBER": 2147483647, "NAME": "", "RATE": 0.0, "LEVEL": 255, "DELTA": -32768,
             "BALANCE": ("0000000", False), "CODE": "ZZZZZZ", "NOTES": None}),
    (True, {"NUMBER": 9, "NAME": "Deleted Last", "RATE": 9.0, "LEVEL": 9, "DELTA": 9,
            "BALANCE": ("0000009", False), "CODE": "9", "NOTES": None}),
]


def key_of(password):
    key = 0x3E91
    raw = password.encode("latin-1")
    for i in range(0, len(raw), 2):
        key += raw[i] | ((raw[i + 1] if i + 1 < len(raw) else 0) << 8)
    return key & 0xFFFF


def encrypt(data, key):
    out = bytearray(data)
    for i in range(0, len(out) - 1, 2):
        out[i] ^= key & 0xFF
        out[i + 1] ^= key >> 8
    return bytes(out)


def real6(value):
    if value == 0:
        return bytes(6)
    negative = value < 0
    mantissa, exponent = abs(value), 0
    while mantissa >= 2:
        mantissa /= 2
        exponent += 1
    while mantissa < 1:
        mantissa *= 2
        exponent -= 1
    bits = round((mantissa - 1) * (1 << 39))
    raw = bytes([exponent + 129]) + struct.pack("<Q", bits)[:5]
    return raw[:5] + bytes([raw[5] | (0x80 if negative else 0)])


def decimal(digits, negative, length):
    nibbles = [1 if negative else 0] + [int(d) for d in digits]
    assert len(nibbles) == 2 * length
    return bytes((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, len(nibbles), 2))


def layout():
    offsets, offset = [], 0
    for ftype, name, length, places, further in FIELDS:
        offsets.append(offset)
        offset += length
    return offsets, offset + 5


def build(encrypted):
    key = key_of(PASSWORD)
    crypt = (lambda b: encrypt(b, key)) if encrypted else (lambda b: b)
    offsets, record_length = layout()
    header = bytearray(85)
    struct.pack_into("<HHBI", header, 0, 0x3343, 0x04 if encrypted else 0, 1, len(RECORDS))
    struct.pack_into("<HHHH", header, 13, len(FIELDS), 1, 1, record_length)
    header[49:61] = b"NOTES".ljust(12)
    struct.pack_into("<H", header, 67, 2000)
    out = bytes(header)
    for (ftype, name, length, places, further), offset in zip(FIELDS, offsets):
        d = bytes([ftype]) + name.encode().ljust(16) + struct.pack("<HHBBBBBB", offset, length, places,
                                                                   further, 0, 0, 0, 0)
        out += crypt(d)
    # One key of two components, one picture, one array of three entries.
    out += crypt(bytes([2]) + b"CUS:KEYNUMBER".ljust(18))
    out += crypt(bytes(6)) + crypt(bytes(6))
    out += crypt(b"\x05@N-9.2".ljust(258, b"\0"))
    out += struct.pack("<HHH", 0, 3, 0) + bytes(12)
    memo = bytearray(struct.pack("<HI", 0x334D, 0))
    for deleted, values in RECORDS:
        body = bytearray(record_length - 5)
        for (ftype, name, length, places, further), offset in zip(FIELDS, offsets):
            value = values.get(name[4:])
            if ftype == 1:
                raw = struct.pack("<i", value)
            elif ftype == 2:
                raw = real6(value)
            elif ftype in (3, 4):
                raw = value.encode("cp1252").ljust(length)
            elif ftype == 5:
                raw = bytes([value])
            elif ftype == 6:
                raw = struct.pack("<h", value)
            elif ftype == 8:
                raw = decimal(value[0], value[1], length)
            else:
                raw = b"\xAA" * length
            body[offset:offset + length] = raw
        block = 0
        text = values["NOTES"]
        if text is not None:
            raw = text.encode("cp1252")
            pieces = [raw[i:i + 252] for i in range(0, len(raw), 252)]
            block = (len(memo) - 6) // 256 + 1
            for index, piece in enumerate(pieces):
                following = block + index + 1 if index + 1 < len(pieces) else 0
                memo += struct.pack("<I", following) + piece.ljust(252, b"\0")
        head = bytes([0x10 if deleted else 0]) + struct.pack("<I", block)
        out += head + crypt(bytes(body))
    return out, bytes(memo)


def expected():
    rows = []
    for deleted, values in RECORDS:
        if not deleted:
            row = dict(values)
            digits, negative = values["BALANCE"]
            row["BALANCE"] = (-1 if negative else 1) * int(digits) / 100
            rows.append(row)
    return {"fields": [name for _, name, *_ in FIELDS] + ["NOTES"], "rows": rows}


def main():
    for name, encrypted in (("customers", False), ("secret", True)):
        table, memo = build(encrypted)
        with open(os.path.join(HERE, name + ".dat"), "wb") as f:
            f.write(table)
        with open(os.path.join(HERE, name + ".mem"), "wb") as f:
            f.write(memo)
    with open(os.path.join(HERE, "customers.dat.expected.json"), "w") as f:
        json.dump(expected(), f, indent=1)
        f.write("\n")


if __name__ == "__main__":
    main()
