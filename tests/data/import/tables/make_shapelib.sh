#!/bin/sh
# Writes shapes.dbf with shapelib's dbfcreate and dbfadd (character and
# numeric fields; empty numbers are written as asterisks), then has
# dbfread_rows.py read every dBase fixture into its oracle JSON.
set -e
here=$(cd "$(dirname "$0")" && pwd)
rm -f "$here/shapes.dbf"
dbfcreate "$here/shapes.dbf" -s NAME 12 -n COUNT 6 0 -n PRICE 10 2 -s CODE 3
dbfadd "$here/shapes.dbf" "Ann Smith" 12 3.5 A1
dbfadd "$here/shapes.dbf" "" -7 -0.25 ""
dbfadd "$here/shapes.dbf" "Last" "" "" Z
dbfadd "$here/shapes.dbf" "Max width 12" 999999 1234567.89 XYZ
/usr/bin/python3 "$here/dbfread_rows.py" "$here"
