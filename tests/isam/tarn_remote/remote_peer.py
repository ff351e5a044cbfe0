#!/usr/bin/python3
# A second, independent reading of the remote-session frame: plays the server
# for connect, login, session parameters, one large request and logout, and
# checks every frame the client sends. Standard library only.
#   remote_peer.py <port file> <lan|internet|old>
import socket
import struct
import sys
import zlib

port_file, mode = sys.argv[1], sys.argv[2]
compressed = mode == "internet"
failures = []


def check(condition, text):
    if not condition:
        failures.append(text)


def read_exactly(conn, count):
    data = b""
    while len(data) < count:
        part = conn.recv(count - len(data))
        if not part:
            raise EOFError("link closed after %d of %d bytes" % (len(data), count))
        data += part
    return data


def read_frame(conn, plain=False):
    head = read_exactly(conn, 10)
    total, code, length = struct.unpack("<ihi", head)
    check(length == total - 10, "code %d: payload length %d, total %d" % (code, length, total))
    payload = read_exactly(conn, total - 10)
    wire = total
    if compressed and not plain:
        payload = zlib.decompress(payload)
    return code, payload, wire


def items(payload):
    out, at = [], 0
    while at < len(payload):
        (n,) = struct.unpack_from("<i", payload, at)
        out.append(payload[at + 4:at + 4 + n])
        at += 4 + n
    check(at == len(payload), "items overrun the payload")
    return out


def frame(code, parts, plain=False):
    payload = b"".join(struct.pack("<i", len(p)) + p for p in parts)
    if compressed and not plain:
        payload = zlib.compress(payload, 9)
    return struct.pack("<ihi", len(payload) + 10, code, len(payload)) + payload


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.bind(("127.0.0.1", 0))
listener.listen(1)
listener.settimeout(20)
with open(port_file + ".tmp", "w") as f:
    f.write(str(listener.getsockname()[1]))
import os
os.rename(port_file + ".tmp", port_file)

conn, _ = listener.accept()
conn.settimeout(20)
try:
    code, payload, _ = read_frame(conn, plain=True)
    check(code == 82, "first request %d, not CONNECTPARAMS" % code)
    parts = items(payload)
    check(len(parts) == 3, "CONNECTPARAMS has %d items" % len(parts))
    check(struct.unpack("<q", parts[0])[0] == 32400, "client version %r" % parts[0])
    check(parts[1] == (b"\x00" if compressed else b"\x01"), "no-compression flag %r" % parts[1])
    check(parts[2][-1:].isdigit(), "computer name and process id %r" % parts[2])
    reply = [struct.pack("<i", 77)]
    if mode != "old":
        reply.append(struct.pack("<q", 32400))
    conn.sendall(frame(0, reply, plain=True))

    code, payload, _ = read_frame(conn)
    check(code == 1, "second request %d, not LOGIN" % code)
    check(items(payload) == [b"peer", b"peer-pass"], "login items %r" % items(payload))
    conn.sendall(frame(0, []))

    code, payload, _ = read_frame(conn)
    check(code == 3, "third request %d, not SESSIONPARAMS" % code)
    parts = items(payload)
    widths = [len(p) for p in parts]
    expected = [1, 1, 1, 2, 2] if mode == "old" else [1, 1, 1, 2, 1, 2]
    check(widths == expected, "SESSIONPARAMS widths %r" % widths)
    check(struct.unpack("<h", parts[3])[0] == 100, "LockWaitTime %r" % parts[3])
    check(struct.unpack("<h", parts[-1])[0] == 20, "ProgressSteps %r" % parts[-1])
    conn.sendall(frame(0, []))

    code, payload, wire = read_frame(conn)
    check(code == 7, "fourth request %d, not ADDPASSWORD" % code)
    parts = items(payload)
    check(len(parts) == 1 and parts[0] == b"q" * 149986, "large item of %d bytes" % len(parts[0]))
    if not compressed:
        check(wire == 150000, "large request total %d" % wire)
    else:
        check(wire < 1000, "large request not compressed: %d" % wire)
    conn.sendall(frame(0, []))

    code, payload, _ = read_frame(conn)
    check(code == 2 and payload == b"", "last request %d with %d bytes, not an empty LOGOUT" % (code, len(payload)))
    check(conn.recv(1) == b"", "the client kept the link open after LOGOUT")
except Exception as error:
    failures.append("peer: %s" % error)
finally:
    conn.close()

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("frames checked")
