#!/usr/bin/python3
"""Independent decoder of Tarn table files (.DAT data files and .BLB blob files).

Written from the file layout alone, apart from the engine's own code, so that tests can check
what the engine writes against a second reader. Standard library only; one decoder class per
file kind. Usage: tarn_inspect.py [--json] FILE...   Exit: 0 clean, 1 inconsistent, 2 unreadable.
"""

import argparse
import datetime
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

    def fits(self, offset, length):
        return offset >= 0 and length >= 0 and offset + length <= self.size

    def read(self, offset, length):
        """The bytes at offset, or None when they do not lie wholly inside the file."""
        if not self.fits(offset, length):
            return None
        self.handle.seek(offset)
        data = self.handle.read(length)
        return data if len(data) == length else None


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
        source = ByteSource(self.path)
        try:
            self._decode(source)
        finally:
            source.close()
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
        raw = source.read(0, header_size)
        if raw is None:
            raise UnreadableFile("header cut: file of %d bytes, header needs %d"
                                 % (source.size, header_size))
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
        h["LastUpdated"] = json_safe_float(r.f64(27))
        h["LastUpdatedText"] = last_updated_text(r.f64(27))
        h["Encrypted"] = r.u8(86)
        h["LanguageId"] = r.u16(103)
        h["SortId"] = r.u16(105)
        self.encrypted = h["Encrypted"] != 0
        self.code_page = code_page_of(h["LanguageId"])
        h["CodePage"] = self.code_page
        r.code_page = self.code_page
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
        self.block_size = (h["BlobBlockSize"] & 0xFFFF) or DEFAULT_BLOCK_SIZE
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
        h["LastUpdated"] = json_safe_float(r.f64(63))
        h["LastUpdatedText"] = last_updated_text(r.f64(63))
        h["Encrypted"] = r.u8(172)
        language_and_sort = r.u32(189)
        h["LanguageId"] = language_and_sort & 0xFFFF
        h["SortId"] = language_and_sort >> 16
        self.encrypted = h["Encrypted"] != 0
        self.code_page = code_page_of(h["LanguageId"])
        h["CodePage"] = self.code_page
        r.code_page = self.code_page
        h["TableDescription"] = None if self.encrypted else r.short_string(
            71, 100, "TableDescription", self.findings, "header")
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
            end = raw.find(b"\0")
            if self.version != CURRENT_VERSION:
                # Older layouts state their own stored size; a full value may lack the zero.
                return decode_text(raw if end < 0 else raw[:end], self.code_page), None
            if end < 0:
                return None, "string without terminating zero"
            if raw[end:].strip(b"\0"):
                return None, "string not zero-padded after its terminator"
            return decode_text(raw[:end], self.code_page), None
        if data_type == 2:
            day = r.i32(at)
            if not 1 <= day <= MAX_DAY_NUMBER:
                return None, "date day number %d out of range" % day
            return datetime.date.fromordinal(day).isoformat(), None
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
            return "%sT%s" % (datetime.date.fromordinal(int(day)).isoformat(), time_text(ms)), None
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
        number = self.header["FreeRecordHead"]
        seen = set()
        while number != 0:
            if not 1 <= number <= self.disk_records:
                self.findings.add("deleted chain reaches record %d outside 1 to %d"
                                  % (number, self.disk_records))
                return
            if number in seen:
                self.findings.add("deleted chain loops back to record %d" % number)
                return
            seen.add(number)
            self.deleted_chain.append(number)
            record = self.records[number - 1]
            if record["status"] != 1:
                self.findings.add("deleted chain reaches record %d, whose status is %d"
                                  % (number, record["status"]))
                return
            number = record["link"]

    # --- output ---------------------------------------------------------------------------
    def result(self):
        return {
            "file": self.path, "kind": self.kind, "header": self.header,
            "fields": [f.values for f in self.fields], "records": self.records,
            "deleted_chain": self.deleted_chain, "blobs": self.blob_references or [],
            "free_list": [], "inconsistencies": self.findings.as_list(),
        }


def companion_data_file(path):
    """The data file beside a blob file: same name, extension .DAT in any letter case."""
    folder = os.path.dirname(path) or "."
    stem = os.path.splitext(os.path.basename(path))[0].lower()
    try:
        names = sorted(os.listdir(folder))
    except OSError:
        return None
    for name in names:
        base, ext = os.path.splitext(name)
        if base.lower() == stem and ext.lower() == ".dat":
            return os.path.join(folder, name)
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
        data = self._companion()
        source = ByteSource(self.path)
        try:
            self._decode(source, data)
        finally:
            source.close()
        return self

    def _companion(self):
        data_path = companion_data_file(self.path)
        self.header["DataFile"] = data_path
        if data_path is None:
            return None
        try:
            return DataFileDecoder(data_path).decode()
        except UnreadableFile as error:
            self.findings.add("data file %s unreadable (%s)" % (data_path, error))
            return None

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
        raw = source.read(0, BLOB_HEADER_SIZE)
        version = source.read(8, 1)[0]
        if not 1 <= version <= 6:
            raise UnreadableFile("unknown blob file version %d" % version)
        if raw is None:
            raise UnreadableFile("header cut: file of %d bytes, header needs %d"
                                 % (source.size, BLOB_HEADER_SIZE))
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
        if self.header["BlockCount"] != self.disk_blocks:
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
        number = self.header["FreeBlockHead"]
        seen = set()
        while number != 0:
            if not self._in_range(number):
                self.findings.add("free list reaches block %d outside 1 to %d"
                                  % (number, self.block_limit))
                return
            if number in seen:
                self.findings.add("free list loops back to block %d" % number)
                return
            seen.add(number)
            self.free_list.append(number)
            number = self._block(number)["NextBlock"]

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
        chain = dict(reference)
        chain["blocks"] = []
        index = len(self.chains)
        self.chains.append(chain)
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
            if block["BytesUsed"] > self.data_size:
                add("%s: block %d uses %d bytes of a %d-byte data area"
                    % (where, number, block["BytesUsed"], self.data_size))
            data += self._block_data(number, block["BytesUsed"])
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
        if len(data) != length:
            add("%s: chain holds %d bytes, BlobLength says %d" % (where, len(data), length))
        chain["data"] = bytes(data).hex()

    def _check_coverage(self):
        free = set(self.free_list)
        lost = [n for n in range(1, self.block_limit + 1) if n not in free and n not in self.owner]
        if lost:
            shown = ", ".join(str(n) for n in lost[:20]) + (" ..." if len(lost) > 20 else "")
            self.findings.add("%d blocks are neither in a chain nor free: %s" % (len(lost), shown))

    # --- older layouts ----------------------------------------------------------------------
    def _walk_older_chain(self, reference):
        add = self.findings.add
        where = "record %d field %s" % (reference["record_no"], reference["field"])
        chain = dict(reference)
        chain["blocks"] = []
        self.chains.append(chain)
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
            if block["BytesUsed"] > self.data_size:
                add("%s: block %d uses %d bytes of a %d-byte data area"
                    % (where, number, block["BytesUsed"], self.data_size))
            data += self._block_data(number, block["BytesUsed"])
            number = block["NextBlock"]
            if number == 0:
                break
        if length is not None and len(data) != length:
            add("%s: chain holds %d bytes, BlobLength says %d" % (where, len(data), length))
        chain["data"] = bytes(data).hex()

    def result(self):
        return {
            "file": self.path, "kind": self.kind, "header": self.header, "fields": [],
            "records": [], "deleted_chain": [], "blobs": self.chains,
            "free_list": self.free_list, "inconsistencies": self.findings.as_list(),
        }


DECODERS = {".dat": DataFileDecoder, ".blb": BlobFileDecoder}


def inspect(path):
    """The decoded file and its exit code."""
    decoder_class = DECODERS.get(os.path.splitext(path)[1].lower())
    if decoder_class is None:
        return ({"file": path, "kind": None, "header": {}, "fields": [], "records": [],
                 "deleted_chain": [], "blobs": [], "free_list": [],
                 "inconsistencies": ["unknown file kind (expected .DAT or .BLB)"]},
                EXIT_UNREADABLE)
    try:
        result = decoder_class(path).decode().result()
    except UnreadableFile as error:
        return ({"file": path, "kind": decoder_class.kind, "header": {}, "fields": [],
                 "records": [], "deleted_chain": [], "blobs": [], "free_list": [],
                 "inconsistencies": [str(error)]}, EXIT_UNREADABLE)
    return result, EXIT_INCONSISTENT if result["inconsistencies"] else EXIT_CLEAN


def print_text(result, out):
    out.write("== %s (%s file)\n" % (result["file"], result["kind"] or "unknown"))
    if result["header"]:
        out.write("header:\n")
        for name, value in result["header"].items():
            out.write("  %-26s %s\n" % (name, value))
    if result["fields"]:
        out.write("fields:\n")
        for v in result["fields"]:
            out.write("  %3d %-30s type %2d %-13s sub %2d size %3d scale %d stored %3d offset %5d%s\n"
                      % (v["FieldNo"], v["FieldName"], v["DataType"], v["DataTypeName"],
                         v["SubType"], v["DeclaredSize"], v["DeclaredScale"], v["StoredSize"],
                         v["ValueOffset"], " computed" if v.get("Computed") == 1 else ""))
    if result["records"]:
        out.write("records:\n")
        for record in result["records"]:
            out.write("  #%d %s link %s id %s: %s\n"
                      % (record["record_no"], record["status_name"], record.get("link"),
                         record.get("record_id"), json.dumps(record["values"], ensure_ascii=False)))
    if result["kind"] == "data":
        out.write("deleted chain: %s\n" % (" -> ".join(map(str, result["deleted_chain"])) or "empty"))
    if result["kind"] == "blob":
        out.write("chains:\n")
        for chain in result["blobs"]:
            owner = ("record %d field %s" % (chain["record_no"], chain["field"])
                     if "record_no" in chain else "no record")
            out.write("  %s: id %s length %s blocks %s data %s\n"
                      % (owner, chain.get("blob_id"), chain.get("length"),
                         " -> ".join(map(str, chain["blocks"])) or "none",
                         chain.get("data", "")[:64]))
        out.write("free list: %s\n" % (" -> ".join(map(str, result["free_list"])) or "empty"))
    if result["inconsistencies"]:
        out.write("inconsistencies:\n")
        for text in result["inconsistencies"]:
            out.write("  - %s\n" % text)
    else:
        out.write("no inconsistencies\n")


def main(argv=None):
    parser = argparse.ArgumentParser(description="Decode and check Tarn .DAT and .BLB files.")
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
