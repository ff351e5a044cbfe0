#!/usr/bin/python3
"""Independent decoder of Tarn table files (.DAT data files, .BLB blob files, .IDX index files).

Written from the file layout alone, apart from the engine's own code, so that tests can check
what the engine writes against a second reader. Standard library only; one decoder class per
file kind. Usage: tarn_inspect.py [--json] FILE...   Exit: 0 clean, 1 inconsistent, 2 unreadable.
"""

import argparse
import datetime
import decimal
import json
import math
import os
import struct
import sys

EXIT_CLEAN = 0
EXIT_INCONSISTENT = 1
EXIT_UNREADABLE = 2

CURRENT_VERSION = 5
MAX_REPORTED = 1000  # inconsistencies kept per file; the rest are only counted

DATA_HEADER_SIZE = 127
DATA_HEADER_SIZE_V6 = 512
DESCRIPTOR_SIZE = 768
DESCRIPTOR_SIZE_BEFORE_V3 = 265
RECORD_HEADER_SIZE = 9
MAX_FIELDS = 1024
MAX_BLOB_FIELDS = 128
MAX_DECLARED_SIZE = 250
MAX_BCD_SCALE = 4

BLOB_HEADER_SIZE = 512
BLOCK_HEADER_SIZE = 18
DEFAULT_BLOCK_SIZE = 512

MAX_DAY_NUMBER = datetime.date.max.toordinal()
MS_PER_DAY = 86400000
# The header's last-update stamp is a date-time (days since 1899-12-30) minus this many days.
LAST_UPDATED_SHIFT = 693594
DATETIME_EPOCH = datetime.datetime(1899, 12, 30)

TYPE_NAMES = {
    1: "edtString", 2: "edtDate", 3: "edtBlob", 4: "edtBoolean", 5: "edtSmallInt",
    6: "edtInteger", 7: "edtFloat", 8: "edtBCD", 9: "edtBytes", 10: "edtTime",
    11: "edtTimeStamp", 12: "edtWord", 13: "edtCardinal", 14: "edtExtended",
    15: "edtVarBytes", 18: "edtLargeInt",
}
FIXED_STORED_SIZES = {2: 4, 3: 8, 4: 2, 5: 2, 6: 4, 7: 8, 8: 34, 10: 4, 11: 8,
                      12: 2, 13: 4, 14: 10, 18: 8}
SIZED_TYPES = (1, 9, 15)
TYPE_STRING, TYPE_BLOB, TYPE_INTEGER, TYPE_BCD = 1, 3, 6, 8
SUBTYPE_AUTOINC = 29
SUBTYPE_NAMES = {0: "", 21: "estMoney", 22: "estMemo", 23: "estBinary", 24: "estFmtMemo",
                 26: "estGraphic", 28: "estTypedBinary", 29: "estAutoInc",
                 31: "estFixedChar", 32: "estWideString"}

STATUS_NAMES = {0: "live", 1: "deleted", 2: "error"}

# Table languages a header may name (besides 0, which compares bytes).
LANGUAGE_IDS = frozenset([
    0x0436, 0x041C, 0x0401, 0x0801, 0x0C01, 0x1001, 0x1401, 0x1801, 0x1C01, 0x2001, 0x2401,
    0x2801, 0x2C01, 0x3001, 0x3401, 0x3801, 0x3C01, 0x4001, 0x042D, 0x0423, 0x0402, 0x0403,
    0x041A, 0x0405, 0x0406, 0x0413, 0x0813, 0x0409, 0x0809, 0x0C09, 0x1009, 0x1409, 0x1809,
    0x1C09, 0x2009, 0x2409, 0x2809, 0x2C09, 0x0425, 0x0438, 0x0429, 0x040B, 0x040C, 0x080C,
    0x0C0C, 0x100C, 0x140C, 0x0407, 0x0807, 0x0C07, 0x1007, 0x1407, 0x0408, 0x040D, 0x040E,
    0x040F, 0x0421, 0x0410, 0x0810, 0x0426, 0x0427, 0x0414, 0x0814, 0x0415, 0x0816, 0x0416,
    0x0418, 0x0419, 0x081A, 0x0C1A, 0x041B, 0x0424, 0x040A, 0x080A, 0x0C0A, 0x100A, 0x140A,
    0x180A, 0x1C0A, 0x200A, 0x240A, 0x280A, 0x2C0A, 0x300A, 0x340A, 0x380A, 0x3C0A, 0x400A,
    0x440A, 0x480A, 0x4C0A, 0x500A, 0x041D, 0x081D, 0x041E, 0x041F, 0x0422, 0x042A,
])
GERMAN_PRIMARY = 0x07  # the only language with a second sort order (phone book, sort id 1)

# Windows ANSI code page of a language, by primary language id; everything else is 1252.
CODE_PAGE_BY_PRIMARY = {
    0x1C: 1250, 0x05: 1250, 0x0E: 1250, 0x15: 1250, 0x18: 1250, 0x1B: 1250, 0x24: 1250,
    0x1A: 1250,  # Croatian and Serbian (Latin); Serbian (Cyrillic) is handled below
    0x23: 1251, 0x02: 1251, 0x19: 1251, 0x22: 1251,
    0x08: 1253, 0x1F: 1254, 0x0D: 1255, 0x01: 1256, 0x29: 1256,
    0x25: 1257, 0x26: 1257, 0x27: 1257, 0x1E: 874, 0x2A: 1258,
}
SERBIAN_CYRILLIC = 0x0C1A


def code_page_of(language_id):
    if language_id == SERBIAN_CYRILLIC:
        return 1251
    return CODE_PAGE_BY_PRIMARY.get(language_id & 0x3FF, 1252)


def decode_text(raw, code_page):
    # Undefined bytes of the code page stay visible as escapes instead of vanishing.
    return raw.decode("cp%d" % code_page, errors="backslashreplace")


def json_safe_float(value):
    if math.isfinite(value):
        return value
    return "NaN" if math.isnan(value) else ("Infinity" if value > 0 else "-Infinity")


class UnreadableFile(Exception):
    """The file cannot be decoded at all (missing, too short to hold its header, unknown kind)."""


class Findings:
    """Inconsistencies of one file, capped so that a badly broken file cannot flood the output."""

    def __init__(self):
        self.items = []
        self.count = 0

    def add(self, text):
        self.count += 1
        if len(self.items) < MAX_REPORTED:
            self.items.append(text)

    def as_list(self):
        if self.count > len(self.items):
            return self.items + ["... %d further inconsistencies not listed"
                                 % (self.count - len(self.items))]
        return list(self.items)


class ByteSource:
    """Bounded random access to one file: every read is checked against the file size first."""

    def __init__(self, path):
        try:
            self.handle = open(path, "rb")
            self.size = os.fstat(self.handle.fileno()).st_size
        except OSError as error:
            raise UnreadableFile("cannot open: %s" % error.strerror) from None

    def close(self):
        self.handle.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def fits(self, offset, length):
        return offset >= 0 and length >= 0 and offset + length <= self.size

    def read(self, offset, length):
        """The bytes at offset, or None when they do not lie wholly inside the file."""
        if not self.fits(offset, length):
            return None
        self.handle.seek(offset)
        data = self.handle.read(length)
        return data if len(data) == length else None

    def read_header(self, header_size):
        """The file's first header_size bytes; a shorter file cannot be decoded at all."""
        raw = self.read(0, header_size)
        if raw is None:
            raise UnreadableFile("header cut: file of %d bytes, header needs %d"
                                 % (self.size, header_size))
        return raw


class Reader:
    """Little-endian field access into one fixed buffer."""

    def __init__(self, data, code_page=1252):
        self.data = data
        self.code_page = code_page

    def u8(self, at):
        return self.data[at]

    def i16(self, at):
        return struct.unpack_from("<h", self.data, at)[0]

    def u16(self, at):
        return struct.unpack_from("<H", self.data, at)[0]

    def i32(self, at):
        return struct.unpack_from("<i", self.data, at)[0]

    def u32(self, at):
        return struct.unpack_from("<I", self.data, at)[0]

    def i64(self, at):
        return struct.unpack_from("<q", self.data, at)[0]

    def f64(self, at):
        return struct.unpack_from("<d", self.data, at)[0]

    def short_string(self, at, capacity, name, findings, context):
        """A length byte and up to capacity characters; a longer length byte is reported and cut."""
        length = self.data[at]
        if length > capacity:
            findings.add("%s: %s has length byte %d, more than its %d characters"
                         % (context, name, length, capacity))
            length = capacity
        return decode_text(bytes(self.data[at + 1:at + 1 + length]), self.code_page)


def last_updated_text(stamp):
    if not math.isfinite(stamp):
        return None
    try:
        moment = DATETIME_EPOCH + datetime.timedelta(days=stamp + LAST_UPDATED_SHIFT)
    except OverflowError:
        return None
    return moment.isoformat(sep=" ", timespec="seconds")


def time_text(milliseconds):
    seconds, ms = divmod(int(milliseconds), 1000)
    minutes, seconds = divmod(seconds, 60)
    hours, minutes = divmod(minutes, 60)
    return "%02d:%02d:%02d.%03d" % (hours, minutes, seconds, ms)


def date_text(day):
    return datetime.date.fromordinal(int(day)).isoformat()


def timestamp_text(day, milliseconds):
    return "%sT%s" % (date_text(day), time_text(milliseconds))


def split_at_zero(raw):
    """The bytes before the first zero byte, and the rest from that zero on (empty without one)."""
    end = raw.find(b"\0")
    return (raw, raw[:0]) if end < 0 else (raw[:end], raw[end:])


def decode_bcd(raw):
    """34 bytes: precision, sign (bit 7) with places (bits 0-5), then digits two per byte,
    high nibble first, the last `places` of the `precision` digits after the point."""
    precision = raw[0]
    negative = bool(raw[1] & 0x80)
    places = raw[1] & 0x3F
    if precision > 64:
        return None, "BCD precision %d above 64" % precision
    if places > precision:
        return None, "BCD places %d above precision %d" % (places, precision)
    digits = []
    for index in range(precision):
        byte = raw[2 + index // 2]
        nibble = byte >> 4 if index % 2 == 0 else byte & 0x0F
        if nibble > 9:
            return None, "BCD digit nibble 0x%X" % nibble
        digits.append(str(nibble))
    whole = "".join(digits[:precision - places]).lstrip("0") or "0"
    fraction = "".join(digits[precision - places:])
    text = whole + ("." + fraction if fraction else "")
    if negative and any(d != "0" for d in digits):
        text = "-" + text
    return text, None


def decode_extended(raw):
    """10-byte float: 64-bit mantissa with explicit integer bit, 15-bit exponent, sign."""
    mantissa = struct.unpack_from("<Q", raw, 0)[0]
    sign_exponent = struct.unpack_from("<H", raw, 8)[0]
    sign = -1.0 if sign_exponent & 0x8000 else 1.0
    exponent = sign_exponent & 0x7FFF
    if exponent == 0x7FFF:
        return json_safe_float(sign * math.inf if mantissa << 1 & 0xFFFFFFFFFFFFFFFF == 0
                               else math.nan)
    if exponent == 0:
        exponent = 1  # denormal
    try:
        return sign * math.ldexp(float(mantissa), exponent - 16383 - 63)
    except OverflowError:
        return json_safe_float(sign * math.inf)


def follow_links(head, limit, findings, chain, unit, next_of, out):
    """Appends to out the numbers of a list linked from head until a 0 link. The walk stops,
    reported, at a number outside 1 to limit or one met before, and where next_of(number),
    which gives the following link, returns None (having reported why)."""
    number = head
    seen = set()
    while number != 0:
        if not 1 <= number <= limit:
            findings.add("%s reaches %s %d outside 1 to %d" % (chain, unit, number, limit))
            return
        if number in seen:
            findings.add("%s loops back to %s %d" % (chain, unit, number))
            return
        seen.add(number)
        out.append(number)
        number = next_of(number)
        if number is None:
            return


def numbers_text(numbers, empty):
    return " -> ".join(map(str, numbers)) or empty


def first_numbers_text(numbers):
    """The first twenty of a list of numbers, for a finding that names them."""
    return ", ".join(str(n) for n in numbers[:20]) + (" ..." if len(numbers) > 20 else "")


def companion_file(path, extension):
    """The file beside path with the same name and the given extension, in any letter case."""
    folder = os.path.dirname(path) or "."
    stem = os.path.splitext(os.path.basename(path))[0].lower()
    try:
        names = sorted(os.listdir(folder))
    except OSError:
        return None
    for name in names:
        base, ext = os.path.splitext(name)
        if base.lower() == stem and ext.lower() == extension:
            return os.path.join(folder, name)
    return None


def table_result(path, kind, header, findings, fields=(), records=(), deleted_chain=(),
                 blobs=(), free_list=()):
    """The output of a data or blob file; every list is there, empty where it does not apply."""
    return {"file": path, "kind": kind, "header": header, "fields": list(fields),
            "records": list(records), "deleted_chain": list(deleted_chain), "blobs": list(blobs),
            "free_list": list(free_list), "inconsistencies": findings}


def index_result(path, header, findings, indexes=(), pages=(), free_lists=()):
    return {"file": path, "kind": IndexFileDecoder.kind, "header": header,
            "indexes": list(indexes), "pages": list(pages), "free_lists": list(free_lists),
            "inconsistencies": findings}


class FieldDescriptor:
    """One decoded field descriptor plus the layout facts the record decoder needs."""

    def __init__(self, position, values):
        self.position = position
        self.values = values
        self.data_type = values["DataType"]
        self.sub_type = values["SubType"]
        self.layout_size = values["StoredSize"]
        self.offset = values["ValueOffset"]
        self.computed = values.get("Computed", 0) == 1
        self.auto_inc = self.data_type == TYPE_INTEGER and self.sub_type == SUBTYPE_AUTOINC
        self.decodable = True  # cleared when the field's bytes do not lie inside the record
        self.key = None

    def stored(self):
        return not self.computed

    def extent(self):
        """First byte and end of the field's flag byte and value inside the record."""
        if self.auto_inc:
            return self.offset, self.offset + 4
        return self.offset, self.offset + 1 + self.layout_size


def stored_size_for(data_type, declared_size):
    return FIXED_STORED_SIZES.get(data_type,
                                  declared_size + 1 if data_type == TYPE_STRING else declared_size)


class DataFileDecoder:
    """A table's data file: header, field descriptors, fixed-size records, deleted-record chain."""

    kind = "data"

    def __init__(self, path):
        self.path = path
        self.findings = Findings()
        self.header = {}
        self.fields = []
        self.records = []
        self.deleted_chain = []
        self.blob_references = None  # stays None unless the records could be walked
        self.version = None
        self.code_page = 1252
        self.encrypted = False
        self.block_size = DEFAULT_BLOCK_SIZE

    # --- header -------------------------------------------------------------------------
    def decode(self):
        with ByteSource(self.path) as source:
            self._decode(source)
        return self

    def _decode(self, source):
        if source.size < 9:
            raise UnreadableFile("file of %d bytes is too short for a data file header" % source.size)
        self.version = source.read(8, 1)[0]
        if self.version == 6:
            header_size = DATA_HEADER_SIZE_V6
        elif 1 <= self.version <= 5:
            header_size = DATA_HEADER_SIZE
        else:
            raise UnreadableFile("unknown data file version %d" % self.version)
        raw = source.read_header(header_size)
        if self.version == 6:
            self._read_header_v6(Reader(raw))
        else:
            self._read_header(Reader(raw))
        self._check_header()
        descriptor_size = DESCRIPTOR_SIZE_BEFORE_V3 if self.version < 3 else DESCRIPTOR_SIZE
        field_count = self.header["FieldCount"]
        self.data_start = header_size + field_count * descriptor_size
        if field_count > MAX_FIELDS:
            self.findings.add("FieldCount %d above %d" % (field_count, MAX_FIELDS))
            return
        if not source.fits(header_size, field_count * descriptor_size):
            self.findings.add("file of %d bytes ends inside the %d field descriptors"
                              % (source.size, field_count))
            return
        if self.encrypted:
            self._check_record_count(source)  # descriptors and records are scrambled
            return
        self._read_descriptors(source.read(header_size, field_count * descriptor_size),
                               descriptor_size)
        self._check_descriptors()
        if self._check_record_count(source):
            self._read_records(source)
            if self.version == CURRENT_VERSION:
                self._walk_deleted_chain()

    def _read_header(self, r):
        h = self.header
        h["ChangeCount"] = r.i32(0)
        h["BlobBlockSize"] = r.u32(4)
        h["FileVersion"] = r.u8(8)
        h["FreeRecordHead"] = r.i32(9)
        h["NextRecordNo"] = r.i32(13)
        h["LastAutoInc"] = r.i32(17)
        h["RecordSize"] = r.u16(21)
        h["FieldCount"] = r.u16(23)
        h["BlobFieldCount"] = r.i16(25)
        self._read_last_updated(r, 27)
        h["Encrypted"] = r.u8(86)
        h["LanguageId"] = r.u16(103)
        h["SortId"] = r.u16(105)
        self._take_header_settings(r)
        if self.encrypted:
            # Description and password characters are scrambled: show only what is safe.
            h["TableDescription"] = None
            h["TableDescriptionScrambled"] = bytes(r.data[36:36 + min(r.u8(35), 50)]).hex()
        else:
            h["TableDescription"] = r.short_string(35, 50, "TableDescription", self.findings,
                                                   "header")
        # The table password is never shown, even scrambled; only whether one is set.
        h["TablePasswordSet"] = r.u8(87) != 0
        h["UserMajorVersion"] = r.u16(107)
        h["UserMinorVersion"] = r.u16(109)
        h["HeaderDirty"] = r.u8(111)
        if self.version >= 4:
            h["LastBlobId"] = r.i32(112)
        if self.version == CURRENT_VERSION:
            h["WriterVersion"] = r.i64(116)
        h["RecordCount"] = h["NextRecordNo"] - 1

    def _read_header_v6(self, r):
        h = self.header
        h["ChangeCount"] = r.i32(0)
        h["FileVersion"] = r.u8(8)
        h["RecordCount"] = r.i32(41)
        h["RecordSize"] = r.u16(45)
        h["FieldCount"] = r.u16(47)
        h["BlobFieldCount"] = r.u16(49)
        h["BlobBlockSize"] = r.u32(51)
        self._read_last_updated(r, 63)
        h["Encrypted"] = r.u8(172)
        language_and_sort = r.u32(189)
        h["LanguageId"] = language_and_sort & 0xFFFF
        h["SortId"] = language_and_sort >> 16
        self._take_header_settings(r)
        h["TableDescription"] = None if self.encrypted else r.short_string(
            71, 100, "TableDescription", self.findings, "header")

    def _read_last_updated(self, r, at):
        stamp = r.f64(at)
        self.header["LastUpdated"] = json_safe_float(stamp)
        self.header["LastUpdatedText"] = last_updated_text(stamp)

    def _take_header_settings(self, r):
        """What the rest of the file is read with: encryption, code page and blob block size."""
        h = self.header
        self.encrypted = h["Encrypted"] != 0
        self.code_page = code_page_of(h["LanguageId"])
        h["CodePage"] = self.code_page
        r.code_page = self.code_page
        self.block_size = (h["BlobBlockSize"] & 0xFFFF) or DEFAULT_BLOCK_SIZE

    def _check_header(self):
        h = self.header
        add = self.findings.add
        if h["LanguageId"] != 0 and h["LanguageId"] not in LANGUAGE_IDS:
            add("LanguageId 0x%04X is no table language" % h["LanguageId"])
        german = (h["LanguageId"] & 0x3FF) == GERMAN_PRIMARY and h["LanguageId"] in LANGUAGE_IDS
        if h["SortId"] not in ((0, 1) if german else (0,)):
            add("SortId %d is no sort order of language 0x%04X" % (h["SortId"], h["LanguageId"]))
        if h["Encrypted"] not in (0, 1):
            add("Encrypted flag is %d, not 0 or 1" % h["Encrypted"])
        if not 0 <= h["BlobFieldCount"] <= MAX_BLOB_FIELDS:
            add("BlobFieldCount %d outside 0 to %d" % (h["BlobFieldCount"], MAX_BLOB_FIELDS))
        if h["BlobFieldCount"] > 0 and self.block_size <= BLOCK_HEADER_SIZE:
            add("blob block size %d leaves no room after the %d-byte block header"
                % (self.block_size, BLOCK_HEADER_SIZE))
        if h["RecordSize"] < RECORD_HEADER_SIZE:
            add("RecordSize %d below the %d-byte record header" % (h["RecordSize"],
                                                                  RECORD_HEADER_SIZE))
        if self.version == CURRENT_VERSION:
            if h["NextRecordNo"] < 1:
                add("NextRecordNo %d below 1" % h["NextRecordNo"])
            if h["TablePasswordSet"] and not self.encrypted:
                add("TablePassword is not empty in a table that is not encrypted")

    # --- descriptors ----------------------------------------------------------------------
    def _read_descriptors(self, block, descriptor_size):
        for position in range(1, self.header["FieldCount"] + 1):
            start = (position - 1) * descriptor_size
            r = Reader(block[start:start + descriptor_size], self.code_page)
            context = "field %d" % position
            if self.version == 6:
                values = self._descriptor_v6(r, context)
            else:
                values = self._descriptor(r, context)
            values["DataTypeName"] = TYPE_NAMES.get(values["DataType"], "")
            values["SubTypeName"] = SUBTYPE_NAMES.get(values["SubType"], "")
            field = FieldDescriptor(position, values)
            if self.version != 6:
                # The record layout follows the type; the stored size byte is only checked.
                field.layout_size = stored_size_for(field.data_type, values["DeclaredSize"])
            self.fields.append(field)

    def _descriptor(self, r, context):
        f = self.findings
        values = {
            "FieldNo": r.u16(0),
            "FieldName": r.short_string(2, 30, "FieldName", f, context),
            "FieldDescription": r.short_string(33, 50, "FieldDescription", f, context),
            "DataType": r.u8(84),
            "SubType": r.u8(85),
            "DeclaredSize": r.u8(86),
            "DeclaredScale": r.u8(87),
            "StoredSize": r.u8(88),
            "StoredScale": r.u8(89),
            "ValueOffset": r.u16(90),
        }
        if self.version >= 4:
            values["Required"] = r.u8(92)
            values["CharCase"] = r.u8(93)
        values["MinValue"] = r.short_string(94, 50, "MinValue", f, context)
        values["MaxValue"] = r.short_string(145, 50, "MaxValue", f, context)
        values["DefaultValue"] = r.short_string(196, 50, "DefaultValue", f, context)
        if self.version >= 3:
            values["Computed"] = r.u8(247)
            values["Hidden"] = r.u8(252)
            values["SortDescending"] = r.u8(253)
            values["OriginName"] = r.short_string(254, 100, "OriginName", f, context)
            values["OriginFieldNo"] = r.i16(355)
            values["FieldPosition"] = r.u16(357)
            values["OriginDatabase"] = r.short_string(359, 100, "OriginDatabase", f, context)
        return values

    def _descriptor_v6(self, r, context):
        f = self.findings
        return {
            "FieldNo": r.u16(0),
            "FieldName": r.short_string(2, 60, "FieldName", f, context),
            "FieldDescription": r.short_string(63, 100, "FieldDescription", f, context),
            "DataType": r.u8(164),
            "SubType": r.u8(165),
            "DeclaredSize": r.u16(166),
            "DeclaredScale": r.u8(168),
            "StoredSize": r.u16(169),
            "ValueOffset": r.u16(172),
        }

    def _check_descriptors(self):
        add = self.findings.add
        record_size = self.header["RecordSize"]
        current = self.version == CURRENT_VERSION
        names = {}
        numbers = {}
        expected_offset = RECORD_HEADER_SIZE
        blob_fields = 0
        for field in self.fields:
            v = field.values
            where = "field %d (%s)" % (field.position, v["FieldName"])
            if field.data_type == TYPE_BLOB:
                blob_fields += 1
            if field.data_type == 0:
                add("%s: DataType 0" % where)
            if v["FieldNo"] != field.position:
                add("%s: FieldNo %d differs from its position" % (where, v["FieldNo"]))
            if v["FieldNo"] in numbers:
                add("%s: FieldNo %d also carried by field %d"
                    % (where, v["FieldNo"], numbers[v["FieldNo"]]))
            numbers.setdefault(v["FieldNo"], field.position)
            name = v["FieldName"].strip().upper()
            if not name:
                add("field %d: empty FieldName" % field.position)
            else:
                first = v["FieldName"].upper().encode("cp%d" % self.code_page,
                                                      errors="replace")[:1]
                if not (first.isalpha() and first.isascii() or first == b"_"
                        or 128 <= first[0] <= 254):
                    add("%s: FieldName does not start with a letter or '_'" % where)
                if name in names:
                    add("%s: FieldName repeats that of field %d" % (where, names[name]))
                names.setdefault(name, field.position)
            if field.data_type in SIZED_TYPES:
                if v["DeclaredSize"] > MAX_DECLARED_SIZE and self.version != 6:
                    add("%s: DeclaredSize %d above %d" % (where, v["DeclaredSize"],
                                                          MAX_DECLARED_SIZE))
            elif v["DeclaredSize"] != 0 and self.version != 6:
                add("%s: DeclaredSize %d for a type without size" % (where, v["DeclaredSize"]))
            if field.data_type != TYPE_BCD and v["DeclaredScale"] != 0:
                add("%s: DeclaredScale %d for a type other than BCD" % (where, v["DeclaredScale"]))
            elif v["DeclaredScale"] > MAX_BCD_SCALE:
                add("%s: DeclaredScale %d above %d" % (where, v["DeclaredScale"], MAX_BCD_SCALE))
            if current:
                if v["StoredSize"] != field.layout_size:
                    add("%s: StoredSize %d, the type needs %d" % (where, v["StoredSize"],
                                                                  field.layout_size))
                if v["StoredScale"] != v["DeclaredScale"]:
                    add("%s: StoredScale %d differs from DeclaredScale %d"
                        % (where, v["StoredScale"], v["DeclaredScale"]))
            if not field.stored():
                continue
            needed = FIXED_STORED_SIZES.get(field.data_type, 0)
            if field.layout_size < needed:
                add("%s: stored size %d too small for a value of %d bytes"
                    % (where, field.layout_size, needed))
                field.decodable = False
            if field.auto_inc:
                # The value is the record id in the record header, without a flag byte.
                if current and field.offset != 5:
                    add("%s: auto-increment field with ValueOffset %d, not 5" % (where, field.offset))
                    field.decodable = False
                elif field.offset < 1 or field.offset + 4 > record_size:
                    add("%s: auto-increment value at %d lies outside the record" % (where,
                                                                                  field.offset))
                    field.decodable = False
                continue
            if current and field.offset != expected_offset:
                add("%s: ValueOffset %d, expected %d" % (where, field.offset, expected_offset))
            expected_offset += field.layout_size + 1
            start, end = field.extent()
            if start < RECORD_HEADER_SIZE or end > record_size:
                add("%s: bytes %d to %d lie outside the record's fields (9 to %d)"
                    % (where, start, end - 1, record_size - 1))
                field.decodable = False
        if current and expected_offset != record_size:
            add("RecordSize %d, the fields need %d" % (record_size, expected_offset))
        if blob_fields != self.header["BlobFieldCount"]:
            add("BlobFieldCount %d, the descriptors hold %d blob fields"
                % (self.header["BlobFieldCount"], blob_fields))
        self._check_overlaps()
        self._assign_keys()

    def _check_overlaps(self):
        placed = sorted((f.extent(), f.position) for f in self.fields
                        if f.stored() and not f.auto_inc)
        for ((start_a, end_a), pos_a), ((start_b, end_b), pos_b) in zip(placed, placed[1:]):
            if start_b < end_a:
                self.findings.add("fields %d and %d overlap (bytes %d-%d and %d-%d)"
                                  % (pos_a, pos_b, start_a, end_a - 1, start_b, end_b - 1))

    def _assign_keys(self):
        seen = set()
        for field in self.fields:
            name = field.values["FieldName"]
            key = name if name and name.upper() not in seen else "#%d" % field.position
            seen.add(name.upper())
            field.key = key

    # --- records --------------------------------------------------------------------------
    def _check_record_count(self, source):
        """Checks the record area against the header; true when records can be walked."""
        record_size = self.header["RecordSize"]
        area = source.size - self.data_start
        if record_size < RECORD_HEADER_SIZE:
            return False
        self.disk_records, rest = divmod(area, record_size)
        if rest:
            self.findings.add("record area of %d bytes is no whole number of %d-byte records"
                              " (%d bytes left over)" % (area, record_size, rest))
        if self.header["RecordCount"] != self.disk_records:
            self.findings.add("header counts %d records, the file holds %d"
                              % (self.header["RecordCount"], self.disk_records))
        if self.version == CURRENT_VERSION and not 0 <= self.header["FreeRecordHead"] <= \
                self.disk_records:
            self.findings.add("FreeRecordHead %d outside 0 to %d"
                              % (self.header["FreeRecordHead"], self.disk_records))
        return True

    def _read_records(self, source):
        self.blob_references = []
        record_size = self.header["RecordSize"]
        batch = max(1, (1 << 16) // record_size)
        number = 1
        while number <= self.disk_records:
            count = min(batch, self.disk_records - number + 1)
            chunk = source.read(self.data_start + (number - 1) * record_size, count * record_size)
            for index in range(count):
                raw = chunk[index * record_size:(index + 1) * record_size]
                self.records.append(self._decode_record(number + index, raw))
            number += count

    def _decode_record(self, number, raw):
        r = Reader(raw, self.code_page)
        status = r.u8(0)
        record = {"record_no": number, "status": status,
                  "status_name": STATUS_NAMES.get(status, "invalid")}
        allowed = (0, 1) if self.version == CURRENT_VERSION else (0, 1, 2)
        if status not in allowed:
            self.findings.add("record %d: status byte %d" % (number, status))
        if self.version != 6:
            link = r.i32(1)
            record["link"] = link
            record["record_id"] = r.i32(5)
            if self.version == CURRENT_VERSION:
                if status == 0 and link != number:
                    self.findings.add("record %d: live record carries number %d" % (number, link))
                if status == 1 and not 0 <= link <= self.disk_records:
                    self.findings.add("record %d: deleted-chain link %d outside 0 to %d"
                                      % (number, link, self.disk_records))
        values = {}
        for field in self.fields:
            if field.stored() and field.decodable:
                values[field.key] = self._decode_value(number, field, r, status == 0)
        record["values"] = values
        return record

    def _decode_value(self, number, field, r, live):
        if field.auto_inc:
            return r.i32(field.offset)
        flag = r.u8(field.offset)
        if flag not in (0, 1):
            self.findings.add("record %d field %s: null flag %d" % (number, field.key, flag))
            return {"raw": bytes(r.data[field.offset:field.extent()[1]]).hex()}
        if flag == 0:
            return None
        at = field.offset + 1
        raw = bytes(r.data[at:at + field.layout_size])
        value, problem = self._value_of(field, r, at, raw)
        if problem:
            self.findings.add("record %d field %s: %s" % (number, field.key, problem))
            return {"raw": raw.hex()}
        if field.data_type == TYPE_BLOB and live:
            self.blob_references.append({"record_no": number, "field": field.key,
                                         "first_block": value["first_block"],
                                         "blob_id": value["blob_id"]})
        return value

    def _value_of(self, field, r, at, raw):
        """The value and None, or None and the reason it cannot be a value of the type."""
        data_type = field.data_type
        if data_type == TYPE_STRING:
            text, rest = split_at_zero(raw)
            if self.version != CURRENT_VERSION:
                # Older layouts state their own stored size; a full value may lack the zero.
                return decode_text(text, self.code_page), None
            if not rest:
                return None, "string without terminating zero"
            if any(rest):
                return None, "string not zero-padded after its terminator"
            return decode_text(text, self.code_page), None
        if data_type == 2:
            day = r.i32(at)
            if not 1 <= day <= MAX_DAY_NUMBER:
                return None, "date day number %d out of range" % day
            return date_text(day), None
        if data_type == TYPE_BLOB:
            first = r.i32(at)
            if first < 0:
                return None, "blob reference %d is an open-blob handle, never stored" % first
            return {"first_block": first, "blob_id": r.i32(at + 4)}, None
        if data_type == 4:
            flag = r.i16(at)
            if flag not in (0, 1):
                return None, "boolean value %d" % flag
            return flag == 1, None
        if data_type == 5:
            return r.i16(at), None
        if data_type == TYPE_INTEGER:
            return r.i32(at), None
        if data_type == 7:
            return json_safe_float(r.f64(at)), None
        if data_type == TYPE_BCD:
            return decode_bcd(raw)
        if data_type == 10:
            ms = r.i32(at)
            if not 0 <= ms < MS_PER_DAY:
                return None, "time %d ms outside one day" % ms
            return time_text(ms), None
        if data_type == 11:
            stamp = r.f64(at)
            if not math.isfinite(stamp) or stamp < 0:
                return None, "timestamp %r" % stamp
            day, ms = divmod(stamp, MS_PER_DAY)
            if not 1 <= day <= MAX_DAY_NUMBER:
                return None, "timestamp day number %d out of range" % day
            return timestamp_text(day, ms), None
        if data_type == 12:
            return r.u16(at), None
        if data_type == 13:
            return r.u32(at), None
        if data_type == 14:
            return decode_extended(raw), None
        if data_type == 18:
            return r.i64(at), None
        return raw.hex(), None

    def _walk_deleted_chain(self):
        def next_of(number):
            record = self.records[number - 1]
            if record["status"] != 1:
                self.findings.add("deleted chain reaches record %d, whose status is %d"
                                  % (number, record["status"]))
                return None
            return record["link"]
        follow_links(self.header["FreeRecordHead"], self.disk_records, self.findings,
                     "deleted chain", "record", next_of, self.deleted_chain)

    # --- output ---------------------------------------------------------------------------
    def result(self):
        return table_result(self.path, self.kind, self.header, self.findings.as_list(),
                            fields=[f.values for f in self.fields], records=self.records,
                            deleted_chain=self.deleted_chain,
                            blobs=self.blob_references or [])


def decode_companion_data(path, header, findings):
    """The decoded data file beside a blob or index file, named in its header; None when there
    is none or it is unreadable (reported)."""
    data_path = companion_file(path, ".dat")
    header["DataFile"] = data_path
    if data_path is None:
        return None
    try:
        return DataFileDecoder(data_path).decode()
    except UnreadableFile as error:
        findings.add("data file %s unreadable (%s)" % (data_path, error))
        return None


class BlobFileDecoder:
    """A table's blob file: header, chains of fixed-size blocks, free-block list.

    The block size, the encryption flag and the blob references live in the data file, so the
    data file beside the blob file is decoded first; without one the block size is 512 and
    every block in use whose PrevBlock is 0 is taken as the first block of a chain.
    """

    kind = "blob"

    def __init__(self, path):
        self.path = path
        self.findings = Findings()
        self.header = {}
        self.chains = []
        self.free_list = []
        self.owner = {}  # block number -> index of the chain that uses it

    def decode(self):
        data = decode_companion_data(self.path, self.header, self.findings)
        with ByteSource(self.path) as source:
            self._decode(source, data)
        return self

    def _decode(self, source, data):
        if source.size < 9:
            raise UnreadableFile("file of %d bytes is too short for a blob file header" % source.size)
        self.block_size = data.block_size if data else DEFAULT_BLOCK_SIZE
        self.header["BlockSize"] = self.block_size
        self.header["BlockSizeFrom"] = "data file" if data else "default"
        if data and data.encrypted:
            self.header["Encrypted"] = True
            self._check_encrypted_size(source)
            return
        version = source.read(8, 1)[0]
        if not 1 <= version <= 6:
            raise UnreadableFile("unknown blob file version %d" % version)
        raw = source.read_header(BLOB_HEADER_SIZE)
        self.version = version
        if data and data.version != version:
            self.findings.add("blob file version %d, data file version %d"
                              % (version, data.version))
        r = Reader(raw)
        self.header["ChangeCount"] = r.i32(0)
        self.header["FileVersion"] = version
        if self.block_size <= BLOCK_HEADER_SIZE:
            self.findings.add("block size %d leaves no room after the %d-byte block header"
                              % (self.block_size, BLOCK_HEADER_SIZE))
            return
        self.data_size = self.block_size - BLOCK_HEADER_SIZE
        self.source = source
        references = data.blob_references if data else None
        if version == CURRENT_VERSION:
            self.header["FreeBlockHead"] = r.i32(9)
            self.header["NextBlockNo"] = r.i32(13)
            self.header["HeaderDirty"] = r.u8(17)
            self.header["BlockCount"] = self.header["NextBlockNo"] - 1
            self._check_block_count()
            self._walk_free_list()
            self._walk_chains(references)
            self._check_coverage()
        elif references is not None:
            # Older layouts: only the chains that records name can be followed.
            for reference in references:
                self._walk_older_chain(reference)

    def _check_encrypted_size(self, source):
        rest = (source.size - BLOB_HEADER_SIZE) % self.block_size
        if source.size < BLOB_HEADER_SIZE or rest:
            self.findings.add("encrypted blob file of %d bytes is no header plus whole blocks"
                              % source.size)

    # --- current layout ---------------------------------------------------------------------
    def _block_offset(self, number):
        if self.version == CURRENT_VERSION:
            return BLOB_HEADER_SIZE + (number - 1) * self.block_size
        if self.version >= 4:
            return number * self.block_size
        return number  # the oldest layout numbers blocks by their byte position

    def _block(self, number):
        raw = self.source.read(self._block_offset(number), BLOCK_HEADER_SIZE)
        if raw is None:
            return None
        prev_block, next_block, used, blob_id, length = struct.unpack("<IIHii", raw)
        return {"block": number, "PrevBlock": prev_block, "NextBlock": next_block,
                "BytesUsed": used, "BlobId": blob_id, "BlobLength": length}

    def _block_data(self, number, used):
        return self.source.read(self._block_offset(number) + BLOCK_HEADER_SIZE,
                                min(used, self.data_size)) or b""

    def _check_block_count(self):
        add = self.findings.add
        area = self.source.size - BLOB_HEADER_SIZE
        self.disk_blocks, rest = divmod(area, self.block_size)
        if rest:
            add("block area of %d bytes is no whole number of %d-byte blocks (%d bytes left over)"
                % (area, self.block_size, rest))
        # Whole blocks past the counted ones are unused room: a failed
        # change's restore cannot cut the file while other programs hold it,
        # and later appends write over them.
        if self.header["BlockCount"] > self.disk_blocks:
            add("header counts %d blocks, the file holds %d"
                % (self.header["BlockCount"], self.disk_blocks))
        head = self.header["FreeBlockHead"]
        if head != 0 and (self.header["NextBlockNo"] == 1
                          or not 0 <= head <= self.header["BlockCount"]):
            add("FreeBlockHead %d outside 0 to %d" % (head, self.header["BlockCount"]))
        self.block_limit = max(0, min(self.disk_blocks, self.header["BlockCount"]))

    def _in_range(self, number):
        return 1 <= number <= self.block_limit

    def _walk_free_list(self):
        follow_links(self.header["FreeBlockHead"], self.block_limit, self.findings, "free list",
                     "block", lambda number: self._block(number)["NextBlock"], self.free_list)

    def _walk_chains(self, references):
        free = set(self.free_list)
        if references is None:
            # No data file: every block that is in use and opens a chain counts as a head.
            references = []
            for number in range(1, self.block_limit + 1):
                if number not in free and self._block(number)["PrevBlock"] == 0:
                    references.append({"first_block": number, "blob_id": None})
        for reference in references:
            if reference["first_block"] == 0:
                continue
            if reference["blob_id"] is None and reference["first_block"] in self.owner:
                continue
            self._walk_chain(reference, free)

    def _walk_chain(self, reference, free):
        add = self.findings.add
        first = reference["first_block"]
        index = len(self.chains)
        chain = self._new_chain(reference)
        where = ("record %d field %s" % (reference["record_no"], reference["field"])
                 if "record_no" in reference else "chain at block %d" % first)
        if not self._in_range(first):
            add("%s: first block %d outside 1 to %d" % (where, first, self.block_limit))
            return
        head = self._block(first)
        blob_id = head["BlobId"] if reference["blob_id"] is None else reference["blob_id"]
        chain["blob_id"] = blob_id
        chain["length"] = length = head["BlobLength"]
        if head["PrevBlock"] != 0:
            add("%s: first block %d has PrevBlock %d" % (where, first, head["PrevBlock"]))
        if length <= 0:
            add("%s: BlobLength %d in the first block" % (where, length))
        data = bytearray()
        number, previous = first, 0
        for _ in range(self.block_limit + 1):  # one more than the blocks, to meet a repeat
            block = head if number == first else self._block(number)
            if number in self.owner:
                other = self.chains[self.owner[number]]
                if self.owner[number] == index:
                    add("%s: chain loops back to block %d" % (where, number))
                else:
                    add("%s: block %d is also used by the chain at block %d"
                        % (where, number, other["first_block"]))
                break
            self.owner[number] = index
            chain["blocks"].append(number)
            if number in free:
                add("%s: block %d is on the free list" % (where, number))
            if block["BlobId"] != blob_id:
                add("%s: block %d carries BlobId %d, not %d"
                    % (where, number, block["BlobId"], blob_id))
            if number != first:
                if block["PrevBlock"] != previous:
                    add("%s: block %d has PrevBlock %d, not %d"
                        % (where, number, block["PrevBlock"], previous))
                if block["BlobLength"] != 0:
                    add("%s: block %d has BlobLength %d after the first block"
                        % (where, number, block["BlobLength"]))
            data += self._take_block_data(block, where)
            following = block["NextBlock"]
            if following == 0:
                break
            if len(data) >= length > 0:
                add("%s: chain goes on after block %d, which completes its %d bytes"
                    % (where, number, length))
            elif block["BytesUsed"] != self.data_size:
                add("%s: block %d holds %d bytes but is not the last of its chain"
                    % (where, number, block["BytesUsed"]))
            if not self._in_range(following):
                add("%s: block %d links to block %d outside 1 to %d"
                    % (where, number, following, self.block_limit))
                break
            previous, number = number, following
        self._end_chain(chain, data, length, where)

    def _new_chain(self, reference):
        chain = dict(reference)
        chain["blocks"] = []
        self.chains.append(chain)
        return chain

    def _take_block_data(self, block, where):
        """The data bytes of one block of a chain, its BytesUsed checked."""
        number, used = block["block"], block["BytesUsed"]
        if used > self.data_size:
            self.findings.add("%s: block %d uses %d bytes of a %d-byte data area"
                              % (where, number, used, self.data_size))
        return self._block_data(number, used)

    def _end_chain(self, chain, data, length, where):
        if length is not None and len(data) != length:
            self.findings.add("%s: chain holds %d bytes, BlobLength says %d"
                              % (where, len(data), length))
        chain["data"] = bytes(data).hex()

    def _check_coverage(self):
        free = set(self.free_list)
        lost = [n for n in range(1, self.block_limit + 1) if n not in free and n not in self.owner]
        if lost:
            self.findings.add("%d blocks are neither in a chain nor free: %s"
                              % (len(lost), first_numbers_text(lost)))

    # --- older layouts ----------------------------------------------------------------------
    def _walk_older_chain(self, reference):
        add = self.findings.add
        where = "record %d field %s" % (reference["record_no"], reference["field"])
        chain = self._new_chain(reference)
        number = reference["first_block"]
        if number == 0:
            return
        data = bytearray()
        seen = set()
        length = None
        for _ in range(self.source.size // self.block_size + 1):
            lowest = BLOB_HEADER_SIZE if self.version < 4 else 1
            block = self._block(number) if number >= lowest else None
            if block is None or not self.source.fits(self._block_offset(number), self.block_size):
                add("%s: block %d lies outside the file" % (where, number))
                break
            if number in seen:
                add("%s: chain loops back to block %d" % (where, number))
                break
            seen.add(number)
            chain["blocks"].append(number)
            if length is None:
                length = chain["length"] = block["BlobLength"]
            data += self._take_block_data(block, where)
            number = block["NextBlock"]
            if number == 0:
                break
        self._end_chain(chain, data, length, where)

    def result(self):
        return table_result(self.path, self.kind, self.header, self.findings.as_list(),
                            blobs=self.chains, free_list=self.free_list)


# --- index files --------------------------------------------------------------------------

INDEX_PAGE_SIZE = 4096
PAGE_HEADER_SIZE = 13
ENTRY_AREA_SIZE = INDEX_PAGE_SIZE - PAGE_HEADER_SIZE
INDEX_VERSION = 5
INDEX_SLOT_COUNT = 33
INDEX_DESCRIPTOR_SIZE = 120
INDEX_DESCRIPTORS_AT = 14
MAX_SECONDARY_INDEXES = 30
MAX_KEY_FIELDS = 16
MAX_KEY_FIELD_BYTES = 522
RECORD_ID_SIZE = 4
MAX_KEY_LENGTH = MAX_KEY_FIELD_BYTES + RECORD_ID_SIZE
MAX_TREE_DEPTH = 64
MAX_COMPRESSED_COUNT = 254  # cap of both the shared-prefix and the trailing-zero count
SYS_DELETED_SLOT, SYS_TEXT_SLOT = 31, 32
SYS_DELETED_NAME, SYS_TEXT_NAME = "Sys Deleted", "Sys Text"
SYS_DELETED_KEY_LENGTH, SYS_TEXT_KEY_LENGTH = 5, 68
SYS_TEXT_WORD_AT, SYS_TEXT_WORD_SIZE = 3, 61
SYS_TEXT_COMPRESSION = 3
KIND_ROOT_INNER, KIND_INNER, KIND_LEAF, KIND_ROOT_LEAF, KIND_PARAMETER = range(5)
COMPRESSION_NAMES = {0: "none", 1: "leading", 2: "trailing", 3: "both"}
TEXT_CHARSET_SIZE = 32
SUBTYPE_MEMO = 22
BCD_KEY_SIZE = 8  # a BCD value enters a key as an 8-byte currency
CURRENCY_SCALE = 10000


def integer_to_key(value):
    return struct.pack(">I", (value & 0xFFFFFFFF) ^ 0x80000000)


def integer_from_key(raw):
    return struct.unpack(">i", bytes([raw[0] ^ 0x80]) + bytes(raw[1:4]))[0]


def smallint_from_key(raw):
    return struct.unpack(">h", bytes([raw[0] ^ 0x80, raw[1]]))[0]


def word_from_key(raw):
    return struct.unpack(">H", bytes(raw[:2]))[0]


def largeint_from_key(raw):
    return struct.unpack(">q", bytes([raw[0] ^ 0x80]) + bytes(raw[1:8]))[0]


def float_from_key(raw):
    # Values >= 0 carry their bits with the top bit set; negative values are inverted whole.
    bits = struct.unpack(">Q", bytes(raw[:8]))[0]
    bits ^= (1 << 63) if bits >> 63 else 0xFFFFFFFFFFFFFFFF
    return struct.unpack(">d", struct.pack(">Q", bits))[0]


def currency_text(units):
    whole, fraction = divmod(abs(units), CURRENCY_SCALE)
    text = "%d.%04d" % (whole, fraction)
    text = text.rstrip("0").rstrip(".")
    return "-" + text if units < 0 else text


def inverted(raw):
    return bytes(255 - b for b in raw)


def common_prefix(a, b, limit):
    count = 0
    while count < limit and a[count] == b[count]:
        count += 1
    return count


def trailing_zeros(raw, start, end, limit):
    """Zero bytes counted backwards from end - 1, not below start, at most limit."""
    count = 0
    while count < limit and end - 1 - count >= start and raw[end - 1 - count] == 0:
        count += 1
    return count


def byte_order(a, b):
    return (a > b) - (a < b)


class IndexPage:
    """One page as read from disk: the 13-byte page header and the decoded entries."""

    def __init__(self, number, raw):
        self.number = number
        self.raw = raw
        self.kind = raw[0]
        self.entry_count, self.prior, self.next, self.used = struct.unpack_from("<HIIH", raw, 1)
        self.leaf = self.kind in (KIND_LEAF, KIND_ROOT_LEAF)
        self.entries = []  # dicts: key (bytes), value, count, p, t
        self.out = {"page": number, "slot": None, "kind": None, "Kind": self.kind,
                    "EntryCount": self.entry_count, "PriorPage": self.prior,
                    "NextPage": self.next, "UsedBytes": self.used}


class IndexFileDecoder:
    """A table's index file: header with 33 index descriptors, then B+tree, parameter and free
    pages of 4096 bytes. The data file beside it, when there is one, gives the field types
    (to decode key values), the table language (to know the key order) and the records (to
    check record numbers and identifiers); without it keys stay hex and compare as bytes."""

    kind = "index"

    def __init__(self, path):
        self.path = path
        self.findings = Findings()
        self.header = {}
        self.indexes = []
        self.pages = {}  # page number -> output dict
        self.free_lists = []
        self.owner = {}  # page number -> what reached it first
        self.data = None
        self.records = None
        self.language = 0
        self.code_page = 1252
        self.record_source = None

    def decode(self):
        self.data = self._companion()
        try:
            with ByteSource(self.path) as source:
                self._decode(source)
        finally:
            if self.record_source is not None:
                self.record_source.close()
        return self

    def _companion(self):
        data = decode_companion_data(self.path, self.header, self.findings)
        if data is None:
            return None
        self.language = data.header.get("LanguageId", 0)
        self.code_page = data.code_page
        if data.blob_references is not None and data.version != 6:
            self.records = data.records  # walked, and each carries its record identifier
        return data

    # --- header -------------------------------------------------------------------------
    def _decode(self, source):
        self.source = source
        h = self.header
        h["LanguageId"] = self.language if self.data else None
        h["KeyOrder"] = ("byte order" if self.language == 0 else "field by field with the "
                         "table language (text order not checked)")
        if self.data is None:
            h["KeyOrder"] += " (no data file: language 0 assumed)"
        if self.data is not None and self.data.encrypted:
            h["Encrypted"] = True
            pages, rest = divmod(source.size, INDEX_PAGE_SIZE)
            if rest or pages == 0:
                self.findings.add("encrypted index file of %d bytes is no whole number of "
                                  "%d-byte pages" % (source.size, INDEX_PAGE_SIZE))
            return
        raw = source.read_header(INDEX_PAGE_SIZE)
        r = Reader(raw, self.code_page)
        h["ChangeCount"] = r.i32(0)
        h["Version"] = r.u8(8)
        if h["Version"] != INDEX_VERSION:
            raise UnreadableFile("index file version %d, not %d" % (h["Version"], INDEX_VERSION))
        h["NewPageNumber"] = r.i32(9)
        h["SecondaryIndexCount"] = r.u8(13)
        h["RecordCount"] = r.i32(3974)
        h["NoPrimaryKey"] = r.u8(3978)
        h["HeaderChanged"] = r.u8(3979)
        self.disk_pages = source.size // INDEX_PAGE_SIZE - 1
        h["PagesInFile"] = self.disk_pages
        self.descriptors = [self._descriptor(raw, slot) for slot in range(INDEX_SLOT_COUNT)]
        self._check_header(source.size)
        self._check_descriptors()
        for index in self.indexes:
            if index["RootPage"] and index["walkable"]:
                self._walk_tree(index)
        for descriptor in self.descriptors:
            if descriptor["ParameterPage"] and self._pointer_ok(descriptor["ParameterPage"]):
                self._walk_parameters(descriptor)
        for descriptor in self.descriptors:
            if descriptor["FreePage"] and self._pointer_ok(descriptor["FreePage"]):
                self._walk_free_list(descriptor)
        self._check_unreached()
        for index in self.indexes:
            del index["walkable"]

    def _descriptor(self, raw, slot):
        at = INDEX_DESCRIPTORS_AT + slot * INDEX_DESCRIPTOR_SIZE
        block = raw[at:at + INDEX_DESCRIPTOR_SIZE]
        r = Reader(block, self.code_page)
        field_count = r.u8(37)
        numbers = list(struct.unpack_from("<16h", block, 54))
        used = 0
        while used < MAX_KEY_FIELDS and numbers[used] != 0:
            used += 1
        return {
            "slot": slot,
            "Name": r.short_string(0, 30, "Name", self.findings, "slot %d" % slot),
            "KeyLength": r.u16(31), "Descending": r.u8(33), "CaseInsensitive": r.u8(34),
            "Unique": r.u8(35), "Compression": r.u8(36), "IndexFieldCount": field_count,
            "FieldDescending": list(block[38:38 + used]), "KeyFieldNumbers": numbers[:used],
            "AllKeyFieldNumbers": numbers,
            "RootPage": r.i32(86), "FreePage": r.i32(90), "ParameterPage": r.i32(96),
            "NoCounts": r.u8(100), "Temporary": r.u8(101), "raw": bytes(block),
        }

    def _check_header(self, file_size):
        h = self.header
        add = self.findings.add
        new_page = h["NewPageNumber"]
        if new_page < 1:
            add("NewPageNumber %d below 1" % new_page)
        if file_size % INDEX_PAGE_SIZE:
            add("file of %d bytes is no whole number of %d-byte pages"
                % (file_size, INDEX_PAGE_SIZE))
        # Whole pages past the counted ones are unused room, as in a blob
        # file.
        if new_page >= 1 and self.disk_pages < new_page - 1:
            add("header counts %d pages, the file holds %d" % (new_page - 1, self.disk_pages))
        self.page_count = max(0, new_page - 1)  # page numbers the header admits
        if h["SecondaryIndexCount"] > MAX_SECONDARY_INDEXES:
            add("SecondaryIndexCount %d above %d" % (h["SecondaryIndexCount"],
                                                     MAX_SECONDARY_INDEXES))
        if h["NoPrimaryKey"] not in (0, 1):
            add("NoPrimaryKey is %d, not 0 or 1" % h["NoPrimaryKey"])
        if h["RecordCount"] < 0:
            add("RecordCount %d below 0" % h["RecordCount"])
        if self.records is not None:
            active = sum(1 for record in self.records if record["status"] == 0)
            h["ActiveRecordsInDataFile"] = active
            if active != h["RecordCount"]:
                add("RecordCount %d, the data file holds %d active records"
                    % (h["RecordCount"], active))

    def _pointer_ok(self, number):
        return 1 <= number <= self.page_count

    # --- descriptors --------------------------------------------------------------------
    def _check_descriptors(self):
        count = min(self.header["SecondaryIndexCount"], MAX_SECONDARY_INDEXES)
        no_primary = self.header["NoPrimaryKey"] == 1
        if no_primary:
            self._check_empty_primary()
        roles = [] if no_primary else [(0, "primary")]
        roles += [(slot, "secondary") for slot in range(1, count + 1)]
        roles += [(SYS_DELETED_SLOT, SYS_DELETED_NAME), (SYS_TEXT_SLOT, SYS_TEXT_NAME)]
        names = {}
        for slot, role in roles:
            d = self.descriptors[slot]
            index = {key: value for key, value in d.items()
                     if key not in ("raw", "AllKeyFieldNumbers")}
            index["role"] = role
            index["PageSize"] = INDEX_PAGE_SIZE
            index["CompressionName"] = COMPRESSION_NAMES.get(d["Compression"], "invalid")
            index["fields"] = None
            index["key_fields"] = None
            index["walkable"] = True
            index.update({"Depth": 0, "Pages": 0, "LeafEntries": 0})
            if slot == SYS_TEXT_SLOT:
                index["Parameters"] = None
            self.indexes.append(index)
            where = self._where(index)
            self._check_options(index, where)
            if slot == SYS_DELETED_SLOT or slot == SYS_TEXT_SLOT:
                self._check_system_index(index, where)
            else:
                self._check_user_index(index, where, names)
            self._resolve_fields(index, where)
        for slot in range(INDEX_SLOT_COUNT):
            d = self.descriptors[slot]
            where = "slot %d" % slot
            checked = slot <= count or slot == SYS_TEXT_SLOT
            for name in ("RootPage", "FreePage", "ParameterPage"):
                if name == "RootPage" and not checked:
                    continue  # an unused slot may keep the root of an index removed from it
                value = d[name]
                if value != 0 and not self._pointer_ok(value):
                    self.findings.add("%s: %s %d outside 1 to %d" % (where, name, value,
                                                                   self.page_count))
            if d["ParameterPage"] and slot != SYS_TEXT_SLOT:
                self.findings.add("%s: ParameterPage %d, only %s has parameter pages"
                                  % (where, d["ParameterPage"], SYS_TEXT_NAME))

    def _check_empty_primary(self):
        raw = self.descriptors[0]["raw"]
        kept = raw[:90] + raw[94:96] + raw[100:]
        if any(kept):
            self.findings.add("slot 0: not empty although NoPrimaryKey is 1")

    def _where(self, index):
        return "slot %d (%s)" % (index["slot"], index["Name"] or index["role"])

    def _check_options(self, index, where):
        add = self.findings.add
        for name in ("Descending", "CaseInsensitive", "Unique", "NoCounts"):
            if index[name] not in (0, 1):
                add("%s: %s is %d, not 0 or 1" % (where, name, index[name]))
        if index["Temporary"] != 0:
            add("%s: Temporary is %d; temporary indexes never reach the file"
                % (where, index["Temporary"]))
        if index["Compression"] not in COMPRESSION_NAMES:
            add("%s: Compression %d outside 0 to 3" % (where, index["Compression"]))
            index["walkable"] = False
        kl = index["KeyLength"]
        if not 1 <= kl <= MAX_KEY_LENGTH:
            add("%s: KeyLength %d outside 1 to %d" % (where, kl, MAX_KEY_LENGTH))
            index["walkable"] = False
        elif index["Unique"] == 0 and kl <= RECORD_ID_SIZE:
            add("%s: KeyLength %d of an index that is not unique leaves no room before the "
                "record identifier" % (where, kl))
            index["walkable"] = False
        if index["IndexFieldCount"] > MAX_KEY_FIELDS:
            add("%s: IndexFieldCount %d above %d" % (where, index["IndexFieldCount"],
                                                    MAX_KEY_FIELDS))
        numbers = self.descriptors[index["slot"]]["AllKeyFieldNumbers"]
        if any(numbers[len(index["KeyFieldNumbers"]):]):
            add("%s: KeyFieldNumbers not packed: %s" % (where, numbers))
        flags = index["FieldDescending"]
        if any(flag not in (0, 1) for flag in flags):
            add("%s: FieldDescending holds values other than 0 and 1: %s" % (where, flags))

    def _check_system_index(self, index, where):
        add = self.findings.add
        if index["slot"] == SYS_DELETED_SLOT:
            expected = (SYS_DELETED_NAME, SYS_DELETED_KEY_LENGTH, 0)
        else:
            expected = (SYS_TEXT_NAME, SYS_TEXT_KEY_LENGTH, SYS_TEXT_COMPRESSION)
        name, key_length, compression = expected
        if index["Name"] != name:
            add("slot %d: Name %r, not %r" % (index["slot"], index["Name"], name))
        if index["KeyLength"] != key_length:
            add("%s: KeyLength %d, not %d" % (where, index["KeyLength"], key_length))
            index["walkable"] = False
        if index["Compression"] != compression:
            add("%s: Compression %d, not %d" % (where, index["Compression"], compression))
        if index["Unique"] != 0 or index["Descending"] != 0:
            # Both keys end in the record identifier; the bytes stay unread but must not
            # change how trailing zeros are counted.
            add("%s: Unique %d and Descending %d, both must be 0"
                % (where, index["Unique"], index["Descending"]))
            index["walkable"] = False

    def _check_user_index(self, index, where, names):
        add = self.findings.add
        slot = index["slot"]
        if slot == 0:
            if index["Name"]:
                add("slot 0: the primary index carries the name %r" % index["Name"])
            if index["Unique"] != 1:
                add("slot 0: the primary index has Unique %d, not 1" % index["Unique"])
        else:
            name = index["Name"].strip().upper()
            first = name.encode("cp%d" % self.code_page, errors="replace")[:1]
            if not first or not (b"A" <= first <= b"Z" or first == b"_"
                                 or 128 <= first[0] <= 254):
                add("%s: name does not start with a letter, '_' or a character 128 to 254"
                    % where)
            if name in names:
                add("%s: name repeats that of slot %d" % (where, names[name]))
            names.setdefault(name, slot)
        if len(index["KeyFieldNumbers"]) != index["IndexFieldCount"]:
            add("%s: IndexFieldCount %d, KeyFieldNumbers name %d fields"
                % (where, index["IndexFieldCount"], len(index["KeyFieldNumbers"])))
        if not index["KeyFieldNumbers"]:
            add("%s: no key fields" % where)

    def _resolve_fields(self, index, where):
        """Ties the key fields to the data file's descriptors and checks them against it."""
        if self.data is None or not self.data.fields or index["slot"] == SYS_DELETED_SLOT:
            return
        add = self.findings.add
        fields = self.data.fields
        text_index = index["slot"] == SYS_TEXT_SLOT
        resolved = []
        for position, number in enumerate(index["KeyFieldNumbers"]):
            if not 1 <= number <= len(fields):
                add("%s: key field %d names no field of the table (1 to %d)"
                    % (where, number, len(fields)))
                return
            field = fields[number - 1]
            if text_index:
                if not (field.data_type == TYPE_STRING or field.data_type == TYPE_BLOB
                        and field.sub_type == SUBTYPE_MEMO):
                    add("%s: key field %d (%s) is neither a string nor a memo"
                        % (where, number, field.key))
            elif field.data_type == TYPE_BLOB:
                add("%s: key field %d (%s) is a blob" % (where, number, field.key))
                return
            if not field.decodable:
                return  # the data file already names why its values cannot be read
            descending = index["FieldDescending"][position]
            resolved.append((field, descending))
        index["fields"] = [{"FieldNo": f.position, "FieldName": f.values["FieldName"],
                            "DataType": f.data_type,
                            "DataTypeName": TYPE_NAMES.get(f.data_type, ""),
                            "StoredSize": f.layout_size, "FieldDescending": d}
                           for f, d in resolved]
        if text_index:
            return
        size = sum(f.layout_size + 1 for f, _ in resolved)
        if not 1 <= size <= MAX_KEY_FIELD_BYTES:
            add("%s: key fields take %d bytes, outside 1 to %d" % (where, size,
                                                                  MAX_KEY_FIELD_BYTES))
            return
        expected = size + (0 if index["Unique"] else RECORD_ID_SIZE)
        if index["KeyLength"] != expected:
            add("%s: KeyLength %d, the key fields need %d" % (where, index["KeyLength"], expected))
            return
        index["key_fields"] = resolved

    # --- pages --------------------------------------------------------------------------
    def _page(self, number):
        raw = self.source.read(number * INDEX_PAGE_SIZE, INDEX_PAGE_SIZE)
        return IndexPage(number, raw) if raw is not None else None

    def _claim(self, number, what, origin):
        """The page, now owned by `what`; None when it cannot be had (reported)."""
        if not self._pointer_ok(number):
            self.findings.add("%s names page %d outside 1 to %d" % (origin, number,
                                                                   self.page_count))
            return None
        if number in self.owner:
            self.findings.add("%s reaches page %d, already reached as %s"
                              % (origin, number, self.owner[number]))
            return None
        page = self._page(number)
        if page is None:
            self.findings.add("%s names page %d, which lies past the end of the file"
                              % (origin, number))
            return None
        self.owner[number] = what
        self.pages[number] = page.out
        return page

    def _walk_tree(self, index):
        where = self._where(index)
        slot = index["slot"]
        level = [(index["RootPage"], None, None)]
        levels = []
        depth = 0
        while level:
            depth += 1
            if depth > MAX_TREE_DEPTH:
                self.findings.add("%s: tree deeper than %d levels" % (where, MAX_TREE_DEPTH))
                break
            pages = []
            for number, parent, position in level:
                origin = ("%s RootPage" % where if parent is None
                          else "page %d entry %d" % (parent.number, position))
                page = self._claim(number, "a page of the tree of %s" % where, origin)
                if page is None:
                    continue
                page.parent, page.position, page.depth = parent, position, depth
                page.out.update({"slot": slot, "level": depth})
                if self._decode_tree_page(index, page, where, root=parent is None):
                    pages.append(page)
            levels.append(pages)
            self._check_level(index, pages, where)
            level = [(entry["value"], page, position + 1) for page in pages if not page.leaf
                     for position, entry in enumerate(page.entries)]
        self._check_counts(index, levels, where)
        self._check_order(index, levels, where)
        index["Depth"] = len(levels)
        index["Pages"] = sum(len(pages) for pages in levels)
        leaves = [page for pages in levels for page in pages if page.leaf]
        index["LeafEntries"] = sum(len(page.entries) for page in leaves)
        self._check_leaf_total(index, leaves, where)

    def _decode_tree_page(self, index, page, where, root):
        """Decodes the entries; false when the page is no tree page at all."""
        add = self.findings.add
        context = "%s page %d" % (where, page.number)
        if page.kind > KIND_ROOT_LEAF:
            add("%s: Kind %d where a tree page belongs" % (context, page.kind))
            page.out["kind"] = "invalid"
            return False
        page.out["kind"] = "leaf" if page.leaf else "inner"
        if root and page.kind not in (KIND_ROOT_INNER, KIND_ROOT_LEAF):
            add("%s: the root has Kind %d" % (context, page.kind))
        if not root and page.kind not in (KIND_INNER, KIND_LEAF):
            add("%s: Kind %d below the root" % (context, page.kind))
        if root and (page.prior or page.next):
            add("%s: the root links to pages %d and %d" % (context, page.prior, page.next))
        if page.entry_count == 0:
            add("%s: no entries" % context)
        compressed = page.leaf and index["Compression"] != 0
        if compressed:
            end = self._decode_compressed(index, page, context)
        else:
            if page.used:
                add("%s: UsedBytes %d on a page without compression" % (context, page.used))
            end = self._decode_fixed(index, page, context)
        if any(page.raw[PAGE_HEADER_SIZE + end:]):
            add("%s: bytes after the entries are not zero" % context)
        entries = page.out["entries"] = []
        for entry in page.entries:
            shown = {"key": entry["key"].hex()}
            if page.leaf:
                shown["record"] = entry["value"]
            else:
                shown["child"] = entry["value"]
                if entry["count"] is not None:
                    shown["count"] = entry["count"]
            if compressed:
                shown["p"], shown["t"] = entry["p"], entry["t"]
            self._describe_key(index, entry["key"], shown, context)
            entries.append(shown)
        if page.parent is not None and page.entries:
            parent_key = page.parent.entries[page.position - 1]["key"]
            if parent_key != page.entries[0]["key"]:
                add("%s: first key %s differs from the key %s of page %d entry %d"
                    % (context, page.entries[0]["key"].hex(), parent_key.hex(),
                       page.parent.number, page.position))
        return True

    def _has_counts(self, index):
        return index["NoCounts"] == 0 and index["slot"] != SYS_TEXT_SLOT

    def _decode_fixed(self, index, page, context):
        kl = index["KeyLength"]
        counts = not page.leaf and self._has_counts(index)
        size = kl + (8 if counts else 4)
        capacity = ENTRY_AREA_SIZE // size
        count = page.entry_count
        if count > capacity:
            self.findings.add("%s: %d entries, room for %d" % (context, count, capacity))
            count = capacity
        area = page.raw[PAGE_HEADER_SIZE:]
        for n in range(count):
            at = n * size
            value = struct.unpack_from("<I", area, at + kl)[0]
            stored_count = struct.unpack_from("<I", area, at + kl + 4)[0] if counts else None
            page.entries.append({"key": bytes(area[at:at + kl]), "value": value,
                                 "count": stored_count, "p": 0, "t": 0})
        return count * size

    def _decode_compressed(self, index, page, context):
        add = self.findings.add
        kl = index["KeyLength"]
        mode = index["Compression"]
        unique = index["Unique"] == 1
        area = page.raw[PAGE_HEADER_SIZE:]
        at = 0
        previous = None
        for n in range(page.entry_count):
            where = "%s entry %d" % (context, n + 1)
            prefix = (1 if mode in (1, 3) else 0) + (1 if mode in (2, 3) else 0)
            if at + prefix > ENTRY_AREA_SIZE:
                add("%s: runs past the end of the page" % where)
                break
            p = area[at] if mode in (1, 3) else 0
            t = area[at + prefix - 1] if mode in (2, 3) else 0
            at += prefix
            if p > min(kl, MAX_COMPRESSED_COUNT) or (previous is None and p != 0):
                add("%s: shares %d leading bytes%s" % (where, p, " as the first entry"
                                                       if previous is None else ""))
                break
            # Which key bytes are stored, and whether the record identifier follows them.
            start = p
            tail = not unique and not (mode == 3 and kl - p < 5) and mode != 1
            body_end = kl - t - (RECORD_ID_SIZE if tail else 0)
            limit = kl - (RECORD_ID_SIZE if tail else 0) - (p if mode == 3 else 0)
            if mode == 3 and not unique and kl - p < 5:
                limit = 0
            if t > min(max(limit, 0), MAX_COMPRESSED_COUNT):
                add("%s: %d trailing zero bytes, at most %d can be left out"
                    % (where, t, min(max(limit, 0), MAX_COMPRESSED_COUNT)))
                break
            stored = body_end - start + (RECORD_ID_SIZE if tail else 0)
            if at + stored + 4 > ENTRY_AREA_SIZE:
                add("%s: runs past the end of the page" % where)
                break
            body = bytes(area[at:at + body_end - start])
            rid = bytes(area[at + body_end - start:at + stored]) if tail else b""
            key = (previous[:p] if previous else b"") + body + bytes(t) + rid
            value = struct.unpack_from("<I", area, at + stored)[0]
            at += stored + 4
            self._check_canonical(index, key, previous, p, t, where)
            page.entries.append({"key": key, "value": value, "count": None, "p": p, "t": t})
            previous = key
        if at != page.used:
            add("%s: UsedBytes %d, the entries take %d" % (context, page.used, at))
        return at

    def _check_canonical(self, index, key, previous, p, t, where):
        """p and t must be what the writer computes, not merely a decodable choice."""
        kl = index["KeyLength"]
        mode = index["Compression"]
        unique = index["Unique"] == 1
        if mode in (1, 3) and previous is not None:
            shared = common_prefix(key, previous, min(kl, MAX_COMPRESSED_COUNT))
            if shared != p:
                self.findings.add("%s: p is %d, the key shares %d leading bytes with the one "
                                  "before" % (where, p, shared))
        if mode in (2, 3):
            end = kl if unique else kl - RECORD_ID_SIZE
            start = p if mode == 3 else 0
            zeros = 0
            if not (mode == 3 and not unique and kl - p < 5):
                zeros = trailing_zeros(key, start, end, MAX_COMPRESSED_COUNT)
            if zeros != t:
                self.findings.add("%s: t is %d, the key ends in %d zero bytes that can be left "
                                  "out" % (where, t, zeros))

    def _check_level(self, index, pages, where):
        add = self.findings.add
        if not pages:
            return
        leaf = pages[0].leaf
        for page in pages[1:]:
            if page.leaf != leaf:
                add("%s: page %d is a %s where page %d on the same level is a %s"
                    % (where, page.number, "leaf" if page.leaf else "inner page",
                       pages[0].number, "leaf" if leaf else "inner page"))
        for position, page in enumerate(pages):
            prior = pages[position - 1].number if position else 0
            following = pages[position + 1].number if position + 1 < len(pages) else 0
            if page.prior != prior or page.next != following:
                add("%s: page %d links to %d and %d, its level neighbours are %d and %d"
                    % (where, page.number, page.prior, page.next, prior, following))

    def _check_counts(self, index, levels, where):
        """Each inner entry's count must equal the leaf entries below its child."""
        totals = {}
        for pages in reversed(levels):
            for page in pages:
                if page.leaf:
                    totals[page.number] = len(page.entries)
                    continue
                below = [totals.get(entry["value"]) for entry in page.entries]
                totals[page.number] = None if None in below else sum(below)
                for position, (entry, total) in enumerate(zip(page.entries, below)):
                    if entry["count"] is not None and total is not None \
                            and entry["count"] != total:
                        self.findings.add("%s page %d entry %d: count %d, the child's subtree "
                                          "holds %d entries" % (where, page.number,
                                                                position + 1, entry["count"],
                                                                total))

    def _comparer(self, index):
        """A function giving -1, 0, 1, or None where the order cannot be told from bytes."""
        slot = index["slot"]
        descending = index["Descending"] == 1 and slot < SYS_DELETED_SLOT
        if self.language == 0 or slot == SYS_DELETED_SLOT:
            return (lambda a, b: -byte_order(a, b)) if descending else byte_order
        if slot == SYS_TEXT_SLOT:
            word_end = SYS_TEXT_WORD_AT + SYS_TEXT_WORD_SIZE

            def text_order(a, b):
                head = byte_order(a[:SYS_TEXT_WORD_AT], b[:SYS_TEXT_WORD_AT])
                if head:
                    return head
                if a[SYS_TEXT_WORD_AT:word_end] != b[SYS_TEXT_WORD_AT:word_end]:
                    return None
                return byte_order(a[word_end:], b[word_end:])
            return text_order
        fields = index["key_fields"]
        if fields is None:
            return lambda a, b: None

        def field_order(a, b):
            pos = 0
            for field, field_descending in fields:
                reverse = -1 if descending or field_descending else 1
                size = field.layout_size
                if field.data_type == TYPE_STRING:
                    flags = byte_order(a[pos:pos + 1], b[pos:pos + 1])
                    if flags:
                        return flags * reverse
                    if a[pos + 1:pos + 1 + size] != b[pos + 1:pos + 1 + size]:
                        return None
                else:
                    result = byte_order(a[pos:pos + 1 + size], b[pos:pos + 1 + size])
                    if result:
                        return result * reverse
                pos += size + 1
            rest = byte_order(a[pos:], b[pos:])
            return -rest if descending else rest
        return field_order

    def _check_order(self, index, levels, where):
        compare = self._comparer(index)

        def check(pairs):
            for (page_a, n_a, key_a), (page_b, n_b, key_b) in pairs:
                result = compare(key_a, key_b)
                if result is not None and result >= 0:
                    self.findings.add("%s: key of page %d entry %d %s the key of page %d entry %d"
                                      % (where, page_b, n_b, "repeats" if result == 0
                                         else "sorts before", page_a, n_a))
        for pages in levels:
            for page in pages:
                if not page.leaf:
                    keyed = [(page.number, n + 1, e["key"]) for n, e in enumerate(page.entries)]
                    check(zip(keyed, keyed[1:]))
            keyed = [(page.number, n + 1, e["key"]) for page in pages if page.leaf
                     for n, e in enumerate(page.entries)]
            check(zip(keyed, keyed[1:]))

    # --- keys and records -----------------------------------------------------------------
    def _describe_key(self, index, key, shown, context):
        slot = index["slot"]
        add = self.findings.add
        if slot == SYS_DELETED_SLOT:
            shown["values"] = {"status": key[0], "record_id": integer_from_key(key[1:5])}
            shown["record_id"] = shown["values"]["record_id"]
            if key[0] not in (0, 1):
                add("%s: Sys Deleted key with status %d" % (context, key[0]))
            return
        if index["Unique"] == 0:
            shown["record_id"] = integer_from_key(key[-RECORD_ID_SIZE:])
        if slot == SYS_TEXT_SLOT:
            word = key[SYS_TEXT_WORD_AT:SYS_TEXT_WORD_AT + SYS_TEXT_WORD_SIZE]
            text, rest = split_at_zero(word)
            shown["values"] = {"field": word_from_key(key[1:3]),
                               "word": decode_text(text, self.code_page),
                               "record_id": shown["record_id"]}
            if key[0] != 1:
                add("%s: Sys Text key begins with %d, not 1" % (context, key[0]))
            if any(rest):
                add("%s: Sys Text word not zero-padded" % context)
            if index["KeyFieldNumbers"] and shown["values"]["field"] not in \
                    index["KeyFieldNumbers"]:
                add("%s: Sys Text key for field %d, which is not a text-indexed field"
                    % (context, shown["values"]["field"]))
            return
        if index["key_fields"] is not None:
            shown["values"] = self._key_values(index, key, context)

    def _key_values(self, index, key, context):
        values = {}
        pos = 0
        plain = self.language == 0 and index["Descending"] == 0
        for field, field_descending in index["key_fields"]:
            size = field.layout_size
            segment = key[pos:pos + 1 + size]
            pos += size + 1
            where = "%s key field %s" % (context, field.key)
            invert = plain and field_descending == 1
            if field.data_type == TYPE_STRING:
                # The terminator's place stays as it is: only stored-size bytes are inverted.
                flipped, rest = segment[:size], segment[size:]
                if any(rest):
                    self.findings.add("%s: text without its terminating zero" % where)
            else:
                width = 1 + (BCD_KEY_SIZE if field.data_type == TYPE_BCD else size)
                flipped, rest = segment[:width], segment[width:]
                if any(rest) and not (invert and all(b == 255 for b in rest)):
                    self.findings.add("%s: bytes after the %d-byte currency are not blank"
                                      % (where, BCD_KEY_SIZE))
            if invert:
                flipped = inverted(flipped)
            flag, body = flipped[0], flipped[1:]
            if flag not in (0, 1):
                self.findings.add("%s: value flag %d" % (where, flag))
                values[field.key] = {"raw": segment.hex()}
            elif flag == 0:
                if any(body):
                    self.findings.add("%s: null value with non-zero bytes" % where)
                values[field.key] = None
            else:
                values[field.key] = self._key_value(field, body, where)
        return values

    def _key_value(self, field, body, where):
        data_type = field.data_type
        if data_type == TYPE_STRING:
            text, rest = split_at_zero(body)
            if any(rest):
                self.findings.add("%s: text not zero-padded after its terminator" % where)
            return decode_text(text, self.code_page)
        if data_type in (2, TYPE_INTEGER, 10):
            value = integer_from_key(body)
            if data_type == 2 and 1 <= value <= MAX_DAY_NUMBER:
                return date_text(value)
            if data_type == 10 and 0 <= value < MS_PER_DAY:
                return time_text(value)
            return value
        if data_type in (4, 12):
            value = word_from_key(body)
            return value == 1 if data_type == 4 and value in (0, 1) else value
        if data_type == 5:
            return smallint_from_key(body)
        if data_type in (7, 11):
            value = float_from_key(body)
            if data_type == 11 and math.isfinite(value) and value >= 0:
                day, ms = divmod(value, MS_PER_DAY)
                if 1 <= day <= MAX_DAY_NUMBER:
                    return timestamp_text(day, ms)
            return json_safe_float(value)
        if data_type == TYPE_BCD:
            return currency_text(largeint_from_key(body))
        if data_type == 18:
            return largeint_from_key(body)
        return body.hex()

    def _check_leaf_total(self, index, leaves, where):
        add = self.findings.add
        slot = index["slot"]
        total = index["LeafEntries"]
        if slot < SYS_DELETED_SLOT and total != self.header["RecordCount"]:
            add("%s: %d leaf entries, RecordCount is %d" % (where, total,
                                                           self.header["RecordCount"]))
        if slot == SYS_DELETED_SLOT:
            active = sum(1 for page in leaves for entry in page.entries if entry["key"][0] == 0)
            if active != self.header["RecordCount"]:
                add("%s: %d entries of active records, RecordCount is %d"
                    % (where, active, self.header["RecordCount"]))
        if self.records is None:
            return
        records = self.records
        seen = set()
        for page in leaves:
            for n, entry in enumerate(page.entries):
                number = entry["value"]
                context = "%s page %d entry %d" % (where, page.number, n + 1)
                if not 1 <= number <= len(records):
                    add("%s: record %d outside 1 to %d" % (context, number, len(records)))
                    continue
                record = records[number - 1]
                if slot != SYS_TEXT_SLOT:
                    if number in seen:
                        add("%s: record %d has a second entry" % (context, number))
                    seen.add(number)
                key = entry["key"]
                if slot == SYS_DELETED_SLOT:
                    expected = bytes([record["status"] & 0xFF]) + integer_to_key(
                        record["record_id"])
                    if key != expected:
                        add("%s: key %s, record %d gives %s" % (context, key.hex(), number,
                                                               expected.hex()))
                    continue
                if record["status"] != 0:
                    add("%s: record %d is not active (status %d)" % (context, number,
                                                                     record["status"]))
                if index["Unique"] == 0 and key[-RECORD_ID_SIZE:] != integer_to_key(
                        record["record_id"]):
                    add("%s: record identifier %d in the key, record %d has %d"
                        % (context, integer_from_key(key[-RECORD_ID_SIZE:]), number,
                           record["record_id"]))
                elif slot != SYS_TEXT_SLOT and self._rebuildable(index):
                    self._check_key_against_record(index, key, number, record, context)
        if slot == SYS_TEXT_SLOT:
            return
        wanted = {r["record_no"] for r in records
                  if slot == SYS_DELETED_SLOT or r["status"] == 0}
        missing = sorted(wanted - seen)
        if missing:
            add("%s: %d records have no entry: %s" % (where, len(missing),
                                                       first_numbers_text(missing)))

    def _rebuildable(self, index):
        """Whether a key is fully determined by its record's bytes: upper-casing with a
        locale and values without a flag byte of their own are left to the engine."""
        fields = index["key_fields"]
        if fields is None:
            return False
        for field, _ in fields:
            if field.auto_inc or field.computed:
                return False
            if field.data_type == TYPE_STRING and index["CaseInsensitive"]:
                return False
        return True

    def _record_bytes(self, number):
        if self.record_source is None:
            self.record_source = ByteSource(self.data.path)
        size = self.data.header["RecordSize"]
        return self.record_source.read(self.data.data_start + (number - 1) * size, size)

    def _check_key_against_record(self, index, key, number, record, context):
        raw = self._record_bytes(number)
        if raw is None:
            return
        expected = bytearray()
        loose = set()  # positions where either reading of the spans to invert is accepted
        plain = self.language == 0 and index["Descending"] == 0
        for field, field_descending in index["key_fields"]:
            size = field.layout_size
            flag = raw[field.offset]
            if flag not in (0, 1):
                return  # the data file's own check names it
            segment = bytearray(1 + size)
            if flag == 1:
                value = self._key_encoding(field, raw[field.offset + 1:field.offset + 1 + size])
                if value is None:
                    return
                segment[0] = 1
                segment[1:1 + len(value)] = value
            if plain and field_descending == 1:
                if field.data_type == TYPE_STRING:
                    span = size
                else:
                    span = 1 + (BCD_KEY_SIZE if field.data_type == TYPE_BCD else size)
                    loose.update(range(len(expected) + span, len(expected) + 1 + size))
                segment[:span] = inverted(segment[:span])
            expected += segment
        if index["Unique"] == 0:
            expected += integer_to_key(record["record_id"])
        if len(expected) != len(key):
            return
        if any(a != b for position, (a, b) in enumerate(zip(key, expected))
               if position not in loose):
            self.findings.add("%s: key %s, record %d gives %s" % (context, key.hex(), number,
                                                                  bytes(expected).hex()))

    def _key_encoding(self, field, value):
        """The key bytes of a stored value; None where they cannot be told for sure."""
        data_type = field.data_type
        if data_type == TYPE_STRING:
            return split_at_zero(value)[0]
        if data_type in (2, TYPE_INTEGER, 10):
            return integer_to_key(struct.unpack_from("<i", value)[0])
        if data_type in (4, 12):
            return struct.pack(">H", struct.unpack_from("<H", value)[0])
        if data_type == 5:
            return struct.pack(">H", struct.unpack_from("<H", value)[0] ^ 0x8000)
        if data_type in (7, 11):
            bits = struct.unpack_from("<Q", value)[0]
            number = struct.unpack_from("<d", value)[0]
            if math.isnan(number):
                return None
            bits = bits | (1 << 63) if number >= 0 else bits ^ 0xFFFFFFFFFFFFFFFF
            return struct.pack(">Q", bits)
        if data_type == TYPE_BCD:
            text, problem = decode_bcd(bytes(value))
            if problem:
                return None
            units = decimal.Decimal(text) * CURRENCY_SCALE
            if units != units.to_integral_value() or not -(1 << 63) <= units < (1 << 63):
                return None  # how the engine rounds is its own affair
            return struct.pack(">Q", (int(units) & 0xFFFFFFFFFFFFFFFF) ^ (1 << 63))
        if data_type == 18:
            return struct.pack(">Q", struct.unpack_from("<Q", value)[0] ^ (1 << 63))
        return bytes(value)

    # --- parameter pages, free lists, unreached pages --------------------------------------
    def _walk_page_chain(self, descriptor, head, kind, noun, link_origin, visit):
        """Claims the pages linked by NextPage from the descriptor's head page and hands each
        to visit; link_origin names, for a finding, the page that links to the next one."""
        slot = descriptor["slot"]
        number = descriptor[head]
        origin = "slot %d %s" % (slot, head)
        while number:
            page = self._claim(number, "a %s of slot %d" % (noun, slot), origin)
            if page is None:
                break
            page.out.update({"slot": slot, "kind": kind})
            visit(page)
            origin = link_origin.format(page=number, slot=slot)
            number = page.next

    def _walk_parameters(self, descriptor):
        slot = descriptor["slot"]
        where = "slot %d parameter pages" % slot
        areas = []

        def visit(page):
            if page.kind != KIND_PARAMETER:
                self.findings.add("%s: page %d has Kind %d, not %d"
                                  % (where, page.number, page.kind, KIND_PARAMETER))
            areas.append(page.raw[PAGE_HEADER_SIZE:])
        self._walk_page_chain(descriptor, "ParameterPage", "param", "parameter page",
                              "parameter page {page}", visit)
        parameters = self._decode_parameters(areas, where)
        for index in self.indexes:
            if index["slot"] == slot:
                index["Parameters"] = parameters

    def _decode_parameters(self, areas, where):
        add = self.findings.add
        state = {"page": 0, "at": 0}

        def item(size):
            # An item that does not fit where the last one ended starts the next page.
            if state["page"] < len(areas) and state["at"] + size > ENTRY_AREA_SIZE:
                state["page"] += 1
                state["at"] = 0
            if state["page"] >= len(areas) or size > ENTRY_AREA_SIZE:
                return None
            data = areas[state["page"]][state["at"]:state["at"] + size]
            state["at"] += size
            return bytes(data)

        def length_item():
            raw = item(4)
            return None if raw is None else struct.unpack("<i", raw)[0]

        result = {"StopWords": [], "SpaceChars": None, "IncludeChars": None}
        count = length_item()
        if count is None:
            add("%s: the chain ends before the stop-word count" % where)
            return result
        if count < 0:
            add("%s: stop-word count %d" % (where, count))
            return result
        for n in range(count):
            length = length_item()
            if length is None or not 0 <= length <= ENTRY_AREA_SIZE:
                add("%s: stop word %d has %s" % (where, n + 1, "no length" if length is None
                                                 else "length %d" % length))
                return result
            word = item(length)
            if word is None:
                add("%s: the chain ends inside stop word %d" % (where, n + 1))
                return result
            result["StopWords"].append(decode_text(word, self.code_page))
        for name in ("SpaceChars", "IncludeChars"):
            length = length_item()
            if length != TEXT_CHARSET_SIZE:
                add("%s: %s has length %s, not %d" % (where, name, length, TEXT_CHARSET_SIZE))
                return result
            data = item(TEXT_CHARSET_SIZE)
            if data is None:
                add("%s: the chain ends inside %s" % (where, name))
                return result
            result[name] = data.hex()
        return result

    def _walk_free_list(self, descriptor):
        slot = descriptor["slot"]
        free = {"slot": slot, "head": descriptor["FreePage"], "pages": []}
        self.free_lists.append(free)

        def visit(page):
            free["pages"].append(page.number)
            if page.entry_count != 0:
                self.findings.add("free page %d of slot %d: EntryCount %d, not 0"
                                  % (page.number, slot, page.entry_count))
            if any(page.raw[PAGE_HEADER_SIZE:]):
                self.findings.add("free page %d of slot %d: entry bytes are not zero"
                                  % (page.number, slot))
        self._walk_page_chain(descriptor, "FreePage", "free", "free page",
                              "free page {page} of slot {slot}", visit)

    def _check_unreached(self):
        limit = min(self.page_count, self.disk_pages)
        lost = [n for n in range(1, limit + 1) if n not in self.owner]
        for number in lost:
            page = self._page(number)
            page.out["kind"] = "unreached"
            self.pages[number] = page.out
        if lost:
            self.findings.add("%d pages are in no tree, parameter chain or free list: %s"
                              % (len(lost), first_numbers_text(lost)))

    def result(self):
        indexes = [{key: value for key, value in index.items() if key != "key_fields"}
                   for index in self.indexes]
        return index_result(self.path, self.header, self.findings.as_list(), indexes=indexes,
                            pages=[self.pages[n] for n in sorted(self.pages)],
                            free_lists=self.free_lists)


DECODERS = {".dat": DataFileDecoder, ".blb": BlobFileDecoder, ".idx": IndexFileDecoder}


def empty_result(path, kind, problem):
    """The shape of a decoder's result for a file that could not be decoded at all."""
    if kind == IndexFileDecoder.kind:
        return index_result(path, {}, [problem])
    return table_result(path, kind, {}, [problem])


def inspect(path):
    """The decoded file and its exit code."""
    decoder_class = DECODERS.get(os.path.splitext(path)[1].lower())
    if decoder_class is None:
        return (empty_result(path, None, "unknown file kind (expected .DAT, .BLB or .IDX)"),
                EXIT_UNREADABLE)
    try:
        result = decoder_class(path).decode().result()
    except UnreadableFile as error:
        return empty_result(path, decoder_class.kind, str(error)), EXIT_UNREADABLE
    return result, EXIT_INCONSISTENT if result["inconsistencies"] else EXIT_CLEAN


def print_index(result, out):
    for index in result["indexes"]:
        out.write("  slot %2d %-12s %-20s key %3d unique %d descending %d compression %d "
                  "counts %s root %d free %d fields %s\n"
                  % (index["slot"], index["role"], index["Name"] or "-", index["KeyLength"],
                     index["Unique"], index["Descending"], index["Compression"],
                     "no" if index["NoCounts"] or index["slot"] == SYS_TEXT_SLOT else "yes",
                     index["RootPage"], index["FreePage"], index["KeyFieldNumbers"]))
        if index.get("Parameters"):
            out.write("          parameters %s\n" % json.dumps(index["Parameters"]))
    out.write("pages:\n")
    for page in result["pages"]:
        out.write("  page %d: %s, slot %s, Kind %d, %d entries, prior %d next %d used %d\n"
                  % (page["page"], page["kind"], page["slot"], page["Kind"], page["EntryCount"],
                     page["PriorPage"], page["NextPage"], page["UsedBytes"]))
        for entry in page.get("entries", []):
            target = ("record %d" % entry["record"] if "record" in entry
                      else "child %d%s" % (entry["child"], " count %d" % entry["count"]
                                           if "count" in entry else ""))
            values = " " + json.dumps(entry["values"], ensure_ascii=False) \
                if "values" in entry else ""
            out.write("    %s -> %s%s\n" % (entry["key"], target, values))
    for free in result["free_lists"]:
        out.write("free list of slot %d: %s\n"
                  % (free["slot"], numbers_text(free["pages"], "empty")))


def print_text(result, out):
    out.write("== %s (%s file)\n" % (result["file"], result["kind"] or "unknown"))
    if result["header"]:
        out.write("header:\n")
        for name, value in result["header"].items():
            out.write("  %-26s %s\n" % (name, value))
    if result.get("fields"):
        out.write("fields:\n")
        for v in result["fields"]:
            out.write("  %3d %-30s type %2d %-13s sub %2d size %3d scale %d stored %3d offset %5d%s\n"
                      % (v["FieldNo"], v["FieldName"], v["DataType"], v["DataTypeName"],
                         v["SubType"], v["DeclaredSize"], v["DeclaredScale"], v["StoredSize"],
                         v["ValueOffset"], " computed" if v.get("Computed") == 1 else ""))
    if result.get("records"):
        out.write("records:\n")
        for record in result["records"]:
            out.write("  #%d %s link %s id %s: %s\n"
                      % (record["record_no"], record["status_name"], record.get("link"),
                         record.get("record_id"), json.dumps(record["values"], ensure_ascii=False)))
    if result["kind"] == "data":
        out.write("deleted chain: %s\n" % numbers_text(result["deleted_chain"], "empty"))
    if result["kind"] == "blob":
        out.write("chains:\n")
        for chain in result["blobs"]:
            owner = ("record %d field %s" % (chain["record_no"], chain["field"])
                     if "record_no" in chain else "no record")
            out.write("  %s: id %s length %s blocks %s data %s\n"
                      % (owner, chain.get("blob_id"), chain.get("length"),
                         numbers_text(chain["blocks"], "none"),
                         chain.get("data", "")[:64]))
        out.write("free list: %s\n" % numbers_text(result["free_list"], "empty"))
    if result["kind"] == IndexFileDecoder.kind and result["indexes"]:
        out.write("indexes:\n")
        print_index(result, out)
    if result["inconsistencies"]:
        out.write("inconsistencies:\n")
        for text in result["inconsistencies"]:
            out.write("  - %s\n" % text)
    else:
        out.write("no inconsistencies\n")


def main(argv=None):
    parser = argparse.ArgumentParser(description="Decode and check Tarn .DAT, .BLB and .IDX files.")
    parser.add_argument("--json", action="store_true", help="one JSON object per file and line")
    parser.add_argument("files", nargs="+", metavar="FILE")
    arguments = parser.parse_args(argv)
    worst = EXIT_CLEAN
    for path in arguments.files:
        result, code = inspect(path)
        worst = max(worst, code)
        if arguments.json:
            sys.stdout.write(json.dumps(result, ensure_ascii=False) + "\n")
        else:
            print_text(result, sys.stdout)
    return worst


if __name__ == "__main__":
    sys.exit(main())
