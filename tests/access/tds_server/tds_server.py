#!/usr/bin/python3
# A small loopback server speaking enough of TDS 7.x for the db-library
# client: pre-login without encryption, LOGIN7 checked against one user and
# password, SQL batches and the sp_executesql RPC with typed parameters,
# answered from an SQLite database file. Statements are prepared through the
# SQLite C library itself, so result columns carry their declared types.
#
# Usage: tds_server.py DATABASE-FILE; the first line on stdin is
# "user<TAB>password"; the server prints "PORT <n>" once it listens on
# 127.0.0.1 and exits when stdin closes.

import ctypes
import datetime
import decimal
import re
import socket
import socketserver
import struct
import sys
import threading

SERVER_NAME = "loopback"
PACKET_SIZE = 4096

# Packet types.
PT_BATCH, PT_RPC, PT_REPLY, PT_ATTENTION, PT_LOGIN7, PT_PRELOGIN = 0x01, 0x03, 0x04, 0x06, 0x10, 0x12

# Data types on the wire.
NULLTYPE, INT1, BIT, INT2, INT4, DATETIM4, FLT4, MONEY, DATETIME, FLT8, MONEY4, INT8 = (
    0x1F, 0x30, 0x32, 0x34, 0x38, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x7A, 0x7F)
GUID, INTN, DECIMAL, NUMERIC, BITN, DECIMALN, NUMERICN, FLTN, MONEYN, DATETIMN = (
    0x24, 0x26, 0x37, 0x3F, 0x68, 0x6A, 0x6C, 0x6D, 0x6E, 0x6F)
DATEN, TIMEN, DATETIME2N, DATETIMEOFFSETN = 0x28, 0x29, 0x2A, 0x2B
CHAR, VARCHAR, BINARY, VARBINARY = 0x2F, 0x27, 0x2D, 0x25
BIGVARBIN, BIGVARCHR, BIGBINARY, BIGCHAR, NVARCHAR, NCHAR = 0xA5, 0xA7, 0xAD, 0xAF, 0xE7, 0xEF
TEXT, NTEXT, IMAGE = 0x23, 0x63, 0x22

FIXED_SIZES = {NULLTYPE: 0, INT1: 1, BIT: 1, INT2: 2, INT4: 4, DATETIM4: 4, FLT4: 4, MONEY: 8,
               DATETIME: 8, FLT8: 8, MONEY4: 4, INT8: 8}
BYTE_LENGTH = {GUID, INTN, DECIMAL, NUMERIC, BITN, DECIMALN, NUMERICN, FLTN, MONEYN, DATETIMN,
               CHAR, VARCHAR, BINARY, VARBINARY}
SHORT_LENGTH = {BIGVARBIN, BIGVARCHR, BIGBINARY, BIGCHAR, NVARCHAR, NCHAR}
WITH_COLLATION = {BIGVARCHR, BIGCHAR, NVARCHAR, NCHAR, TEXT, NTEXT}

# Latin1_General, code page 1252, case-insensitive.
COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])
PLP_NULL = 0xFFFFFFFFFFFFFFFF
EPOCH = datetime.datetime(1900, 1, 1)
EXACT = decimal.Context(prec=80)

# Done status bits.
DONE_MORE, DONE_ERROR, DONE_COUNT, DONE_ATTN = 0x01, 0x02, 0x10, 0x20

# ---------------------------------------------------------------- SQLite --

sqlite = ctypes.CDLL("libsqlite3.so.0")
sqlite.sqlite3_open_v2.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_void_p), ctypes.c_int,
                                   ctypes.c_char_p]
sqlite.sqlite3_prepare_v2.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int,
                                      ctypes.POINTER(ctypes.c_void_p), ctypes.POINTER(ctypes.c_void_p)]
for name in ("sqlite3_column_name", "sqlite3_column_decltype"):
    getattr(sqlite, name).argtypes = [ctypes.c_void_p, ctypes.c_int]
    getattr(sqlite, name).restype = ctypes.c_char_p
for name in ("sqlite3_column_count", "sqlite3_step", "sqlite3_finalize", "sqlite3_reset",
             "sqlite3_stmt_readonly", "sqlite3_bind_parameter_count"):
    getattr(sqlite, name).argtypes = [ctypes.c_void_p]
for name in ("sqlite3_column_type", "sqlite3_column_bytes", "sqlite3_bind_null"):
    getattr(sqlite, name).argtypes = [ctypes.c_void_p, ctypes.c_int]
sqlite.sqlite3_column_int64.argtypes = [ctypes.c_void_p, ctypes.c_int]
sqlite.sqlite3_column_int64.restype = ctypes.c_int64
sqlite.sqlite3_column_double.argtypes = [ctypes.c_void_p, ctypes.c_int]
sqlite.sqlite3_column_double.restype = ctypes.c_double
sqlite.sqlite3_column_blob.argtypes = [ctypes.c_void_p, ctypes.c_int]
sqlite.sqlite3_column_blob.restype = ctypes.c_void_p
sqlite.sqlite3_bind_parameter_name.argtypes = [ctypes.c_void_p, ctypes.c_int]
sqlite.sqlite3_bind_parameter_name.restype = ctypes.c_char_p
sqlite.sqlite3_bind_int64.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int64]
sqlite.sqlite3_bind_double.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_double]
sqlite.sqlite3_bind_text.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_int,
                                     ctypes.c_void_p]
sqlite.sqlite3_bind_blob.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_char_p, ctypes.c_int,
                                     ctypes.c_void_p]
sqlite.sqlite3_errmsg.argtypes = [ctypes.c_void_p]
sqlite.sqlite3_errmsg.restype = ctypes.c_char_p
sqlite.sqlite3_extended_errcode.argtypes = [ctypes.c_void_p]
sqlite.sqlite3_changes.argtypes = [ctypes.c_void_p]
sqlite.sqlite3_busy_timeout.argtypes = [ctypes.c_void_p, ctypes.c_int]
sqlite.sqlite3_exec.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p, ctypes.c_void_p,
                                ctypes.c_void_p]
TRANSIENT = ctypes.c_void_p(-1)
SQLITE_ROW, SQLITE_DONE = 100, 101


class SqlError(Exception):
    def __init__(self, number, message, severity=16):
        super().__init__(message)
        self.number, self.message, self.severity = number, message, severity


def sqlite_error(db):
    message = sqlite.sqlite3_errmsg(db).decode("utf-8", "replace")
    code = sqlite.sqlite3_extended_errcode(db)
    if code in (1555, 2067):  # primary key, unique
        return SqlError(2627, "Violation of UNIQUE KEY constraint: " + message, 14)
    if code & 0xFF == 19:
        return SqlError(547, "The statement conflicted with a constraint: " + message)
    if "no such table" in message:
        return SqlError(208, "Invalid object name: " + message)
    if "syntax error" in message:
        return SqlError(102, "Incorrect syntax: " + message, 15)
    return SqlError(50000, message)


class Column:
    def __init__(self, name, kind, size=0, precision=0, scale=0):
        self.name, self.kind, self.size, self.precision, self.scale = name, kind, size, precision, scale


def column_for(name, decltype, sample):
    """The wire type of a result column: its declared type, else the type
    of the first value it holds."""
    text = (decltype or "").upper()
    m = re.search(r"\(\s*(-?\d+)\s*(?:,\s*(\d+)\s*)?\)", text)
    length = int(m.group(1)) if m else None
    if "BIGINT" in text:
        return Column(name, INTN, 8)
    if "SMALLINT" in text:
        return Column(name, INTN, 2)
    if "TINYINT" in text:
        return Column(name, INTN, 1)
    if "INT" in text:
        return Column(name, INTN, 4)
    if "BIT" in text:
        return Column(name, BITN, 1)
    if "FLOAT" in text or "REAL" in text or "DOUBLE" in text:
        return Column(name, FLTN, 8)
    if "DECIMAL" in text or "NUMERIC" in text:  # stored as DECIMAL_TEXT(p,s)
        precision = length if length else 18
        scale = int(m.group(2)) if m and m.group(2) else 0
        return Column(name, DECIMALN, 17, precision, scale)
    if "DATE" in text or "TIME" in text:
        return Column(name, DATETIMN, 8)
    if "NCHAR" in text or "NVARCHAR" in text or "NTEXT" in text:
        return Column(name, NVARCHAR, length if length and 0 < length <= 4000 else -1)
    if "CHAR" in text or "TEXT" in text:
        return Column(name, BIGVARCHR, length if length and 0 < length <= 8000 else -1)
    if "BINARY" in text or "IMAGE" in text or "BLOB" in text:
        return Column(name, BIGVARBIN, length if length and 0 < length <= 8000 else -1)
    if isinstance(sample, int):
        return Column(name, INTN, 8)
    if isinstance(sample, float):
        return Column(name, FLTN, 8)
    if isinstance(sample, bytes):
        return Column(name, BIGVARBIN, -1)
    return Column(name, NVARCHAR, 4000)


def tsql_to_sqlite(sql):
    """[bracketed] names become "quoted" ones, N'text' plain 'text', 0xABCD
    x'ABCD', (max) lengths -1, and decimals are kept as exact text; text in
    quotes stays as it is."""
    out, i, n = [], 0, len(sql)
    while i < n:
        c = sql[i]
        starts_word = i == 0 or not (sql[i - 1].isalnum() or sql[i - 1] in "_@")
        if c in "Nn" and starts_word and sql[i + 1:i + 2] == "'":
            i += 1
        elif c == "0" and starts_word and sql[i + 1:i + 2] in ("x", "X"):
            j = i + 2
            while j < n and sql[j] in "0123456789abcdefABCDEF":
                j += 1
            out.append("x'" + sql[i + 2:j] + "'")
            i = j
        elif c in "'\"":
            j = i + 1
            while j < n:
                if sql[j] == c:
                    if j + 1 < n and sql[j + 1] == c:
                        j += 2
                        continue
                    break
                j += 1
            out.append(sql[i:j + 1])
            i = j + 1
        elif c == "[":
            j, name = i + 1, []
            while j < n:
                if sql[j] == "]":
                    if j + 1 < n and sql[j + 1] == "]":
                        name.append("]")
                        j += 2
                        continue
                    break
                name.append(sql[j])
                j += 1
            out.append('"' + "".join(name).replace('"', '""') + '"')
            i = j + 1
        else:
            out.append(c)
            i += 1
    text = re.sub(r"\(\s*max\s*\)", "(-1)", "".join(out), flags=re.IGNORECASE)
    text = re.sub(r"\bINFORMATION_SCHEMA\.(\w+)", r'"INFORMATION_SCHEMA.\1"', text)
    # NUMERIC affinity would round long decimals to doubles.
    return re.sub(r"\b(decimal|numeric)\s*\(", r"\1_text(", text, flags=re.IGNORECASE)


class Result:
    def __init__(self, columns, rows, count):
        self.columns, self.rows, self.count = columns, rows, count


# The catalog the binding reads, over SQLite's own.
CATALOG_VIEWS = [
    b"CREATE TEMP VIEW sysobjects AS SELECT name, CASE type WHEN 'table' THEN 'U' WHEN 'view' THEN 'V' END "
    b"AS type FROM sqlite_master WHERE name NOT LIKE 'sqlite%'",
    b"CREATE TEMP VIEW \"INFORMATION_SCHEMA.TABLE_CONSTRAINTS\" AS SELECT 'PK_' || m.name AS CONSTRAINT_NAME, "
    b"m.name AS TABLE_NAME, 'PRIMARY KEY' AS CONSTRAINT_TYPE FROM sqlite_master m WHERE m.type = 'table' "
    b"AND EXISTS (SELECT 1 FROM pragma_table_info(m.name) p WHERE p.pk > 0)",
    b"CREATE TEMP VIEW \"INFORMATION_SCHEMA.KEY_COLUMN_USAGE\" AS SELECT 'PK_' || m.name AS CONSTRAINT_NAME, "
    b"m.name AS TABLE_NAME, p.name AS COLUMN_NAME, p.pk AS ORDINAL_POSITION FROM sqlite_master m, "
    b"pragma_table_info(m.name) p WHERE m.type = 'table' AND p.pk > 0",
]


class Database:
    def __init__(self, path):
        self.db = ctypes.c_void_p()
        if sqlite.sqlite3_open_v2(path.encode(), ctypes.byref(self.db), 0x06, None) != 0:
            raise RuntimeError("cannot open " + path)
        sqlite.sqlite3_busy_timeout(self.db, 5000)
        for view in CATALOG_VIEWS:
            sqlite.sqlite3_exec(self.db, view, None, None, None)

    def run(self, sql, params, describe_only):
        """Every statement of the text in turn; params maps "@name" to a
        value. Answers a Result per statement."""
        raw = tsql_to_sqlite(sql).encode("utf-8")
        buffer = ctypes.create_string_buffer(raw)
        base = ctypes.addressof(buffer)
        offset, results = 0, []
        while offset < len(raw):
            statement, tail = ctypes.c_void_p(), ctypes.c_void_p()
            if sqlite.sqlite3_prepare_v2(self.db, base + offset, len(raw) - offset, ctypes.byref(statement),
                                         ctypes.byref(tail)) != 0:
                raise sqlite_error(self.db)
            offset = (tail.value or base + len(raw)) - base
            if not statement.value:
                continue
            try:
                results.append(self.step(statement, params, describe_only))
            finally:
                sqlite.sqlite3_finalize(statement)
        return results

    def step(self, statement, params, describe_only):
        for index in range(1, sqlite.sqlite3_bind_parameter_count(statement) + 1):
            name = (sqlite.sqlite3_bind_parameter_name(statement, index) or b"").decode()
            if name.lower() not in params:
                raise SqlError(137, "Must declare the scalar variable \"%s\"." % name, 15)
            bind(statement, index, params[name.lower()])
        count = sqlite.sqlite3_column_count(statement)
        readonly = sqlite.sqlite3_stmt_readonly(statement)
        if describe_only and not (count and readonly):
            columns = [column_for(column_name(statement, c), decltype(statement, c), None) for c in range(count)]
            return Result(columns, [], -1)
        rows = []
        while True:
            status = sqlite.sqlite3_step(statement)
            if status == SQLITE_DONE:
                break
            if status != SQLITE_ROW:
                raise sqlite_error(self.db)
            rows.append([value(statement, c) for c in range(count)])
            if describe_only:
                break
        samples = rows[0] if rows else [None] * count
        columns = [column_for(column_name(statement, c), decltype(statement, c), samples[c]) for c in range(count)]
        if describe_only:
            return Result(columns, [], -1)
        changed = len(rows) if count else sqlite.sqlite3_changes(self.db)
        return Result(columns, rows, changed)


def column_name(statement, c):
    return sqlite.sqlite3_column_name(statement, c).decode("utf-8")


def decltype(statement, c):
    text = sqlite.sqlite3_column_decltype(statement, c)
    return text.decode() if text else None


def value(statement, c):
    kind = sqlite.sqlite3_column_type(statement, c)
    if kind == 1:
        return sqlite.sqlite3_column_int64(statement, c)
    if kind == 2:
        return sqlite.sqlite3_column_double(statement, c)
    if kind == 5:
        return None
    size = sqlite.sqlite3_column_bytes(statement, c)
    pointer = sqlite.sqlite3_column_blob(statement, c)
    data = ctypes.string_at(pointer, size) if size else b""
    return data.decode("utf-8") if kind == 3 else data


def bind(statement, index, v):
    if v is None:
        sqlite.sqlite3_bind_null(statement, index)
    elif isinstance(v, bool) or isinstance(v, int):
        sqlite.sqlite3_bind_int64(statement, index, int(v))
    elif isinstance(v, float):
        sqlite.sqlite3_bind_double(statement, index, v)
    elif isinstance(v, bytes):
        sqlite.sqlite3_bind_blob(statement, index, v, len(v), TRANSIENT)
    else:
        data = str(v).encode("utf-8")
        sqlite.sqlite3_bind_text(statement, index, data, len(data), TRANSIENT)


# ----------------------------------------------------------- Wire values --

class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("message too short")
        chunk = self.data[self.pos:self.pos + n]
        self.pos += n
        return chunk

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def u64(self):
        return struct.unpack("<Q", self.take(8))[0]

    def ucs2(self, chars):
        return self.take(2 * chars).decode("utf-16-le")

    def at_end(self):
        return self.pos >= len(self.data)


def read_type_info(r):
    kind = r.u8()
    info = {"kind": kind}
    if kind in FIXED_SIZES:
        info["size"] = FIXED_SIZES[kind]
    elif kind in BYTE_LENGTH:
        info["size"] = r.u8()
        if kind in (DECIMALN, NUMERICN, DECIMAL, NUMERIC):
            info["precision"], info["scale"] = r.u8(), r.u8()
    elif kind in (TIMEN, DATETIME2N, DATETIMEOFFSETN):
        info["scale"] = r.u8()
    elif kind == DATEN:
        pass
    elif kind in SHORT_LENGTH:
        info["size"] = r.u16()
        if kind in WITH_COLLATION:
            r.take(5)
    elif kind in (TEXT, NTEXT, IMAGE):
        info["size"] = r.u32()
        if kind in WITH_COLLATION:
            r.take(5)
    else:
        raise SqlError(8016, "Unsupported parameter type 0x%02X" % kind)
    return info


def read_value(r, info):
    kind = info["kind"]
    if kind in FIXED_SIZES:
        data = r.take(info["size"])
    elif kind in BYTE_LENGTH:
        n = r.u8()
        if n == 0 and kind not in (CHAR, VARCHAR, BINARY, VARBINARY):
            return None
        data = r.take(n)
    elif kind in (DATEN, TIMEN, DATETIME2N, DATETIMEOFFSETN):
        n = r.u8()
        if n == 0:
            return None
        data = r.take(n)
    elif kind in SHORT_LENGTH and info["size"] == 0xFFFF:
        total = r.u64()
        if total == PLP_NULL:
            return None
        parts = []
        while True:
            n = r.u32()
            if n == 0:
                break
            parts.append(r.take(n))
        data = b"".join(parts)
    elif kind in SHORT_LENGTH:
        n = r.u16()
        if n == 0xFFFF:
            return None
        data = r.take(n)
    else:
        n = r.u32()
        if n == 0xFFFFFFFF:
            return None
        data = r.take(n)
    return decode_value(kind, data)


def decode_value(kind, data):
    if kind in (INT1, INT2, INT4, INT8, INTN):
        return int.from_bytes(data, "little", signed=kind != INT1 and len(data) > 1)
    if kind in (BIT, BITN):
        return 1 if data[0] else 0
    if kind in (FLT4, FLT8, FLTN):
        return struct.unpack("<f" if len(data) == 4 else "<d", data)[0]
    if kind in (DECIMALN, NUMERICN, DECIMAL, NUMERIC):
        raise SqlError(8016, "decimal parameters are not taken; send them as text")
    if kind in (DATETIME, DATETIMN) and len(data) == 8:
        days, ticks = struct.unpack("<iI", data)
        moment = EPOCH + datetime.timedelta(days=days, milliseconds=round(ticks * 10 / 3))
        return moment.strftime("%Y-%m-%d %H:%M:%S.") + "%03d" % (moment.microsecond // 1000)
    if kind in (NVARCHAR, NCHAR, NTEXT):
        return data.decode("utf-16-le")
    if kind in (BIGVARCHR, BIGCHAR, CHAR, VARCHAR, TEXT):
        return data.decode("cp1252")
    if kind in (BIGVARBIN, BIGBINARY, BINARY, VARBINARY, IMAGE):
        return bytes(data)
    raise SqlError(8016, "Unsupported parameter type 0x%02X" % kind)


def b_varchar(text):
    return bytes([len(text)]) + text.encode("utf-16-le")


def us_varchar(text):
    data = text.encode("utf-16-le")
    return struct.pack("<H", len(data) // 2) + data


def colmetadata(columns):
    out = [bytes([0x81]), struct.pack("<H", len(columns))]
    for col in columns:
        out.append(struct.pack("<IH", 0, 0x0001 | 0x0008))  # user type; nullable, updatable-unknown
        if col.kind == DECIMALN:
            out.append(bytes([DECIMALN, 17, col.precision, col.scale]))
        elif col.kind in (INTN, BITN, FLTN, DATETIMN):
            out.append(bytes([col.kind, col.size]))
        else:
            size = 0xFFFF if col.size < 0 else (col.size * 2 if col.kind == NVARCHAR else col.size)
            out.append(bytes([col.kind]) + struct.pack("<H", size))
            if col.kind in WITH_COLLATION:
                out.append(COLLATION)
        out.append(b_varchar(col.name))
    return b"".join(out)


def to_datetime(v):
    if isinstance(v, (int, float)):
        return EPOCH + datetime.timedelta(days=v)
    text = str(v).strip().replace("T", " ")
    for pattern in ("%Y-%m-%d %H:%M:%S.%f", "%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M", "%Y-%m-%d"):
        try:
            return datetime.datetime.strptime(text, pattern)
        except ValueError:
            pass
    raise SqlError(241, "Conversion failed when converting date and/or time from character string.")


def encode_value(col, v):
    if v is None:
        if col.kind in (INTN, BITN, FLTN, DATETIMN, DECIMALN):
            return b"\x00"
        return struct.pack("<Q", PLP_NULL) if col.size < 0 else b"\xff\xff"
    if col.kind == INTN:
        return bytes([col.size]) + int(v).to_bytes(col.size, "little", signed=col.size > 1)
    if col.kind == BITN:
        return b"\x01" + (b"\x01" if int(v) else b"\x00")
    if col.kind == FLTN:
        return b"\x08" + struct.pack("<d", float(v))
    if col.kind == DECIMALN:
        number = int(EXACT.scaleb(decimal.Decimal(str(v)), col.scale).to_integral_value(decimal.ROUND_HALF_EVEN))
        magnitude = abs(number).to_bytes(16, "little")
        return b"\x11" + (b"\x00" if number < 0 else b"\x01") + magnitude
    if col.kind == DATETIMN:
        moment = to_datetime(v)
        delta = moment - datetime.datetime.combine(moment.date(), datetime.time())
        days = (moment.date() - EPOCH.date()).days
        ticks = round((delta.seconds * 1000 + delta.microseconds / 1000) * 3 / 10)
        return b"\x08" + struct.pack("<iI", days, ticks)
    if col.kind == NVARCHAR:
        data = (v if isinstance(v, str) else str(v)).encode("utf-16-le")
    elif col.kind == BIGVARCHR:
        data = (v if isinstance(v, str) else str(v)).encode("cp1252", "replace")
    else:
        data = v if isinstance(v, bytes) else str(v).encode("utf-8")
    if col.size < 0:
        out = [struct.pack("<Q", len(data))]
        for start in range(0, len(data), 8000):
            piece = data[start:start + 8000]
            out.append(struct.pack("<I", len(piece)) + piece)
        out.append(struct.pack("<I", 0))
        return b"".join(out)
    return struct.pack("<H", len(data)) + data


def done(token, status, count=0):
    return bytes([token]) + struct.pack("<HHQ", status, 0xC1, max(count, 0))


def error_token(number, message, severity, state=1):
    body = (struct.pack("<iBB", number, state, severity) + us_varchar(message) + b_varchar(SERVER_NAME)
            + b_varchar("") + struct.pack("<I", 1))
    return bytes([0xAA]) + struct.pack("<H", len(body)) + body


def env_change(kind, new, old):
    body = bytes([kind]) + b_varchar(new) + b_varchar(old)
    return bytes([0xE3]) + struct.pack("<H", len(body)) + body


# ---------------------------------------------------------------- Server --

class Session(socketserver.BaseRequestHandler):
    def setup(self):
        self.fmtonly = False
        self.database = None
        self.headers = True

    def receive(self):
        """One whole message: its type and payload; None at end of stream."""
        payload, kind = [], None
        while True:
            header = self.recv_exactly(8)
            if header is None:
                return None
            kind, status, length = header[0], header[1], struct.unpack(">H", header[2:4])[0]
            body = self.recv_exactly(length - 8)
            if body is None:
                return None
            payload.append(body)
            if status & 0x01:
                return kind, b"".join(payload)

    def recv_exactly(self, n):
        data = b""
        while len(data) < n:
            chunk = self.request.recv(n - len(data))
            if not chunk:
                return None
            data += chunk
        return data

    def send(self, kind, payload):
        step = PACKET_SIZE - 8
        packet_id = 1
        for start in range(0, max(len(payload), 1), step):
            piece = payload[start:start + step]
            last = start + step >= len(payload)
            header = struct.pack(">BBHHBB", kind, 0x01 if last else 0x00, len(piece) + 8, 0, packet_id & 0xFF, 0)
            self.request.sendall(header + piece)
            packet_id += 1

    def handle(self):
        try:
            while True:
                message = self.receive()
                if message is None:
                    return
                kind, payload = message
                if kind == PT_PRELOGIN:
                    self.send(PT_REPLY, prelogin_reply())
                elif kind == PT_LOGIN7:
                    if not self.login(payload):
                        return
                elif kind == PT_BATCH:
                    self.send(PT_REPLY, self.batch(payload))
                elif kind == PT_RPC:
                    self.send(PT_REPLY, self.rpc(payload))
                elif kind == PT_ATTENTION:
                    self.send(PT_REPLY, done(0xFD, DONE_ATTN))
                else:
                    return
        except (ConnectionError, OSError):
            return

    def login(self, payload):
        r = Reader(payload)
        r.take(4)
        version = r.u32()
        # From TDS 7.2 on, batches and RPCs open with a block of headers.
        self.headers = version >= 0x72000000
        fields = []
        for offset in range(36, 36 + 9 * 4, 4):
            start, chars = struct.unpack("<HH", payload[offset:offset + 4])
            fields.append(payload[start:start + 2 * chars])
        user = fields[1].decode("utf-16-le")
        password = bytes(((b ^ 0xA5) << 4 & 0xF0) | ((b ^ 0xA5) >> 4) for b in fields[2]).decode("utf-16-le")
        database = fields[8].decode("utf-16-le") or "master"
        if (user, password) != (USER, PASSWORD):
            self.send(PT_REPLY, error_token(18456, "Login failed for user '%s'." % user, 14)
                      + done(0xFD, DONE_ERROR))
            return False
        self.database = Database(DATABASE_FILE)
        ack_body = bytes([1]) + struct.pack(">I", version) + b_varchar(SERVER_NAME) + bytes([1, 0, 0, 1])
        reply = (env_change(1, database, "master") + env_change(4, str(PACKET_SIZE), str(PACKET_SIZE))
                 + bytes([0xAD]) + struct.pack("<H", len(ack_body)) + ack_body + done(0xFD, 0))
        self.send(PT_REPLY, reply)
        return True

    def skip_headers(self, r):
        if self.headers and len(r.data) >= 4:
            total = struct.unpack("<I", r.data[:4])[0]
            if 4 <= total <= len(r.data):
                r.take(total)

    def batch(self, payload):
        r = Reader(payload)
        self.skip_headers(r)
        sql = r.data[r.pos:].decode("utf-16-le")
        return self.execute(sql, {}, 0xFD)

    def rpc(self, payload):
        r = Reader(payload)
        self.skip_headers(r)
        n = r.u16()
        name = "sp_executesql" if n == 0xFFFF and r.u16() == 10 else (None if n == 0xFFFF else r.ucs2(n))
        r.u16()
        params = []
        try:
            while not r.at_end():
                pname = r.ucs2(r.u8())
                r.u8()
                info = read_type_info(r)
                params.append((pname, read_value(r, info)))
        except SqlError as error:
            return error_token(error.number, error.message, error.severity) + done(0xFE, DONE_ERROR)
        if (name or "").lower() != "sp_executesql" or not params:
            return (error_token(2812, "Could not find stored procedure '%s'." % name, 16)
                    + done(0xFE, DONE_ERROR))
        sql = params[0][1] or ""
        declared = declared_names(params[1][1] if len(params) > 1 else "")
        values = {}
        for position, (pname, v) in enumerate(params[2:]):
            key = (pname or (declared[position] if position < len(declared) else "")).lower()
            values[key] = v
        for key in declared:
            values.setdefault(key, None)
        body = self.execute(sql, values, 0xFF)
        return body + bytes([0x79]) + struct.pack("<i", 0) + done(0xFE, 0)

    def execute(self, sql, params, done_token):
        setting = re.fullmatch(r"\s*SET\s+(\w+)\s+(\w+)\s*;?\s*", sql, re.IGNORECASE)
        if setting:
            if setting.group(1).upper() == "FMTONLY":
                self.fmtonly = setting.group(2).upper() == "ON"
            return done(done_token, DONE_MORE if done_token == 0xFF else 0)
        try:
            results = self.database.run(sql, params, self.fmtonly)
        except SqlError as error:
            more = DONE_MORE if done_token == 0xFF else 0
            return error_token(error.number, error.message, error.severity) + done(done_token, DONE_ERROR | more)
        out = []
        for index, result in enumerate(results):
            # Inside a procedure the procedure's own DONE always follows.
            more = DONE_MORE if index + 1 < len(results) or done_token == 0xFF else 0
            if result.columns:
                out.append(colmetadata(result.columns))
                for row in result.rows:
                    out.append(b"\xd1" + b"".join(encode_value(c, v) for c, v in zip(result.columns, row)))
            status = more | (DONE_COUNT if result.count >= 0 else 0)
            out.append(done(done_token, status, result.count))
        if not out:
            out.append(done(done_token, DONE_MORE if done_token == 0xFF else 0))
        return b"".join(out)


def declared_names(declarations):
    return [m.group(1).lower() for m in re.finditer(r"(@\w+)\s+[\w]+(?:\s*\([^)]*\))?", declarations or "")]


def prelogin_reply():
    options = [(0x00, struct.pack(">IH", 0x0F000000, 0)), (0x01, b"\x02"), (0x02, b"\x00"), (0x04, b"\x00")]
    header_size = 5 * len(options) + 1
    header, data = b"", b""
    for token, value_bytes in options:
        header += struct.pack(">BHH", token, header_size + len(data), len(value_bytes))
        data += value_bytes
    return header + b"\xff" + data


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    global USER, PASSWORD, DATABASE_FILE
    DATABASE_FILE = sys.argv[1]
    USER, PASSWORD = sys.stdin.readline().rstrip("\n").split("\t", 1)
    server = Server(("127.0.0.1", 0), Session)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_address[1], flush=True)
    # The test that started the server closes its end of stdin when done.
    while sys.stdin.read(4096):
        pass
    server.shutdown()


if __name__ == "__main__":
    main()
