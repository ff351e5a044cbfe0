#!/usr/bin/env bash
# Writes office97.xls (BIFF8, by LibreOffice headless from a flat OpenDocument
# sheet) and office95.xls (BIFF7, by gnumeric's ssconvert from office97.xls,
# as LibreOffice no longer writes that version), both with document
# properties. Run by hand when the fixtures change; the tests only read the
# committed results (LibreOffice is not needed to run them).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/office.fods" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
 xmlns:meta="urn:oasis:names:tc:opendocument:xmlns:meta:1.0" xmlns:dc="http://purl.org/dc/elements/1.1/"
 xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
 xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0" xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
 xmlns:fo="urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0" xmlns:of="urn:oasis:names:tc:opendocument:xmlns:of:1.2"
 office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:meta>
  <dc:title>Quarterly figures</dc:title>
  <dc:subject>Import fixture</dc:subject>
  <dc:description>Written for the workbook reader tests</dc:description>
  <meta:keyword>sales</meta:keyword>
  <meta:initial-creator>Ann Example</meta:initial-creator>
  <dc:creator>Bob Example</dc:creator>
  <meta:creation-date>2021-03-04T05:06:08</meta:creation-date>
  <dc:date>2022-07-08T09:10:12</dc:date>
  <meta:editing-cycles>7</meta:editing-cycles>
  <meta:editing-duration>PT1H30M0S</meta:editing-duration>
 </office:meta>
 <office:automatic-styles>
  <number:date-style style:name="D1"><number:year number:style="long"/><number:text>-</number:text><number:month number:style="long"/><number:text>-</number:text><number:day number:style="long"/></number:date-style>
  <style:style style:name="ce1" style:family="table-cell" style:data-style-name="D1"/>
  <style:style style:name="ce2" style:family="table-cell"><style:paragraph-properties fo:text-align="end"/></style:style>
 </office:automatic-styles>
 <office:body><office:spreadsheet>
  <table:table table:name="Figures">
   <table:table-row><table:table-cell office:value-type="string"><text:p>Region</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>Total</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>Since</text:p></table:table-cell></table:table-row>
   <table:table-row><table:table-cell office:value-type="string"><text:p>Nord</text:p></table:table-cell>
    <table:table-cell office:value-type="float" office:value="1250.5"/>
    <table:table-cell table:style-name="ce1" office:value-type="date" office:date-value="2020-02-29"/></table:table-row>
   <table:table-row><table:table-cell office:value-type="string"><text:p>Süd</text:p></table:table-cell>
    <table:table-cell table:style-name="ce2" office:value-type="float" office:value="-3"/>
    <table:table-cell office:value-type="boolean" office:boolean-value="true"/></table:table-row>
   <table:table-row><table:table-cell office:value-type="string"><text:p>Text</text:p></table:table-cell>
    <table:table-cell table:formula="of:=[.A2]&amp;&quot;x&quot;" office:value-type="string" office:string-value="Nordx"><text:p>Nordx</text:p></table:table-cell>
    <table:table-cell table:formula="of:=1/0" office:value-type="float" office:value="0"/></table:table-row>
  </table:table>
  <table:table table:name="Zweite">
   <table:table-row><table:table-cell office:value-type="float" office:value="7"/></table:table-row>
  </table:table>
 </office:spreadsheet></office:body>
</office:document>
XML
soffice --headless -env:UserInstallation=file://$work/profile --convert-to "xls:MS Excel 97" \
  --outdir "$work/out" "$work/office.fods" >/dev/null 2>&1
mv "$work/out/office.xls" "$here/office97.xls"
ssconvert -T Gnumeric_Excel:excel_biff7 "$here/office97.xls" "$here/office95.xls" >/dev/null 2>&1
