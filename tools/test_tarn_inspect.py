#!/usr/bin/python3
"""Tests of tarn_inspect.py: small data, blob and index files are built here byte by byte with
struct, sound and broken, and the inspector must decode the sound ones exactly and name every
fault of the broken ones without crashing. Run: /usr/bin/python3 tools/test_tarn_inspect.py
(add IndexTests to run only the index-file tests).
"""

import datetime
import json
import os
import random
import struct
import subprocess
import sys
import tempfile
import unittest

TOOLS = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, TOOLS)
import tarn_inspect  # noqa: E402

SCRIPT = os.path.join(TOOLS, "tarn_inspect.py")
KEYS = {"kind", "header", "fields", "records", "deleted_chain", "blobs", "free_list",
        "inconsistencies"}


def short_string(text, capacity, encoding="cp1252"):
    raw = text.encode(encoding)
    return bytes([len(raw)]) + raw.ljust(capacity, b"\0")


class Field:
    """A field of a synthetic table; `offset` is filled in by the table when left None."""

    def __init__(self, name, data_type, sub_type=0, size=0, scale=0, offset=None, computed=0):
        self.name, self.data_type, self.sub_type = name, data_type, sub_type
        self.size, self.scale, self.offset, self.computed = size, scale, offset, computed
        self.stored = tarn_inspect.stored_size_for(data_type, size)

    def auto_inc(self):
        return self.data_type == 6 and self.sub_type == 29

    def descriptor(self, number, encoding="cp1252"):
        out = bytearray(768)
        struct.pack_into("<H", out, 0, number)
        out[2:33] = short_string(self.name, 30, encoding)
        out[84:90] = bytes([self.data_type, self.sub_type, self.size, self.scale, self.stored,
                            self.scale])
        struct.pack_into("<H", out, 90, self.offset)
        out[247] = self.computed
        return bytes(out)


class Table:
    """Builds a current-version data file: header, descriptors and records."""

    def __init__(self, fields, language=0, block_size=0, encoding="cp1252"):
        self.fields, self.encoding = fields, encoding
        offset = 9
        for field in fields:
            if field.auto_inc():
                field.offset = 5 if field.offset is None else field.offset
            elif field.computed:
                field.offset = 1000 if field.offset is None else field.offset
            else:
                field.offset = offset if field.offset is None else field.offset
                offset += field.stored + 1
        self.record_size = offset
        self.records = []
        self.header = {"ChangeCount": 3, "BlobBlockSize": block_size, "FileVersion": 5,
                       "FreeRecordHead": 0, "NextRecordNo": None, "LastAutoInc": 0,
                       "RecordSize": None, "FieldCount": len(fields),
                       "BlobFieldCount": sum(f.data_type == 3 for f in fields),
                       "LanguageId": language, "SortId": 0, "Encrypted": 0}

    def add(self, values, status=0, link=None, record_id=0):
        """values: raw value bytes per field name (None = null), written behind a flag byte."""
        raw = bytearray(self.record_size)
        number = len(self.records) + 1
        raw[0] = status
        struct.pack_into("<ii", raw, 1, number if link is None else link, record_id)
        for field in self.fields:
            if field.auto_inc() or field.computed:
                continue
            value = values.get(field.name)
            if value is not None:
                raw[field.offset] = 1
                raw[field.offset + 1:field.offset + 1 + len(value)] = value
        self.records.append(bytes(raw))

    def bytes(self):
        h = dict(self.header)
        if h["NextRecordNo"] is None:
            h["NextRecordNo"] = len(self.records) + 1
        if h["RecordSize"] is None:
            h["RecordSize"] = self.record_size
        out = bytearray(127)
        struct.pack_into("<iIBiiiHHhd", out, 0, h["ChangeCount"], h["BlobBlockSize"],
                         h["FileVersion"], h["FreeRecordHead"], h["NextRecordNo"],
                         h["LastAutoInc"], h["RecordSize"], h["FieldCount"],
                         h["BlobFieldCount"], 46000.5 - 693594)
        out[35:86] = short_string("Sample table", 50)
        out[86] = h["Encrypted"]
        struct.pack_into("<HHHHB", out, 103, h["LanguageId"], h["SortId"], 1, 0, 0)
        struct.pack_into("<iq", out, 112, 0, 32400)
        descriptors = b"".join(f.descriptor(i + 1, self.encoding)
                               for i, f in enumerate(self.fields))
        return bytes(out) + descriptors + b"".join(self.records)


def block(prev_block, next_block, data, blob_id, length, block_size=512):
    head = struct.pack("<IIHii", prev_block, next_block, len(data), blob_id, length)
    return (head + data).ljust(block_size, b"\0")


def blob_file(blocks, free_head=0, next_block_no=None, version=5):
    header = bytearray(512)
    struct.pack_into("<iiBiiB", header, 0, 7, 0, version, free_head,
                     len(blocks) + 1 if next_block_no is None else next_block_no, 0)
    return bytes(header) + b"".join(blocks)


def chain_blocks(value, blob_id, first_number, block_size=512):
    """The blocks of one value laid out as consecutive numbers starting at first_number."""
    room = block_size - 18
    pieces = [value[i:i + room] for i in range(0, len(value), room)]
    out = []
    for index, piece in enumerate(pieces):
        number = first_number + index
        out.append(block(number - 1 if index else 0,
                         number + 1 if index + 1 < len(pieces) else 0,
                         piece, blob_id, len(value) if index == 0 else 0, block_size))
    return out


def i16(v):
    return struct.pack("<h", v)


def i32(v):
    return struct.pack("<i", v)


def string(text, size, encoding="cp1252"):
    return text.encode(encoding).ljust(size + 1, b"\0")


def blob_ref(first, blob_id):
    return struct.pack("<ii", first, blob_id)


def bcd(digits, places, negative=False):
    raw = bytearray(34)
    raw[0] = len(digits)
    raw[1] = places | (0x80 if negative else 0)
    for index, digit in enumerate(digits):
        raw[2 + index // 2] |= int(digit) << (4 if index % 2 == 0 else 0)
    return bytes(raw)


def extended(value):
    # 1.5 = 1.1b x 2^0: mantissa 0xC000000000000000, exponent 16383.
    assert value == 1.5
    return struct.pack("<QH", 0xC000000000000000, 16383)


class InspectorCase(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

    def write(self, name, data):
        path = os.path.join(self.folder.name, name)
        with open(path, "wb") as handle:
            handle.write(data)
        return path

    def inspect(self, name, data):
        return tarn_inspect.inspect(self.write(name, data))

    def assertFinding(self, result, code, *fragments):
        self.assertEqual(code, 1 if result["inconsistencies"] and code != 2 else code)
        text = "\n".join(result["inconsistencies"])
        for fragment in fragments:
            self.assertIn(fragment, text)


def every_type_table(doc_reference=blob_ref(0, 0)):
    """One record with a value of every stored type, an auto-increment and a computed field."""
    fields = [Field("ID", 6, 29), Field("Name", 1, size=10), Field("Born", 2),
              Field("Doc", 3, 22), Field("Active", 4), Field("Small", 5), Field("Count", 6),
              Field("Price", 7, 21), Field("Amount", 8, scale=2), Field("Raw", 9, size=3),
              Field("At", 10), Field("Stamp", 11), Field("Word", 12), Field("Card", 13),
              Field("Ext", 14), Field("Var", 15, size=2), Field("Big", 18),
              Field("Calc", 6, computed=1), Field("Empty", 1, size=4)]
    table = Table(fields)
    born = datetime.date(1990, 7, 31).toordinal()
    table.add({"Name": string("Zürich", 10), "Born": i32(born), "Doc": doc_reference,
               "Active": i16(1), "Small": i16(-12), "Count": i32(-70000),
               "Price": struct.pack("<d", 2.25), "Amount": bcd("012345", 2, True),
               "Raw": b"\x00\xff\x10", "At": i32(((13 * 60 + 5) * 60 + 9) * 1000 + 7),
               "Stamp": struct.pack("<d", born * 86400000.0 + 3600000 + 250),
               "Word": struct.pack("<H", 65535), "Card": struct.pack("<I", 4000000000),
               "Ext": extended(1.5), "Var": b"ab", "Big": struct.pack("<q", -2 ** 40),
               "Empty": None}, record_id=41)
    table.header["LastAutoInc"] = 41
    return table


class DataFileValues(InspectorCase):
    def test_every_type_decodes_to_its_value(self):
        result, code = self.inspect("T.DAT", every_type_table().bytes())
        self.assertEqual([], result["inconsistencies"])
        self.assertEqual(0, code)
        values = result["records"][0]["values"]
        self.assertEqual({"ID": 41, "Name": "Zürich", "Born": "1990-07-31",
                          "Doc": {"first_block": 0, "blob_id": 0}, "Active": True, "Small": -12,
                          "Count": -70000, "Price": 2.25, "Amount": "-123.45", "Raw": "00ff10",
                          "At": "13:05:09.007", "Stamp": "1990-07-31T01:00:00.250",
                          "Word": 65535, "Card": 4000000000, "Ext": 1.5, "Var": "6162",
                          "Big": -2 ** 40, "Empty": None}, values)
        self.assertNotIn("Calc", values)
        header = result["header"]
        self.assertEqual((5, 2, 1, 1252, "Sample table", 41),
                         (header["FileVersion"], header["NextRecordNo"], header["RecordCount"],
                          header["CodePage"], header["TableDescription"], header["LastAutoInc"]))
        names = [f["FieldName"] for f in result["fields"]]
        self.assertEqual("Calc", names[17])
        self.assertEqual("edtBCD", result["fields"][8]["DataTypeName"])

    def test_strings_use_the_code_page_of_the_table_language(self):
        cases = [(0x0419, "cp1251", "Москва"), (0x0408, "cp1253", "Αθήνα"),
                 (0x0415, "cp1250", "Łódź"), (0x0C1A, "cp1251", "Београд"),
                 (0x081A, "cp1250", "Čačak"), (0x041E, "cp874", "ไทย")]
        for language, encoding, text in cases:
            with self.subTest(language=hex(language)):
                table = Table([Field("City", 1, size=20)], language=language)
                table.add({"City": string(text, 20, encoding)})
                result, code = self.inspect("T.DAT", table.bytes())
                self.assertEqual(0, code, result["inconsistencies"])
                self.assertEqual(text, result["records"][0]["values"]["City"])

    def test_deleted_chain_is_walked_newest_first(self):
        table = Table([Field("N", 6)])
        for number in range(1, 11):
            deleted = number in (5, 9)
            table.add({"N": i32(number)}, status=1 if deleted else 0,
                      link={5: 0, 9: 5}.get(number))
        table.header["FreeRecordHead"] = 9
        result, code = self.inspect("T.DAT", table.bytes())
        self.assertEqual(0, code, result["inconsistencies"])
        self.assertEqual([9, 5], result["deleted_chain"])
        self.assertEqual("deleted", result["records"][8]["status_name"])

    def test_blob_references_of_live_records_are_listed(self):
        table = Table([Field("Memo", 3, 22)], block_size=1024)
        table.add({"Memo": blob_ref(4, 77)})
        table.add({"Memo": blob_ref(0, 0)}, status=1, link=0)
        result, code = self.inspect("T.DAT", table.bytes())
        self.assertEqual(0, code, result["inconsistencies"])
        self.assertEqual([{"record_no": 1, "field": "Memo", "first_block": 4, "blob_id": 77}],
                         result["blobs"])
        self.assertEqual(1024, result["header"]["BlobBlockSize"])

    def test_encrypted_table_hides_its_password_and_decodes_no_records(self):
        table = Table([Field("N", 6)])
        table.add({"N": i32(1)})
        table.header["Encrypted"] = 1
        data = bytearray(table.bytes())
        data[87:93] = b"\x05SECRT"
        result, code = self.inspect("T.DAT", bytes(data))
        self.assertEqual(0, code, result["inconsistencies"])
        self.assertTrue(result["header"]["TablePasswordSet"])
        self.assertNotIn("SECRT", json.dumps(result))
        self.assertEqual([], result["records"])


def broken_tables():
    """(name, table changer, expected exit code, fragments of the expected findings)."""

    def base():
        table = Table([Field("ID", 6, 29), Field("Name", 1, size=5), Field("Flag", 4)])
        for number in range(1, 4):
            table.add({"Name": string("r%d" % number, 5), "Flag": i16(0)})
        return table

    def rebuilt(change):
        def build():
            table = base()
            result = change(table)
            return result if isinstance(result, bytes) else table.bytes()
        return build

    def set_header(**values):
        return rebuilt(lambda t: t.header.update(values))

    def patch(offset, data):
        def change(table):
            raw = bytearray(table.bytes())
            raw[offset:offset + len(data)] = data
            return bytes(raw)
        return rebuilt(change)

    record_start = 127 + 3 * 768
    size = 9 + 7 + 3  # header, flag and string of 5, flag and boolean

    def record_at(number, offset):
        return record_start + (number - 1) * size + offset

    return [
        ("cut header", rebuilt(lambda t: t.bytes()[:100]), 2, ["header cut"]),
        ("empty file", rebuilt(lambda t: b""), 2, ["too short"]),
        ("unknown version", set_header(FileVersion=9), 2, ["unknown data file version 9"]),
        ("wrong record size", set_header(RecordSize=size + 2), 1,
         ["RecordSize %d, the fields need %d" % (size + 2, size)]),
        ("record size below header", set_header(RecordSize=4), 1, ["RecordSize 4 below"]),
        ("partial record", rebuilt(lambda t: t.bytes() + b"\0\0\0"), 1, ["3 bytes left over"]),
        ("count mismatch", set_header(NextRecordNo=7), 1,
         ["header counts 6 records, the file holds 3"]),
        ("descriptors cut", set_header(FieldCount=1000), 1, ["ends inside the 1000 field"]),
        ("too many fields", set_header(FieldCount=65535), 1, ["FieldCount 65535 above 1024"]),
        ("free head out of range", set_header(FreeRecordHead=8), 1, ["FreeRecordHead 8 outside"]),
        ("chain reaches live record", set_header(FreeRecordHead=2), 1,
         ["deleted chain reaches record 2, whose status is 0"]),
        ("deleted chain loop",
         rebuilt(lambda t: (t.header.update(FreeRecordHead=1),
                            t.records.__setitem__(0, b"\x01" + i32(3) + t.records[0][5:]),
                            t.records.__setitem__(2, b"\x01" + i32(1) + t.records[2][5:]))), 1,
         ["deleted chain loops back to record 1"]),
        ("deleted link out of range", patch(record_at(2, 0), b"\x01" + i32(99)), 1,
         ["record 2: deleted-chain link 99 outside 0 to 3"]),
        ("status byte", patch(record_at(3, 0), b"\x07"), 1, ["record 3: status byte 7"]),
        ("live record number", patch(record_at(2, 1), i32(5)), 1,
         ["record 2: live record carries number 5"]),
        ("null flag", patch(record_at(1, 9), b"\x02"), 1, ["record 1 field Name: null flag 2"]),
        ("unterminated string", patch(record_at(1, 10), b"abcdef"), 1,
         ["without terminating zero"]),
        ("string padding", patch(record_at(1, 13), b"x"), 1, ["not zero-padded"]),
        ("boolean value", patch(record_at(3, 17), i16(5)), 1, ["boolean value 5"]),
        ("overlapping fields", patch(127 + 2 * 768 + 90, struct.pack("<H", 12)), 1,
         ["fields 2 and 3 overlap", "ValueOffset 12, expected 16"]),
        ("field outside record", patch(127 + 2 * 768 + 90, struct.pack("<H", 400)), 1,
         ["bytes 400 to 402 lie outside"]),
        ("auto-increment offset", patch(127 + 90, struct.pack("<H", 9)), 1,
         ["auto-increment field with ValueOffset 9"]),
        ("stored size", patch(127 + 768 + 88, b"\x09"), 1, ["StoredSize 9, the type needs 6"]),
        ("field number", patch(127 + 768, struct.pack("<H", 3)), 1,
         ["FieldNo 3 differs", "FieldNo 3 also carried by field 2"]),
        ("duplicate name", patch(127 + 2 * 768 + 2, short_string("name", 30)), 1,
         ["FieldName repeats that of field 2"]),
        ("name start", patch(127 + 768 + 2, short_string("1st", 30)), 1,
         ["does not start with a letter"]),
        ("name length byte", patch(127 + 768 + 2, b"\xff"), 1, ["length byte 255"]),
        ("BCD scale", rebuilt(lambda t: Table([Field("Amt", 8, scale=5)]).bytes()), 1,
         ["DeclaredScale 5 above 4"]),
        ("blob field count", set_header(BlobFieldCount=2), 1,
         ["BlobFieldCount 2, the descriptors hold 0"]),
        ("language", set_header(LanguageId=0x0999), 1, ["LanguageId 0x0999"]),
        ("sort order", set_header(SortId=1), 1, ["SortId 1"]),
    ]


class DataFileFaults(InspectorCase):
    def test_each_fault_is_named(self):
        for name, build, code, fragments in broken_tables():
            with self.subTest(name):
                result, exit_code = self.inspect("T.DAT", build())
                self.assertEqual(code, exit_code, result["inconsistencies"])
                text = "\n".join(result["inconsistencies"])
                for fragment in fragments:
                    self.assertIn(fragment, text)

    def test_german_phone_book_order_is_allowed(self):
        table = Table([Field("N", 6)], language=0x0C07)
        table.header["SortId"] = 1
        result, code = self.inspect("T.DAT", table.bytes())
        self.assertEqual(0, code, result["inconsistencies"])

    def test_findings_are_capped_for_a_badly_broken_file(self):
        table = Table([Field("N", 6)])
        for _ in range(3000):
            table.add({"N": i32(1)}, status=9)
        result, code = self.inspect("T.DAT", table.bytes())
        self.assertEqual(1, code)
        self.assertEqual(tarn_inspect.MAX_REPORTED + 1, len(result["inconsistencies"]))
        self.assertIn("2000 further", result["inconsistencies"][-1])


def older_data_file_v6():
    """A version-6 file: 512-byte header and its own descriptor layout."""
    header = bytearray(512)
    header[8] = 6
    struct.pack_into("<iHHHi", header, 41, 2, 9 + 5 + 5, 2, 0, 0)
    header[71:75] = short_string("Old", 3)
    struct.pack_into("<I", header, 189, 0x0419)
    descriptors = b""
    for number, (name, data_type, size, stored, offset) in enumerate(
            [("Code", 6, 0, 4, 9), ("Txt", 1, 3, 4, 14)], start=1):
        d = bytearray(768)
        struct.pack_into("<H", d, 0, number)
        d[2:2 + 61] = short_string(name, 60)
        struct.pack_into("<BBHBHxH", d, 164, data_type, 0, size, 0, stored, offset)
        descriptors += bytes(d)
    records = b""
    for number in (1, 2):
        records += bytes(9) + b"\x01" + i32(number * 10) + b"\x01" + "Дом".encode("cp1251") + b"\0"
    return bytes(header) + descriptors + records


def older_data_file_v2():
    """A version-2 file: 127-byte header and 265-byte descriptors."""
    header = bytearray(127)
    struct.pack_into("<iIBiiiHHh", header, 0, 1, 0, 2, 0, 2, 0, 9 + 5, 1, 0)
    d = bytearray(265)
    struct.pack_into("<H", d, 0, 1)
    d[2:33] = short_string("Qty", 30)
    d[84] = 6
    struct.pack_into("<H", d, 90, 9)
    record = b"\x02" + i32(1) + i32(0) + b"\x01" + i32(-5)
    return bytes(header) + bytes(d) + record


class OlderDataFiles(InspectorCase):
    def test_version_6_layout(self):
        result, code = self.inspect("OLD.DAT", older_data_file_v6())
        self.assertEqual(0, code, result["inconsistencies"])
        self.assertEqual(["Code", "Txt"], [f["FieldName"] for f in result["fields"]])
        self.assertEqual({"Code": 20, "Txt": "Дом"}, result["records"][1]["values"])
        self.assertEqual(2, result["header"]["RecordCount"])

    def test_version_6_stored_size_too_small_for_its_type(self):
        data = bytearray(older_data_file_v6())
        data[512 + 164] = 7  # field 1 becomes a float, which needs 8 of its 4 bytes
        result, code = self.inspect("OLD.DAT", bytes(data))
        self.assertEqual(1, code)
        self.assertIn("stored size 4 too small for a value of 8 bytes", result["inconsistencies"][0])
        self.assertNotIn("Code", result["records"][0]["values"])

    def test_version_2_layout_allows_the_error_status(self):
        result, code = self.inspect("OLD.DAT", older_data_file_v2())
        self.assertEqual(0, code, result["inconsistencies"])
        self.assertEqual("error", result["records"][0]["status_name"])
        self.assertEqual({"Qty": -5}, result["records"][0]["values"])


class BlobFiles(InspectorCase):
    def table_with_blobs(self, references, block_size=0):
        table = Table([Field("Memo", 3, 22)], block_size=block_size)
        for first, blob_id in references:
            table.add({"Memo": blob_ref(first, blob_id)})
        self.write("T.DAT", table.bytes())

    def test_value_of_1000_bytes_takes_three_blocks(self):
        value = bytes(range(256)) * 3 + bytes(232)
        self.table_with_blobs([(1, 5)])
        result, code = self.inspect("T.BLB", blob_file(chain_blocks(value, 5, 1)))
        self.assertEqual(0, code, result["inconsistencies"])
        chain = result["blobs"][0]
        self.assertEqual(([1, 2, 3], 1000, 5, 1), (chain["blocks"], chain["length"],
                                                  chain["blob_id"], chain["record_no"]))
        self.assertEqual(value.hex(), chain["data"])

    def test_rewritten_shorter_value_frees_second_then_third_block(self):
        self.table_with_blobs([(1, 6)])
        blocks = [block(0, 0, bytes(400), 6, 400),
                  block(1, 0, bytes(494), 5, 0),    # freed first: end of the free list
                  block(2, 2, bytes(12), 5, 0)]     # freed second: head, links to 2
        result, code = self.inspect("T.BLB", blob_file(blocks, free_head=3))
        self.assertEqual(0, code, result["inconsistencies"])
        self.assertEqual([3, 2], result["free_list"])
        self.assertEqual([1], result["blobs"][0]["blocks"])

    def test_block_size_comes_from_the_data_file(self):
        value = b"x" * 1500
        self.table_with_blobs([(1, 9)], block_size=1024)
        result, code = self.inspect("T.BLB", blob_file(chain_blocks(value, 9, 1, 1024)))
        self.assertEqual(0, code, result["inconsistencies"])
        self.assertEqual([1, 2], result["blobs"][0]["blocks"])
        self.assertEqual((1024, "data file"), (result["header"]["BlockSize"],
                                               result["header"]["BlockSizeFrom"]))

    def test_without_data_file_chains_are_found_by_their_first_block(self):
        blocks = chain_blocks(b"a" * 600, 1, 1) + chain_blocks(b"b" * 10, 2, 3)
        result, code = self.inspect("LONE.BLB", blob_file(blocks))
        self.assertEqual(0, code, result["inconsistencies"])
        self.assertEqual([[1, 2], [3]], [c["blocks"] for c in result["blobs"]])
        self.assertEqual("default", result["header"]["BlockSizeFrom"])

    def test_each_fault_is_named(self):
        two = chain_blocks(b"q" * 700, 5, 1)
        cases = [
            ("cut header", [(1, 5)], blob_file(two)[:300], 2, ["header cut"]),
            ("looping chain", [(1, 5)],
             blob_file([block(0, 2, b"q" * 494, 5, 2000), block(1, 1, b"q" * 494, 5, 0)]), 1,
             ["chain loops back to block 1"]),
            ("block in two chains", [(1, 5), (2, 5)], blob_file(two), 1,
             ["block 2 is also used by the chain at block 1", "first block 2 has PrevBlock 1"]),
            ("lost blocks", [(1, 5)], blob_file(two + [block(0, 0, b"z", 8, 1)]), 1,
             ["1 blocks are neither in a chain nor free: 3"]),
            ("chain block on free list", [(1, 5)], blob_file(two, free_head=2), 1,
             ["block 2 is on the free list"]),
            ("free list loop", [(0, 0)],
             blob_file([block(0, 2, b"", 0, 0), block(0, 1, b"", 0, 0)], free_head=1), 1,
             ["free list loops back to block 1"]),
            ("free list out of range", [(0, 0)], blob_file([block(0, 40, b"", 0, 0)], free_head=1),
             1, ["free list reaches block 40 outside 1 to 1"]),
            ("length mismatch", [(1, 5)],
             blob_file([block(0, 2, b"q" * 494, 5, 900), block(1, 0, b"q" * 206, 5, 0)]), 1,
             ["chain holds 700 bytes, BlobLength says 900"]),
            ("blob id mismatch", [(1, 4)], blob_file(two), 1,
             ["block 1 carries BlobId 5, not 4", "block 2 carries BlobId 5, not 4"]),
            ("first block out of range", [(9, 5)], blob_file(two), 1,
             ["first block 9 outside 1 to 2", "2 blocks are neither"]),
            ("next out of range", [(1, 5)],
             blob_file([block(0, 77, b"q" * 494, 5, 700)]), 1,
             ["block 1 links to block 77 outside 1 to 1"]),
            ("partial block", [(1, 5)], blob_file(two) + b"\0" * 10, 1, ["10 bytes left over"]),
            ("block count", [(1, 5)], blob_file(two, next_block_no=9), 1,
             ["header counts 8 blocks, the file holds 2"]),
            ("unused blocks past the count", [(1, 5)], blob_file(two) + b"\0" * (2 * 512), 0, []),
            ("short middle block", [(1, 5)],
             blob_file([block(0, 2, b"q" * 100, 5, 300), block(1, 0, b"q" * 200, 5, 0)]), 1,
             ["block 1 holds 100 bytes but is not the last"]),
            ("unknown version", [(1, 5)], blob_file(two, version=0), 2, ["unknown blob file"]),
        ]
        for name, references, data, code, fragments in cases:
            with self.subTest(name):
                self.table_with_blobs(references)
                result, exit_code = self.inspect("T.BLB", data)
                self.assertEqual(code, exit_code, result["inconsistencies"])
                text = "\n".join(result["inconsistencies"])
                for fragment in fragments:
                    self.assertIn(fragment, text)

    def test_older_layouts_place_blocks_by_number_times_size_or_by_byte_position(self):
        value = bytes(range(200)) * 7 + bytes(100)
        block_size = 1024
        room = block_size - 18
        # (version, block numbers of the value's two blocks, bytes between header and block 1)
        for version, numbers, gap in [(4, [1, 2], 512), (3, [512, 1536], 0)]:
            with self.subTest(version=version):
                table = Table([Field("Memo", 3, 22)], block_size=block_size)
                table.header["FileVersion"] = version
                table.add({"Memo": blob_ref(numbers[0], 1)})
                self.write("OLD.DAT", table.bytes())
                blocks = [block(0, numbers[1], value[:room], 1, len(value), block_size),
                          block(numbers[0], 0, value[room:], 1, 0, block_size)]
                data = blob_file([], version=version) + bytes(gap) + b"".join(blocks)
                result, code = self.inspect("OLD.BLB", data)
                self.assertEqual(0, code, result["inconsistencies"])
                self.assertEqual(numbers, result["blobs"][0]["blocks"])
                self.assertEqual(value.hex(), result["blobs"][0]["data"])

    def test_huge_counts_in_a_small_file_stay_bounded(self):
        self.table_with_blobs([(1, 5)])
        data = blob_file([block(0, 2000000000, b"q" * 494, 5, 2 ** 31 - 1)],
                         free_head=1999999999, next_block_no=2000000000)
        result, code = self.inspect("T.BLB", data)
        self.assertEqual(1, code)
        text = "\n".join(result["inconsistencies"])
        self.assertIn("free list reaches block 1999999999 outside 1 to 1", text)
        self.assertIn("links to block 2000000000 outside 1 to 1", text)


class MutatedFiles(InspectorCase):
    """Random damage to a sound pair of files: the inspector must answer, never raise, and
    its JSON must stay strict (no NaN or infinity literals)."""

    def test_damaged_files_never_crash_the_inspector(self):
        generator = random.Random(20261212)
        sound_data = every_type_table(blob_ref(1, 5)).bytes()
        sound_blob = blob_file(chain_blocks(bytes(range(256)) * 4, 5, 1)
                               + [block(0, 0, b"", 0, 0)], free_head=4)
        self.write("F.DAT", sound_data)
        self.assertEqual(0, self.inspect("F.BLB", sound_blob)[1])
        for round_number in range(300):
            older = older_data_file_v6() if round_number % 4 == 1 else None
            data, blob = bytearray(older or sound_data), bytearray(sound_blob)
            target = data if round_number % 2 else blob
            for _ in range(generator.randint(1, 8)):
                # Mostly the headers, descriptors and block headers, where the structure lives.
                limit = len(target) if generator.random() < 0.3 else min(len(target), 2000)
                target[generator.randrange(limit)] = generator.randrange(256)
            if generator.random() < 0.2:
                del target[generator.randrange(len(target)):]
            with self.subTest(round=round_number):
                paths = [self.write("F.DAT", bytes(data)), self.write("F.BLB", bytes(blob))]
                for path in paths:
                    result, code = tarn_inspect.inspect(path)
                    self.assertIn(code, (0, 1, 2))
                    json.dumps(result, allow_nan=False)


class CommandLine(InspectorCase):
    def run_tool(self, *arguments):
        return subprocess.run([sys.executable, SCRIPT, *arguments], capture_output=True,
                              text=True, timeout=60)

    def sound_pair(self):
        table = Table([Field("Memo", 3, 22), Field("Name", 1, size=8)])
        table.add({"Memo": blob_ref(1, 3), "Name": string("a;\"b\r\n", 8)})
        data = self.write("PAIR.dat", table.bytes())
        blob = self.write("PAIR.blb", blob_file(chain_blocks(b"hello", 3, 1)))
        return data, blob

    def test_json_prints_one_object_per_file_with_the_agreed_keys(self):
        data, blob = self.sound_pair()
        done = self.run_tool("--json", data, blob)
        self.assertEqual(0, done.returncode, done.stdout + done.stderr)
        objects = [json.loads(line) for line in done.stdout.splitlines()]
        self.assertEqual(["data", "blob"], [o["kind"] for o in objects])
        for obj in objects:
            self.assertTrue(KEYS <= set(obj), obj.keys())
        self.assertEqual("68656c6c6f", objects[1]["blobs"][0]["data"])

    def test_text_output_and_worst_exit_code_over_files(self):
        data, blob = self.sound_pair()
        broken = self.write("BAD.DAT", b"\0" * 50)
        done = self.run_tool(data, blob)
        self.assertEqual(0, done.returncode, done.stderr)
        self.assertIn("no inconsistencies", done.stdout)
        self.assertIn("a;\\\"b\\r\\n", done.stdout)
        self.assertEqual(2, self.run_tool(data, broken).returncode)
        with open(data, "r+b") as handle:
            handle.seek(0, 2)
            handle.write(b"\0")
        self.assertEqual(1, self.run_tool(data, blob).returncode)

    def test_unknown_and_missing_files_are_unreadable(self):
        other = self.write("NOTES.TXT", b"hello")
        for path in (other, os.path.join(self.folder.name, "MISSING.DAT")):
            with self.subTest(path):
                done = self.run_tool("--json", path)
                self.assertEqual(2, done.returncode)
                self.assertTrue(json.loads(done.stdout)["inconsistencies"])
        self.assertEqual(2, self.run_tool().returncode)


# --- index files ----------------------------------------------------------------------------

PAGE = 4096
INDEX_KEYS = {"file", "kind", "header", "indexes", "pages", "free_lists", "inconsistencies"}


def key_int(value):
    return struct.pack(">I", (value & 0xFFFFFFFF) ^ 0x80000000)


def flip(raw):
    return bytes(255 - b for b in raw)


def index_descriptor(name="", key_length=0, unique=1, compression=0, fields=(),
                     field_descending=(), descending=0, root=0, free=0, parameter=0,
                     no_counts=0, temporary=0, field_count=None):
    out = bytearray(120)
    out[0:31] = short_string(name, 30)
    struct.pack_into("<HBBBBB", out, 31, key_length, descending, 0, unique, compression,
                     len(fields) if field_count is None else field_count)
    for position, flag in enumerate(field_descending):
        out[38 + position] = flag
    for position, number in enumerate(fields):
        struct.pack_into("<h", out, 54 + 2 * position, number)
    struct.pack_into("<ii", out, 86, root, free)
    struct.pack_into("<i", out, 96, parameter)
    out[100], out[101] = no_counts, temporary
    return bytes(out)


def index_header(slots, new_page, secondary_count, record_count, no_primary=0, version=5):
    """slots: descriptor bytes by slot; 31 and 32 default to the two system indexes."""
    out = bytearray(PAGE)
    struct.pack_into("<iiBiB", out, 0, 9, 0, version, new_page, secondary_count)
    slots = dict(slots)
    slots.setdefault(31, index_descriptor("Sys Deleted", 5, unique=0))
    slots.setdefault(32, index_descriptor("Sys Text", 68, unique=0, compression=3))
    for slot, raw in slots.items():
        out[14 + 120 * slot:14 + 120 * (slot + 1)] = raw
    struct.pack_into("<iBB", out, 3974, record_count, no_primary, 1)
    return bytes(out)


def index_page(kind, body, count, prior=0, next_page=0, used=0):
    assert len(body) <= PAGE - 13
    return (struct.pack("<BHIIH", kind, count, prior, next_page, used) + body).ljust(PAGE, b"\0")


def encode_compressed(entries, key_length, mode, unique):
    """Leaf entries in compression mode 1, 2 or 3, p and t as small as the rules make them."""
    out = bytearray()
    previous = None
    for key, record in entries:
        p = 0
        if mode in (1, 3) and previous is not None:
            while p < min(key_length, 254) and key[p] == previous[p]:
                p += 1
        with_id = not unique and mode != 1 and not (mode == 3 and key_length - p < 5)
        t = 0
        if mode in (2, 3) and not (mode == 3 and not unique and key_length - p < 5):
            end = key_length - (0 if unique else 4)
            start = p if mode == 3 else 0
            while t < 254 and end - 1 - t >= start and key[end - 1 - t] == 0:
                t += 1
        out += bytes([p]) if mode in (1, 3) else b""
        out += bytes([t]) if mode in (2, 3) else b""
        out += key[p:key_length - t - (4 if with_id else 0)]
        out += key[-4:] if with_id else b""
        out += struct.pack("<I", record)
        previous = key
    return bytes(out)


class IndexFile:
    """Pages of a synthetic index file, numbered as they are added."""

    def __init__(self):
        self.pages = {}

    def next_number(self):
        return len(self.pages) + 1

    def add(self, raw):
        number = self.next_number()
        self.pages[number] = raw
        return number

    def tree(self, entries, key_length, unique=1, compression=0, counts=True, fanout=3):
        """A B+tree over (key, record) entries already in index order; returns the root."""
        if not entries:
            return 0
        level = [entries[i:i + fanout] for i in range(0, len(entries), fanout)]
        numbers = list(range(self.next_number(), self.next_number() + len(level)))
        summary = []
        for position, chunk in enumerate(level):
            prior = numbers[position - 1] if position else 0
            following = numbers[position + 1] if position + 1 < len(numbers) else 0
            kind = 3 if len(level) == 1 else 2
            if compression:
                body = encode_compressed(chunk, key_length, compression, unique)
                used = len(body)
            else:
                body = b"".join(key + struct.pack("<I", record) for key, record in chunk)
                used = 0
            self.add(index_page(kind, body, len(chunk), prior, following, used))
            summary.append((chunk[0][0], numbers[position], len(chunk)))
        while len(summary) > 1:
            groups = [summary[i:i + fanout] for i in range(0, len(summary), fanout)]
            numbers = list(range(self.next_number(), self.next_number() + len(groups)))
            upper = []
            for position, group in enumerate(groups):
                prior = numbers[position - 1] if position else 0
                following = numbers[position + 1] if position + 1 < len(numbers) else 0
                body = b"".join(key + struct.pack("<I", child)
                                + (struct.pack("<I", total) if counts else b"")
                                for key, child, total in group)
                self.add(index_page(0 if len(groups) == 1 else 1, body, len(group), prior,
                                    following))
                upper.append((group[0][0], numbers[position], sum(g[2] for g in group)))
            summary = upper
        return summary[0][1]

    def free_list(self, count):
        """count free pages linked in order; returns the head."""
        first = self.next_number()
        for n in range(count):
            self.add(index_page(2, b"", 0, 0, first + n + 1 if n + 1 < count else 0))
        return first if count else 0

    def parameters(self, stop_words, spaces, includes):
        stream = struct.pack("<i", len(stop_words))
        for word in stop_words:
            stream += struct.pack("<i", len(word)) + word
        stream += struct.pack("<i", 32) + spaces + struct.pack("<i", 32) + includes
        return self.add(index_page(4, stream, 0))

    def bytes(self, header):
        return header + b"".join(self.pages[n] for n in sorted(self.pages))


PEOPLE = [(7, "OTTO", 101), (-3, "ANNA", 256), (0, None, 3), (12, "ANNA", 0x01000000),
          (5, "BERTA", 9), (40, "ZOE", 512), (33, "OTTO", 77), (2, "AB", 1)]


def people_table(deleted=(6,)):
    """Code integer and Name string(8); records with identifiers ending in zero bytes."""
    table = Table([Field("Code", 6), Field("Name", 1, size=8)])
    for number, (code, name, record_id) in enumerate(PEOPLE, 1):
        table.add({"Code": i32(code), "Name": None if name is None else string(name, 8)},
                  status=1 if number in deleted else 0,
                  link=0 if number in deleted else None, record_id=record_id)
    if deleted:
        table.header["FreeRecordHead"] = deleted[0]
    return table


def name_key(name, code, unique, record_id, invert=False):
    """Non-unique: Name and the record id; unique: Name, then Code to tell equal names apart."""
    segment = (b"\x01" + name.encode().ljust(9, b"\0")) if name is not None else bytes(10)
    if invert:
        segment = flip(segment[:9]) + segment[9:]
    return segment + (b"\x01" + key_int(code) if unique else key_int(record_id))


def people_index(compression=0, unique=0, no_counts=0, fanout=3, descending=0,
                 field_descending=0, deleted=(6,)):
    """The index file of people_table: a primary key on Code, "ByName" on Name with the given
    options, Sys Deleted over every record, Sys Text over Name, and two free pages."""
    live = [(n, p) for n, p in enumerate(PEOPLE, 1) if n not in deleted]
    builder = IndexFile()
    primary = sorted((b"\x01" + key_int(code), n) for n, (code, _, _) in live)
    primary_root = builder.tree(primary, 5, fanout=fanout)
    by_name = sorted(((name_key(name, code, unique, rid, field_descending and not descending),
                       n) for n, (code, name, rid) in live), reverse=bool(descending))
    name_length = 10 + (5 if unique else 4)
    name_root = builder.tree(by_name, name_length, unique, compression, not no_counts, fanout)
    deleted_keys = sorted((bytes([1 if n in deleted else 0]) + key_int(rid), n)
                          for n, (_, _, rid) in enumerate(PEOPLE, 1))
    deleted_root = builder.tree(deleted_keys, 5, unique=0, fanout=fanout)
    words = sorted((b"\x01\x00\x02" + name.encode().ljust(61, b"\0") + key_int(rid), n)
                   for n, (_, name, rid) in live if name)
    text_root = builder.tree(words, 68, unique=0, compression=3, counts=False, fanout=fanout)
    parameter = builder.parameters([b"AND", b"THE"], bytes(range(32)), bytes(32))
    free = builder.free_list(2)
    slots = {
        0: index_descriptor("", 5, fields=[1], field_descending=[0], root=primary_root),
        1: index_descriptor("ByName", name_length, unique, compression,
                            [2, 1] if unique else [2],
                            [1 if field_descending or descending else 0, descending], descending,
                            root=name_root, free=free, no_counts=no_counts),
        32: index_descriptor("Sys Text", 68, unique=0, compression=3, fields=[2],
                             root=text_root, parameter=parameter),
    }
    slots[31] = index_descriptor("Sys Deleted", 5, unique=0, root=deleted_root)
    header = index_header(slots, builder.next_number(), 1, len(live))
    return builder, slots, header, live


class IndexTests(InspectorCase):
    def write_pair(self, name="PEOPLE", table=None, **options):
        builder, slots, header, live = people_index(**options)
        self.write(name + ".DAT", (table or people_table()).bytes())
        return self.write(name + ".IDX", builder.bytes(header)), live

    def test_sound_files_in_every_compression_mode_decode_cleanly(self):
        cases = [dict(compression=c, unique=u, no_counts=n, fanout=f)
                 for c in range(4) for u in (0, 1) for n, f in ((0, 2), (1, 3))]
        cases += [dict(compression=c, descending=1) for c in (0, 3)]
        cases += [dict(compression=c, field_descending=1, unique=u) for c in (0, 2) for u in (0, 1)]
        for options in cases:
            with self.subTest(**options):
                path, live = self.write_pair(**options)
                result, code = tarn_inspect.inspect(path)
                self.assertEqual([], result["inconsistencies"])
                self.assertEqual(0, code)
                by_name = result["indexes"][1]
                self.assertEqual(("ByName", "secondary", options.get("compression", 0)),
                                 (by_name["Name"], by_name["role"], by_name["Compression"]))
                self.assertEqual(len(live), by_name["LeafEntries"])
                leaves = [e for page in result["pages"] if page["slot"] == 1
                          and page["kind"] == "leaf" for e in page["entries"]]
                unique = options.get("unique")
                decoded = sorted((e["record"], e["values"]["Name"], e["values"].get("Code"),
                                  e.get("record_id")) for e in leaves)
                expected = sorted((n, name, code if unique else None, None if unique else rid)
                                  for n, (code, name, rid) in live)
                self.assertEqual(expected, decoded)
                inner = [e for page in result["pages"] if page["slot"] == 1
                         and page["kind"] == "inner" for e in page["entries"]]
                self.assertTrue(inner)
                self.assertEqual(not options.get("no_counts"), "count" in inner[0])

    def test_header_indexes_parameters_and_free_list_are_reported(self):
        path, live = self.write_pair()
        result, code = tarn_inspect.inspect(path)
        self.assertEqual(0, code, result["inconsistencies"])
        header = result["header"]
        self.assertEqual((5, 1, 7, 0), (header["Version"], header["SecondaryIndexCount"],
                                        header["RecordCount"], header["NoPrimaryKey"]))
        self.assertEqual([0, 1, 31, 32], [i["slot"] for i in result["indexes"]])
        primary, _, deleted, text = result["indexes"]
        self.assertEqual(("primary", 5, 1, [1]), (primary["role"], primary["KeyLength"],
                                                 primary["Unique"], primary["KeyFieldNumbers"]))
        self.assertEqual("edtInteger", primary["fields"][0]["DataTypeName"])
        self.assertEqual(8, deleted["LeafEntries"])
        self.assertEqual({"StopWords": ["AND", "THE"], "SpaceChars": bytes(range(32)).hex(),
                          "IncludeChars": bytes(32).hex()}, text["Parameters"])
        self.assertEqual(1, len(result["free_lists"]))
        self.assertEqual(1, result["free_lists"][0]["slot"])
        self.assertEqual(2, len(result["free_lists"][0]["pages"]))
        kinds = {page["kind"] for page in result["pages"]}
        self.assertEqual({"inner", "leaf", "param", "free"}, kinds)
        values = {e["values"]["Code"]: e["record"] for page in result["pages"]
                  if page["slot"] == 0 and page["kind"] == "leaf" for e in page["entries"]}
        self.assertEqual({code: n for n, (code, _, _) in live}, values)
        words = [e["values"] for page in result["pages"] if page["slot"] == 32
                 and page["kind"] == "leaf" for e in page["entries"]]
        self.assertIn({"field": 2, "word": "BERTA", "record_id": 9}, words)
        self.assertNotIn("ZOE", [w["word"] for w in words])  # its record is deleted
        status = {e["record"]: e["values"]["status"] for page in result["pages"]
                  if page["slot"] == 31 and page["kind"] == "leaf" for e in page["entries"]}
        self.assertEqual(1, status[6])

    def test_removed_index_keeps_its_free_list_in_the_slot_past_the_count(self):
        # After a removal the freed tree sits on the old descriptor's free list; its stale
        # RootPage points into that list and is no finding, but a live index's would be.
        builder, slots, header, _ = people_index()
        slots[1] = slots[1][:90] + struct.pack("<i", 0) + slots[1][94:]
        slots[2] = index_descriptor("Old", 5, fields=[1], field_descending=[0], root=17,
                                    free=17)
        header = index_header(slots, builder.next_number(), 1, 7)
        self.write("GONE.DAT", people_table().bytes())
        result, code = self.inspect("GONE.IDX", builder.bytes(header))
        self.assertEqual(0, code, result["inconsistencies"])
        self.assertEqual([(2, [17, 18])], [(f["slot"], f["pages"]) for f in result["free_lists"]])
        self.assertNotIn(2, [i["slot"] for i in result["indexes"]])
        header = index_header(slots, builder.next_number(), 2, 7)
        self.assertFinding(self.inspect("GONE.IDX", builder.bytes(header))[0], 1,
                           "slot 2 FreePage reaches page 17, already reached as a page of the "
                           "tree of slot 2 (Old)")

    def test_hand_assembled_compressed_leaf(self):
        # Non-unique, key length 9 (a flag, an integer, the record id), compression 3:
        # keys 01 80000000 | 80000100 and 01 80000000 | 80000101. The first drops the three
        # zero bytes before its id (t = 3); the second shares 8 bytes, and with fewer than 5
        # left it keeps its last byte with t = 0.
        first = b"\x01\x80\x00\x00\x00" + key_int(256)
        second = b"\x01\x80\x00\x00\x00" + key_int(257)
        body = (b"\x00\x03" + b"\x01\x80" + key_int(256) + struct.pack("<I", 4)
                + b"\x08\x00" + b"\x01" + struct.pack("<I", 5))
        self.assertEqual(body, encode_compressed([(first, 4), (second, 5)], 9, 3, False))
        slots = {0: bytes(120), 1: index_descriptor("ByCode", 9, 0, 3, [1], [0], root=1)}
        data = index_header(slots, 2, 1, 2, no_primary=1) + index_page(3, body, 2, used=len(body))
        result, code = self.inspect("HAND.IDX", data)
        self.assertEqual(0, code, result["inconsistencies"])
        entries = result["pages"][0]["entries"]
        self.assertEqual([(first.hex(), 4, 0, 3, 256), (second.hex(), 5, 8, 0, 257)],
                         [(e["key"], e["record"], e["p"], e["t"], e["record_id"])
                          for e in entries])
        self.assertNotIn("values", entries[0])  # no data file: keys stay bytes

    def test_trailing_zeros_never_take_the_record_identifier(self):
        # A null key field and a record id of 0x80000000 ^ 0 = 80 00 00 00: only the 5 key
        # field bytes may be counted, never the id's three zero bytes.
        key = bytes(5) + key_int(0)
        body = encode_compressed([(key, 1)], 9, 2, False)
        self.assertEqual(b"\x05" + key_int(0) + struct.pack("<I", 1), body)
        slots = {0: bytes(120), 1: index_descriptor("Z", 9, 0, 2, [1], [0], root=1)}
        data = index_header(slots, 2, 1, 1, no_primary=1) + index_page(3, body, 1, used=len(body))
        result, code = self.inspect("ZERO.IDX", data)
        self.assertEqual(0, code, result["inconsistencies"])
        self.assertEqual(key.hex(), result["pages"][0]["entries"][0]["key"])
        over = b"\x08" + body[1:]  # t = 8 would eat into the id
        data = index_header(slots, 2, 1, 1, no_primary=1) + index_page(3, over, 1, used=len(over))
        self.assertFinding(self.inspect("ZERO.IDX", data)[0], 1, "trailing zero bytes")

    def test_each_fault_is_named(self):
        def patch_page(number, offset, raw):
            def change(builder, slots, header):
                page = bytearray(builder.pages[number])
                page[offset:offset + len(raw)] = raw
                builder.pages[number] = bytes(page)
                return header
            return change

        def patch_header(offset, raw):
            def change(builder, slots, header):
                return header[:offset] + raw + header[offset + len(raw):]
            return change

        def slot_field(slot, offset, raw):
            return patch_header(14 + 120 * slot + offset, raw)

        def extra_page(builder, slots, header):
            builder.add(index_page(2, b"", 0))
            return header[:9] + struct.pack("<i", builder.next_number()) + header[13:]

        # Page numbers of people_index with fanout 3: primary leaves 1-3, root 4; ByName
        # leaves 5-7, root 8; Sys Deleted leaves 9-11, root 12; Sys Text leaves 13-14,
        # root 15; parameter page 16; free pages 17 and 18.
        cases = [
            ("free-list loop", patch_page(18, 7, struct.pack("<I", 17)),
             ["free page 18 of slot 1 reaches page 17, already reached"]),
            ("inner entry back to the root", patch_page(4, 13 + 5, struct.pack("<I", 4)),
             ["page 4 entry 1 reaches page 4, already reached"]),
            ("child pointer past the pages", patch_page(4, 13 + 13 + 5, struct.pack("<I", 99)),
             ["page 4 entry 2 names page 99 outside 1 to 18"]),
            ("key out of order", patch_page(1, 13 + 1, key_int(50)),
             ["sorts before", "first key"]),
            ("wrong subtree count", patch_page(4, 13 + 9, struct.pack("<I", 5)),
             ["entry 1: count 5, the child's subtree holds 3 entries"]),
            ("broken level link", patch_page(2, 3, struct.pack("<I", 3)),
             ["page 2 links to 3 and 3, its level neighbours are 1 and 3"]),
            ("root with a level link", patch_page(4, 7, struct.pack("<I", 8)),
             ["the root links to pages 0 and 8"]),
            ("entry count beyond the page", patch_page(1, 1, struct.pack("<H", 65535)),
             ["65535 entries, room for 453"]),
            ("lost page", extra_page, ["1 pages are in no tree, parameter chain or free list: 19"]),
            ("header counts more pages", patch_header(9, struct.pack("<i", 30)),
             ["header counts 29 pages, the file holds 18"]),
            ("RecordCount off", patch_header(3974, struct.pack("<i", 9)),
             ["RecordCount 9, the data file holds 7 active records", "RecordCount is 9"]),
            ("record number past the data", patch_page(1, 13 + 5, struct.pack("<I", 99)),
             ["record 99 outside 1 to 8"]),
            ("deleted record in a secondary index", patch_page(1, 13 + 5, struct.pack("<I", 6)),
             ["record 6 is not active"]),
            ("Sys Deleted key against its record", patch_page(9, 13, b"\x01"),
             ["Sys Deleted", "gives"]),
            ("temporary descriptor on disk", slot_field(1, 101, b"\x01"), ["Temporary is 1"]),
            ("unpacked key fields", slot_field(1, 58, struct.pack("<h", 2)),
             ["KeyFieldNumbers not packed"]),
            ("key field naming no field", slot_field(0, 54, struct.pack("<h", 9)),
             ["key field 9 names no field of the table"]),
            ("primary not unique", slot_field(0, 35, b"\x00"), ["Unique 0, not 1"]),
            ("primary with a name", slot_field(0, 0, short_string("P", 30)),
             ["carries the name 'P'"]),
            ("bad secondary name", slot_field(1, 0, short_string(" 1x", 30)),
             ["name does not start with a letter"]),
            ("root page beyond the file", slot_field(1, 86, struct.pack("<i", 40)),
             ["RootPage 40 outside 1 to 18"]),
            ("KeyLength against the fields", slot_field(0, 31, struct.pack("<H", 6)),
             ["KeyLength 6, the key fields need 5"]),
            ("too many secondary indexes", patch_header(13, b"\x1f"),
             ["SecondaryIndexCount 31 above 30"]),
            ("parameter page of another kind", patch_page(16, 0, b"\x02"),
             ["page 16 has Kind 2, not 4"]),
            ("free page with entries", patch_page(17, 1, struct.pack("<H", 1)),
             ["free page 17 of slot 1: EntryCount 1"]),
            ("null flag with bytes", patch_page(5, 13, b"\x00\x41"),
             ["null value with non-zero bytes"]),
            ("record id in key against record", patch_page(5, 13 + 10, key_int(4)),
             ["record identifier 4 in the key, record 3 has 3"]),
            ("leaf kind for a root", patch_page(4, 0, b"\x01"), ["the root has Kind 1"]),
            ("key against its record", patch_page(1, 13 + 1, key_int(-4)),
             ["key 017ffffffc, record 2 gives 017ffffffd", "first key 017ffffffc differs"]),
        ]
        for name, change, fragments in cases:
            with self.subTest(name):
                builder, slots, header, _ = people_index()
                header = change(builder, slots, header)
                self.write("FAULT.DAT", people_table().bytes())
                result, code = self.inspect("FAULT.IDX", builder.bytes(header))
                self.assertFinding(result, 1, *fragments)

    def test_compressed_faults_are_named(self):
        # One root leaf of a unique index on one string(7) field: key length 9.
        low, high = b"\x01ABCDEF\0\0", b"\x01ABCXY\0\0\0"
        mode1 = bytes([0]) + low + struct.pack("<I", 1)
        cases = [
            ("UsedBytes", 1, mode1 + b"\x04" + high[4:] + struct.pack("<I", 2), 2, 1,
             "UsedBytes 25, the entries take 24"),
            ("p on the first entry", 1, b"\x02" + low[2:] + struct.pack("<I", 1), 1, 0,
             "shares 2 leading bytes as the first entry"),
            ("p below the shared length", 1, mode1 + b"\x02" + high[2:] + struct.pack("<I", 2),
             2, 0, "p is 2, the key shares 4 leading bytes"),
            ("t below the trailing zeros", 2, b"\x00" + low + struct.pack("<I", 1), 1, 0,
             "t is 0, the key ends in 2 zero bytes"),
            ("t beyond the key", 2, b"\x0a" + struct.pack("<I", 1), 1, 0,
             "10 trailing zero bytes, at most 9"),
            ("entries past the page", 1, b"", 1000, 0, "runs past the end of the page"),
        ]
        for name, mode, body, count, extra, fragment in cases:
            with self.subTest(name):
                slots = {0: index_descriptor("", 9, 1, mode, [1], [0], root=1)}
                page = index_page(3, body, count, used=len(body) + extra)
                result = self.inspect("COMP.IDX", index_header(slots, 2, 0, count) + page)[0]
                self.assertFinding(result, 1, fragment)

    def test_keys_of_every_type_decode_and_match_their_records(self):
        fields = [Field("Small", 5), Field("Price", 7), Field("Amount", 8, scale=2),
                  Field("Born", 2), Field("Big", 18), Field("Word", 12), Field("Active", 4),
                  Field("Stamp", 11), Field("At", 10), Field("Raw", 9, size=3)]
        table = Table(fields)
        born = datetime.date(1990, 7, 31).toordinal()
        stamp = float(born * 86400000 + 3723004)
        rows = [
            (-12, -2.5, bcd("012345", 2, True), born, -(1 << 40), 65535, 1, stamp, 47109007,
             b"\x00\xff\x10"),
            (300, 2.25, bcd("00050", 2), born + 1, 7, 0, 0, 0.0, 0, b"abc"),
            (None, 0.0, None, None, None, None, None, None, None, None),
        ]
        raw_of = [lambda v: i16(v), lambda v: struct.pack("<d", v), lambda v: v,
                  lambda v: i32(v), lambda v: struct.pack("<q", v), lambda v: struct.pack("<H", v),
                  lambda v: i16(v), lambda v: struct.pack("<d", v), lambda v: i32(v),
                  lambda v: v]

        def float_key(v):
            bits = struct.unpack(">Q", struct.pack(">d", v))[0]
            return struct.pack(">Q", bits | 1 << 63 if v >= 0 else bits ^ (1 << 64) - 1)

        key_of = [lambda v: struct.pack(">H", (v & 0xFFFF) ^ 0x8000), float_key,
                  lambda units: struct.pack(">Q", (units & (1 << 64) - 1) ^ 1 << 63),
                  key_int, lambda v: struct.pack(">Q", (v & (1 << 64) - 1) ^ 1 << 63),
                  lambda v: struct.pack(">H", v), lambda v: struct.pack(">H", v), float_key,
                  key_int, lambda v: v]
        units = {0: -1234500, 1: 5000}  # ten-thousandths
        descending = [0, 1, 1, 0, 1, 0, 0, 0, 1, 0]
        for row_number, row in enumerate(rows):
            table.add({f.name: None if v is None else raw_of[i](v)
                       for i, (f, v) in enumerate(zip(fields, row))},
                      record_id=row_number + 10)
        for whole_span in (False, True):
            with self.subTest(bcd_inverted_over_its_stored_size=whole_span):
                entries = []
                for row_number, row in enumerate(rows):
                    key = b""
                    for i, (field, value) in enumerate(zip(fields, row)):
                        segment = bytearray(1 + field.stored)
                        if value is not None:
                            encoded = key_of[i](units[row_number] if i == 2 else value)
                            segment[0] = 1
                            segment[1:1 + len(encoded)] = encoded
                        if descending[i]:
                            span = 9 if i == 2 and not whole_span else len(segment)
                            segment[:span] = flip(segment[:span])
                        key += bytes(segment)
                    entries.append((key + key_int(row_number + 10), row_number + 1))
                builder = IndexFile()
                key_length = len(entries[0][0])
                root = builder.tree(sorted(entries), key_length, unique=0, compression=3)
                deleted = builder.tree(sorted((b"\0" + key_int(n + 10), n + 1)
                                              for n in range(3)), 5, unique=0)
                slots = {0: bytes(120),
                         1: index_descriptor("Every", key_length, 0, 3, list(range(1, 11)),
                                             descending, root=root),
                         31: index_descriptor("Sys Deleted", 5, unique=0, root=deleted)}
                self.write("EVERY.DAT", table.bytes())
                data = builder.bytes(index_header(slots, builder.next_number(), 1, 3,
                                                  no_primary=1))
                result, code = self.inspect("EVERY.IDX", data)
                self.assertEqual(0, code, result["inconsistencies"])
                values = {e["record"]: e["values"] for page in result["pages"]
                          if page["slot"] == 1 for e in page["entries"]}
                self.assertEqual({"Small": -12, "Price": -2.5, "Amount": "-123.45",
                                  "Born": "1990-07-31", "Big": -(1 << 40), "Word": 65535,
                                  "Active": True, "Stamp": "1990-07-31T01:02:03.004",
                                  "At": "13:05:09.007", "Raw": "00ff10"}, values[1])
                self.assertEqual(("0.5", False, 0.0), (values[2]["Amount"], values[2]["Active"],
                                                      values[3]["Price"]))
                self.assertIsNone(values[3]["Amount"])
                # A key that no longer matches its record is named: the page's first entry
                # (record 3, whose Small is null) is stored whole after its p and t bytes.
                tampered = bytearray(data)
                tampered[PAGE + 13 + 2 + 2] ^= 0x01
                self.assertFinding(self.inspect("EVERY.IDX", bytes(tampered))[0], 1,
                                   "record 3 gives")

    def test_text_order_of_a_table_language_is_left_to_the_engine(self):
        # Under a language the engine orders text by its collation, which bytes cannot show:
        # "b" before "B" is no finding there, while the integer after equal texts must rise.
        rows = [("b", 1), ("B", 2), ("B", 1)]
        table = Table([Field("Name", 1, size=3), Field("Code", 6)], language=0x0409)
        for number, (name, code) in enumerate(rows, 1):
            table.add({"Name": string(name, 3), "Code": i32(code)}, record_id=number)
        keys = {number: (b"\x01" + name.encode().ljust(4, b"\0") + b"\x01" + key_int(code),
                         number) for number, (name, code) in enumerate(rows, 1)}
        for name, order, code in [("collation order", (1, 3, 2), 0),
                                  ("integer out of order", (1, 2, 3), 1)]:
            with self.subTest(name):
                builder = IndexFile()
                root = builder.tree([keys[n] for n in order], 10)
                deleted = builder.tree([(b"\0" + key_int(n), n) for n in (1, 2, 3)], 5,
                                       unique=0)
                slots = {0: index_descriptor("", 10, fields=[1, 2], field_descending=[0, 0],
                                             root=root),
                         31: index_descriptor("Sys Deleted", 5, unique=0, root=deleted)}
                self.write("LANG.DAT", table.bytes())
                result, found = self.inspect("LANG.IDX", builder.bytes(
                    index_header(slots, builder.next_number(), 0, 3)))
                self.assertEqual(0x0409, result["header"]["LanguageId"])
                if code:
                    self.assertFinding(result, 1, "key of page 1 entry 3 sorts before")
                else:
                    self.assertEqual(0, found, result["inconsistencies"])

    def test_unreadable_files(self):
        slots = {0: index_descriptor("", 5, fields=[1], field_descending=[0])}
        for name, data in [("cut header", index_header(slots, 1, 0, 0)[:100]),
                           ("other version", index_header(slots, 1, 0, 0, version=4))]:
            with self.subTest(name):
                result, code = self.inspect("BAD.IDX", data)
                self.assertEqual(2, code)
                self.assertEqual(INDEX_KEYS, set(result))
                self.assertTrue(result["inconsistencies"])

    def test_new_file_with_no_primary_key_is_clean(self):
        result, code = self.inspect("NEW.IDX", index_header({0: bytes(120)}, 1, 0, 0,
                                                           no_primary=1))
        self.assertEqual(0, code, result["inconsistencies"])
        self.assertEqual([31, 32], [i["slot"] for i in result["indexes"]])
        self.assertEqual([], result["pages"])

    def test_encrypted_table_leaves_pages_undecoded(self):
        table = people_table(deleted=())
        table.header["Encrypted"] = 1
        self.write("SECRET.DAT", table.bytes())
        result, code = self.inspect("SECRET.IDX", bytes(range(256)) * 32)
        self.assertEqual(0, code, result["inconsistencies"])
        self.assertTrue(result["header"]["Encrypted"])
        self.assertFinding(self.inspect("SECRET.IDX", bytes(5000))[0], 1, "no whole number")

    def test_huge_numbers_in_a_small_file_stay_bounded(self):
        slots = {0: index_descriptor("", 5, fields=[1], field_descending=[0], root=1,
                                     free=2)}
        header = index_header(slots, 0x7FFFFFFF, 0, 0)
        page = index_page(3, b"\x01\x80\0\0\1" + struct.pack("<I", 1), 65535, used=65535)
        result, code = self.inspect("HUGE.IDX", header + page)
        self.assertFinding(result, 1, "header counts 2147483646 pages, the file holds 1",
                           "FreePage names page 2, which lies past the end of the file")

    def test_damaged_index_files_never_crash_the_inspector(self):
        generator = random.Random(1212)
        builder, slots, header, _ = people_index(compression=3, fanout=2)
        sound = builder.bytes(header)
        self.write("M.DAT", people_table().bytes())
        self.assertEqual(0, self.inspect("M.IDX", sound)[1])
        for round_number in range(200):
            data = bytearray(sound)
            for _ in range(generator.randint(1, 10)):
                at = generator.randrange(len(data)) if generator.random() < 0.5 else \
                    PAGE * generator.randrange(1, len(data) // PAGE) + generator.randrange(40)
                data[at] = generator.randrange(256)
            if generator.random() < 0.1:
                del data[generator.randrange(len(data)):]
            with self.subTest(round=round_number):
                result, code = self.inspect("M.IDX", bytes(data))
                self.assertIn(code, (0, 1, 2))
                json.dumps(result, allow_nan=False)

    def test_command_line_json_for_an_index_file(self):
        path, _ = self.write_pair(name="CLI")
        done = subprocess.run([sys.executable, SCRIPT, "--json", path], capture_output=True,
                              text=True, timeout=60)
        self.assertEqual(0, done.returncode, done.stdout + done.stderr)
        result = json.loads(done.stdout)
        self.assertEqual(INDEX_KEYS, set(result))
        self.assertEqual("index", result["kind"])
        text = subprocess.run([sys.executable, SCRIPT, path], capture_output=True, text=True,
                              timeout=60)
        self.assertIn("ByName", text.stdout)
        self.assertIn("no inconsistencies", text.stdout)



if __name__ == "__main__":
    unittest.main()
