#!/usr/bin/python3
"""Independent reader and writer of INI files for IniFileTest, on the standard
library's configparser, and the maker of the golden files beside it.

  ini_oracle.py read FILE     print FILE's sections and keys as records
  ini_oracle.py write FILE    write the records on stdin to FILE
  ini_oracle.py golden DIR    (re)make the golden files in DIR

Records, one a line, fields separated by tabs, with \\\\ \\t \\n \\r escaped:
  S <section>
  K <section> <key> <value>

The parser is set up as profile files are read: only '=' separates a key
from its value, only full lines starting with ';' are comments, key case is
kept, and there is no interpolation.
"""
import configparser
import sys

ESCAPES = {"\\": "\\\\", "\t": "\\t", "\n": "\\n", "\r": "\\r"}


def escape(text):
    return "".join(ESCAPES.get(c, c) for c in text)


def unescape(text):
    out, i = [], 0
    reverse = {v[1]: k for k, v in ESCAPES.items()}
    while i < len(text):
        if text[i] == "\\" and i + 1 < len(text):
            out.append(reverse[text[i + 1]])
            i += 2
        else:
            out.append(text[i])
            i += 1
    return "".join(out)


def parser():
    p = configparser.RawConfigParser(
        interpolation=None, strict=False, delimiters=("=",), comment_prefixes=(";",),
        inline_comment_prefixes=None, empty_lines_in_values=False)
    p.optionxform = str
    return p


def read_records(path):
    p = parser()
    with open(path, encoding="utf-8-sig", errors="surrogateescape") as f:
        p.read_file(f)
    records = []
    for section in p.sections():
        records.append(("S", section))
        for key, value in p.items(section):
            records.append(("K", section, key, value))
    return records


def format_records(records):
    return "".join("\t".join(escape(field) for field in record) + "\n" for record in records)


def parse_records(text):
    records = []
    for line in text.split("\n"):
        if line:
            records.append(tuple(unescape(field) for field in line.split("\t")))
    return records


def write_records(path, records):
    p = parser()
    for record in records:
        if record[0] == "S":
            p.add_section(record[1])
        else:
            p.set(record[1], record[2], record[3])
    with open(path, "w", encoding="utf-8", newline="") as f:
        p.write(f)


# A file as edited by hand: comments, a blank line inside a section, a LF-only
# part in a CR LF file, raw values with '=', ';' and ']' and no final newline.
EDIT_BEFORE = (
    "; Tavix settings\r\n"
    "[General]\r\n"
    "Language = English\r\n"
    "Path=C:\\Data\r\n"
    "\r\n"
    "; Export options follow\r\n"
    "[Export]\n"
    "Separator=;\n"
    "Filter=Text files|*.txt|All|*.*\r\n"
    "Title=[Report] = draft\r\n"
    "\r\n"
    "[\u00dcmlaut]\r\n"
    "Gr\u00f6\u00dfe=10\r\n"
    "[Last]\r\n"
    "Key=Value"
)

# EDIT_BEFORE after the edits of IniFileTest's golden test, which are, in order:
#   WriteString("general", "LANGUAGE", "Deutsch")
#   WriteString("General", "NewKey", "a=b;c]")
#   WriteInteger("export", "Count", 42)
#   WriteString("New Section", "Name", "\u00c4 \u00e9 \u00fc")
#   DeleteKey("Export", "Filter")
#   WriteBool("\u00fcmlaut", "Aktiv", true)
#   EraseSection("Last")
EDIT_AFTER = (
    "; Tavix settings\r\n"
    "[General]\r\n"
    "Language = Deutsch\r\n"
    "Path=C:\\Data\r\n"
    "NewKey=a=b;c]\r\n"
    "\r\n"
    "; Export options follow\r\n"
    "[Export]\r\n"
    "Separator=;\r\n"
    "Title=[Report] = draft\r\n"
    "Count=42\r\n"
    "\r\n"
    "[\u00dcmlaut]\r\n"
    "Gr\u00f6\u00dfe=10\r\n"
    "Aktiv=1\r\n"
    "\r\n"
    "[New Section]\r\n"
    "Name=\u00c4 \u00e9 \u00fc\r\n"
)

EDIT_AFTER_RECORDS = [
    ("S", "General"), ("K", "General", "Language", "Deutsch"),
    ("K", "General", "Path", "C:\\Data"), ("K", "General", "NewKey", "a=b;c]"),
    ("S", "Export"), ("K", "Export", "Separator", ";"),
    ("K", "Export", "Title", "[Report] = draft"), ("K", "Export", "Count", "42"),
    ("S", "\u00dcmlaut"), ("K", "\u00dcmlaut", "Gr\u00f6\u00dfe", "10"),
    ("K", "\u00dcmlaut", "Aktiv", "1"),
    ("S", "New Section"), ("K", "New Section", "Name", "\u00c4 \u00e9 \u00fc"),
]

# Values a profile file and configparser both keep as they are.
PYTHON_WRITTEN_RECORDS = [
    ("S", "Paths"),
    ("K", "Paths", "Data", "/home/user/data file.kvd"),
    ("K", "Paths", "Windows", "C:\\Program Files\\Tavix\\"),
    ("S", "Hostile"),
    ("K", "Hostile", "Brackets", "[not a section]"),
    ("K", "Hostile", "Equals", "a=b=c"),
    ("K", "Hostile", "Semicolon", "; not a comment"),
    ("K", "Hostile", "Quoted", "\"kept with quotes\""),
    ("K", "Hostile", "Percent", "100% %(name)s"),
    ("K", "Hostile", "Empty", ""),
    ("K", "Hostile", "Unicode", "Gr\u00fc\u00dfe, \u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac, \u65e5\u672c\u8a9e"),
    ("K", "Hostile", "LongLine", "0123456789" * 500),
    ("S", "\u00dcmlaut Section"),
    ("K", "\u00dcmlaut Section", "CamelKey", "1"),
]


def golden(folder):
    with open(f"{folder}/edit-before.ini", "w", encoding="utf-8", newline="") as f:
        f.write(EDIT_BEFORE)
    with open(f"{folder}/edit-after.ini", "w", encoding="utf-8", newline="") as f:
        f.write(EDIT_AFTER)
    assert read_records(f"{folder}/edit-after.ini") == EDIT_AFTER_RECORDS
    write_records(f"{folder}/python-written.ini", PYTHON_WRITTEN_RECORDS)
    assert read_records(f"{folder}/python-written.ini") == PYTHON_WRITTEN_RECORDS
    with open(f"{folder}/python-written.tsv", "w", encoding="utf-8", newline="") as f:
        f.write(format_records(PYTHON_WRITTEN_RECORDS))


def main():
    command, path = sys.argv[1], sys.argv[2]
    if command == "read":
        sys.stdout.buffer.write(
            format_records(read_records(path)).encode("utf-8", "surrogateescape"))
    elif command == "write":
        text = sys.stdin.buffer.read().decode("utf-8", "surrogateescape")
        write_records(path, parse_records(text))
    elif command == "golden":
        golden(path)
    else:
        sys.exit(f"unknown command {command}")


if __name__ == "__main__":
    main()
