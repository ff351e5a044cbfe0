#!/usr/bin/python3
"""Independent check of an enhanced metafile, written from the published
record layouts: header, record sizes and counts, object handles. Prints the
texts with their bounds, font, colours and alignment as JSON; exits 1 with
the reason on stderr when the file does not hold up."""
import json
import struct
import sys


def fail(msg):
    sys.stderr.write("emf_check: " + msg + "\n")
    sys.exit(1)


def check(data):
    if len(data) < 88:
        fail("file shorter than a header")
    itype, hsize = struct.unpack_from("<II", data, 0)
    if itype != 1:
        fail("first record is not a header")
    sig, ver, nbytes, nrecs, nhandles = struct.unpack_from("<IIIIH", data, 40)
    if sig != 0x464D4520:
        fail("bad signature")
    if nbytes != len(data):
        fail("nBytes %d but file has %d" % (nbytes, len(data)))
    if nhandles == 0:
        fail("no handle table")
    if hsize < 88 or hsize % 4 or hsize > len(data):
        fail("header size %d invalid" % hsize)
    ndesc, offdesc = struct.unpack_from("<II", data, 60)
    desc = []
    if ndesc:
        if offdesc + 2 * ndesc > hsize:
            fail("description beyond header")
        desc = [d for d in data[offdesc:offdesc + 2 * ndesc].decode("utf-16-le").split("\0")]
    out = {"bounds": list(struct.unpack_from("<4i", data, 8)),
           "frame": list(struct.unpack_from("<4i", data, 24)),
           "handles": nhandles, "description": desc[:2], "texts": []}
    objects = {}
    selected = {"font": None}
    state = {"textcolor": 0, "bkcolor": 0xFFFFFF, "bkmode": 2, "align": 0}
    pos, count, last = 0, 0, None
    while pos < len(data):
        if len(data) - pos < 8:
            fail("record %d cut short" % (count + 1))
        rtype, size = struct.unpack_from("<II", data, pos)
        count += 1
        if size < 8 or size % 4 or pos + size > len(data):
            fail("record %d has bad size %d" % (count, size))
        rec = data[pos:pos + size]
        if rtype in (38, 39, 82):
            (ih,) = struct.unpack_from("<I", rec, 8)
            if ih == 0 or ih >= nhandles:
                fail("record %d creates handle %d of %d" % (count, ih, nhandles))
            if rtype == 82:
                height, _, _, _, weight = struct.unpack_from("<5i", rec, 12)
                italic, underline, strike, charset = struct.unpack_from("<4B", rec, 32)
                face = rec[40:104].decode("utf-16-le").split("\0")[0]
                objects[ih] = {"face": face, "height": height, "weight": weight, "italic": italic,
                               "underline": underline, "strikeout": strike, "charset": charset}
            else:
                objects[ih] = {"kind": rtype}
        elif rtype in (37, 40):
            (ih,) = struct.unpack_from("<I", rec, 8)
            if not (rtype == 37 and ih & 0x80000000):
                if ih not in objects:
                    fail("record %d uses handle %d that holds no object" % (count, ih))
                if rtype == 37 and "face" in objects[ih]:
                    selected["font"] = objects[ih]
                if rtype == 40:
                    del objects[ih]
        elif rtype == 24:
            state["textcolor"] = struct.unpack_from("<I", rec, 8)[0]
        elif rtype == 25:
            state["bkcolor"] = struct.unpack_from("<I", rec, 8)[0]
        elif rtype == 18:
            state["bkmode"] = struct.unpack_from("<I", rec, 8)[0]
        elif rtype == 22:
            state["align"] = struct.unpack_from("<I", rec, 8)[0]
        elif rtype in (76, 77, 81):
            # BITBLT, STRETCHBLT, STRETCHDIBITS: bitmap header and bits inside the record
            fields = {76: (84, 100), 77: (84, 108), 81: (48, 80)}[rtype]
            if size < fields[1]:
                fail("record %d bitmap record too short" % count)
            offbmi, cbbmi, offbits, cbbits = struct.unpack_from("<4I", rec, fields[0])
            if cbbmi and (offbmi < fields[1] or offbmi + cbbmi > size or cbbmi < 40):
                fail("record %d bitmap header outside record" % count)
            if cbbmi and (offbits < fields[1] or offbits + cbbits > size):
                fail("record %d bitmap bits outside record" % count)
        elif rtype in (86, 87):
            # POLYGON16, POLYLINE16: bounds, count, 16-bit points
            if size < 28:
                fail("record %d polygon record too short" % count)
            (npts,) = struct.unpack_from("<I", rec, 24)
            if 28 + 4 * npts > size:
                fail("record %d points outside record" % count)
        elif rtype in (83, 84):
            if size < 76:
                fail("record %d text record too short" % count)
            bounds = struct.unpack_from("<4i", rec, 8)
            refx, refy, nchars, offstr, opts = struct.unpack_from("<iiIII", rec, 36)
            (offdx,) = struct.unpack_from("<I", rec, 72)
            width = 2 if rtype == 84 else 1
            if offstr + width * nchars > size or (nchars and offstr < 76):
                fail("record %d string outside record" % count)
            if offdx and offdx + 4 * nchars > size:
                fail("record %d dx outside record" % count)
            dx = list(struct.unpack_from("<%di" % nchars, rec, offdx)) if offdx else []
            raw = rec[offstr:offstr + width * nchars]
            out["texts"].append({"text": raw.decode("utf-16-le", "surrogatepass") if width == 2 else raw.decode("latin-1"),
                                 "bounds": list(bounds), "reference": [refx, refy], "dx": dx,
                                 "font": selected["font"], "textcolor": state["textcolor"],
                                 "bkcolor": state["bkcolor"], "bkmode": state["bkmode"],
                                 "align": state["align"]})
        last = rtype
        pos += size
    if count != nrecs:
        fail("header counts %d records, file has %d" % (nrecs, count))
    if last != 14:
        fail("last record is not EMR_EOF")
    return out


def main():
    if len(sys.argv) != 2:
        fail("usage: emf_check.py FILE.emf")
    with open(sys.argv[1], "rb") as f:
        print(json.dumps(check(f.read()), ensure_ascii=False))


if __name__ == "__main__":
    main()
