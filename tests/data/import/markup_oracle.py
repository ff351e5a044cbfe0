#!/usr/bin/python3
"""HTML and XML import fixtures and their oracles, from Python's standard
library only (html.parser, html.unescape, xml.etree, base64, codecs).

  markup_oracle.py write CASE FILE   writes fixture CASE to FILE
  markup_oracle.py read CASE FILE    prints the fixture's records as JSON:
      HTML: every table row of the document (numbered over all tables) as a
      list of cell texts, entities decoded, <br> a line break where text
      follows it in the cell (as a browser draws it); the blanks
      and line ends right after a cell's start tag or a <br> are the
      source's layout and dropped, those after any other tag stay.
      XML: one object per record, name -> text (a BLOB as hex of its bytes).
"""
import base64
import codecs
import html
import html.parser
import json
import sys
import xml.etree.ElementTree as ET

PEOPLE = [
    ("1", "Ann & Bob", "a<b>c", "é"),
    ("2", "Zoë \"Z\"", "it's", "ü"),
    ("3", "Пётр", "", "日本"),
]

HTML_DOC = """<!DOCTYPE html>
<html><head><meta charset="{charset}"><title>People</title></head>
<body>
<!-- the first table gives the names -->
<table border="1">
  <tr><th>ID</th><th>Name</th><th>Note</th></tr>
  <tr><td>1</td><td>Ann &amp; Bob</td><td class="n">a&lt;b&gt;c</td></tr>
  <TR><TD>2</TD><TD>Zo&euml; &quot;Z&quot;</TD><TD>it&#39;s <b>bold</b> end<br>
    next line</TD></TR>
</table>
<p>between</p>
<table>
  <tr>
    <td>3</td>
    <td>\u041f\u0451\u0442\u0440</td>
    <td><br></td>
  </tr>
  <tr><td>4</td><td>&copy;&nbsp;x</td><td>last</td></tr>
</table>
</body></html>
"""


def html_bytes(case):
    if case == "html_utf8":
        return HTML_DOC.replace("&euml;", "\u00eb").format(charset="utf-8").encode("utf-8")
    if case == "html_1251":
        return HTML_DOC.replace("&euml;", "e").format(charset="windows-1251").encode("cp1251")
    if case == "html_utf16":
        text = HTML_DOC.replace("&euml;", "\u00eb").format(charset="utf-16")
        return codecs.BOM_UTF16_LE + text.encode("utf-16-le")
    raise KeyError(case)


class Cells(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.rows, self.row, self.cell = [], None, None

    def handle_starttag(self, tag, attrs):
        if tag == "tr":
            self.row = []
        elif tag in ("td", "th") and self.row is not None:
            self.cell = ""
            self.layout = True
            self.breaks = 0
        elif tag == "br" and self.cell is not None:
            self.breaks += 1
            self.layout = True

    # html.parser calls <br/> a start and an end tag at once.
    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)

    def handle_endtag(self, tag):
        if tag in ("td", "th") and self.cell is not None:
            self.row.append(self.cell)
            self.cell = None
        elif tag == "tr" and self.row is not None:
            self.rows.append(self.row)
            self.row = None

    # The cell's text as the parser gives it, except the blanks and line
    # ends that only lay out the source: those after the cell's start tag
    # and after a line break.
    def handle_data(self, data):
        if self.cell is not None:
            if self.layout:
                data = data.lstrip(" \r\n")
            if data:
                self.cell += "\n" * self.breaks + data
                self.breaks = 0
                self.layout = False


def xml_bytes(case):
    blob = bytes(range(256)) + b"tail"
    if case == "xml_packet":
        rows = "".join(
            '<ROW ID="{0}" NAME="{1}" NOTE="{2}"{3} PIC="{4}"/>'.format(
                i, html.escape(n, quote=True), html.escape(t, quote=True),
                "" if not c else ' CITY="{0}"'.format(c),
                base64.b64encode(blob[:int(i) * 80]).decode())
            for i, n, t, c in [("1", "Ann & Bob", "a<b>c", "Oslo"), ("2", "Zoë \"Z\"", "it's", ""),
                               ("3", "Пётр", "x", "Rome")])
        text = ('<?xml version="1.0" standalone="yes"?>\n<DATAPACKET Version="2.0"><METADATA><FIELDS>'
                '<FIELD attrname="ID" fieldtype="i4"/><FIELD attrname="NAME" fieldtype="string" WIDTH="30"/>'
                '<FIELD attrname="NOTE" fieldtype="string" WIDTH="30"/><FIELD attrname="CITY" fieldtype="string" WIDTH="10"/>'
                '<FIELD attrname="PIC" fieldtype="bin.hex" SUBTYPE="Binary"/>'
                '</FIELDS><PARAMS/></METADATA><ROWDATA>' + rows + '</ROWDATA></DATAPACKET>\n')
        return text.encode("utf-8")
    if case in ("xml_records", "xml_latin1", "xml_utf16", "xml_table"):
        people = PEOPLE if case != "xml_latin1" else [p for p in PEOPLE if p[0] != "3"]
        record, container = ("PEOPLE", "DATA") if case == "xml_table" else ("RECORD", "RECORDS")
        body = "".join(
            "\n  <{r}>\n    <ID>{0}</ID>\n    <NAME>{1}</NAME>\n    <NOTE>{2}</NOTE>\n    <CITY>{3}</CITY>\n  </{r}>".format(
                i, html.escape(n, quote=False), html.escape(t, quote=False), c, r=record)
            for i, n, t, c in people)
        encoding = {"xml_latin1": "ISO-8859-1", "xml_utf16": "UTF-16"}.get(case, "UTF-8")
        text = '<?xml version="1.0" encoding="{0}"?>\n<{1}>{2}\n</{1}>\n'.format(encoding, container, body)
        if case == "xml_utf16":
            return codecs.BOM_UTF16_LE + text.encode("utf-16-le")
        return text.encode("iso-8859-1" if case == "xml_latin1" else "utf-8")
    raise KeyError(case)


def xml_records(case, path):
    root = ET.parse(path).getroot()
    if case == "xml_packet":
        out = []
        for row in root.iter("ROW"):
            record = dict(row.attrib)
            record["PIC"] = base64.b64decode(record["PIC"]).hex()
            out.append(record)
        return out
    tag = "PEOPLE" if case == "xml_table" else "RECORD"
    return [{child.tag: child.text or "" for child in record} for record in root.iter(tag)]


def main():
    command, case, path = sys.argv[1:4]
    if command == "write":
        data = html_bytes(case) if case.startswith("html") else xml_bytes(case)
        with open(path, "wb") as out:
            out.write(data)
        return
    if case.startswith("html"):
        with open(path, "rb") as source:
            data = source.read()
        encoding = {"html_utf8": "utf-8", "html_1251": "cp1251", "html_utf16": "utf-16"}[case]
        parser = Cells()
        parser.feed(data.decode(encoding))
        parser.close()
        print(json.dumps(parser.rows, ensure_ascii=False))
    else:
        print(json.dumps(xml_records(case, path), ensure_ascii=False))


if __name__ == "__main__":
    main()
