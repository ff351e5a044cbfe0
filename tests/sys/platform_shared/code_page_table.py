#!/usr/bin/python3
"""Prints a code page's table as Python's codecs define it, the oracle of the
code page tests: one line per byte or byte pair that stands for a character,
"<hex bytes> <hex code point>". Usage: code_page_table.py <code page>."""
import sys

page = "cp%d" % int(sys.argv[1])
out = []
for lead in range(256):
    try:
        text = bytes([lead]).decode(page)
        if len(text) == 1:
            out.append("%02X %04X" % (lead, ord(text)))
        continue
    except UnicodeDecodeError:
        pass
    for trail in range(0x30, 256):
        try:
            text = bytes([lead, trail]).decode(page)
        except UnicodeDecodeError:
            continue
        if len(text) == 1:
            out.append("%02X%02X %04X" % (lead, trail, ord(text)))
sys.stdout.write("\n".join(out) + "\n")
