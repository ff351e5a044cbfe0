#!/bin/sh
# Writes engine.DAT/.BLB with the engine itself (tarnctl create and append,
# from engine.ini and engine.csv), then has tools/tarn_inspect.py decode them
# into engine.inspect.json. Usage: make_tarn_engine.sh PATH/TO/tarnctl
set -e
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$1" create "$work" ENGINE "$here/engine.ini" </dev/null
"$1" append "$work" ENGINE "$here/engine.csv" </dev/null
for f in "$work"/*; do
    case "$f" in
        *.DAT|*.dat) cp "$f" "$here/engine.dat" ;;
        *.BLB|*.blb) cp "$f" "$here/engine.blb" ;;
    esac
done
/usr/bin/python3 "$here/../../../../tools/tarn_inspect.py" --json "$here/engine.dat" "$here/engine.blb" \
    >"$here/engine.inspect.json"
