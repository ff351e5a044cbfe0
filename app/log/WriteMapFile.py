#!/usr/bin/env python3
"""Writes the linker map file the exception logger reads, for one executable.

Run by the build after linking: the code symbols come from `nm`, the line
tables are decoded here from the executable's own .debug_line. Addresses are
offsets from the load base (the ELF virtual addresses of a position-independent
executable), so a run-time address minus the load base finds its entry.

Layout (columns from 1): segment lines " 0001:SSSSSSSS LLLLLLLL ... M=unit ACBP=A9",
public lines " 0001:AAAAAAAA" + name from column 22, and line-number sections
of up to four 20-column entries "%6d 0001:%08X" per line. One unit is one
compilation unit, named by its source path relative to the source root.
"""

import argparse
import os
import struct
import subprocess
import sys
import zlib

SHF_EXECINSTR = 0x4
SHF_COMPRESSED = 0x800


class Elf:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:4] != b"\x7fELF" or d[4] != 2 or d[5] != 1:
            raise SystemExit(f"{path}: not a 64-bit little-endian ELF file")
        shoff, = struct.unpack_from("<Q", d, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", d, 0x3A)
        raw = []
        for i in range(shnum):
            raw.append(struct.unpack_from("<IIQQQQIIQQ", d, shoff + i * shentsize))
        names_off = raw[shstrndx][4]
        self.sections = {}
        self.code_ranges = []
        for sh in raw:
            name_end = d.index(b"\0", names_off + sh[0])
            name = d[names_off + sh[0]:name_end].decode()
            self.sections[name] = sh
            if sh[2] & SHF_EXECINSTR and sh[5] > 0:
                self.code_ranges.append((sh[3], sh[3] + sh[5], name))

    def section(self, name):
        sh = self.sections.get(name)
        if sh is None:
            return None
        flags, offset, size = sh[2], sh[4], sh[5]
        body = self.data[offset:offset + size]
        if flags & SHF_COMPRESSED:
            ch_type, = struct.unpack_from("<I", body, 0)
            if ch_type != 1:
                raise SystemExit(f"section {name}: unsupported compression")
            body = zlib.decompress(body[24:])
        return body

    def is_code(self, address):
        return any(lo <= address < hi for lo, hi, _ in self.code_ranges)


def uleb(d, pos):
    result = shift = 0
    while True:
        b = d[pos]
        pos += 1
        result |= (b & 0x7F) << shift
        shift += 7
        if b < 0x80:
            return result, pos


def sleb(d, pos):
    result = shift = 0
    while True:
        b = d[pos]
        pos += 1
        result |= (b & 0x7F) << shift
        shift += 7
        if b < 0x80:
            if b & 0x40:
                result -= 1 << shift
            return result, pos


def cstring(d, pos):
    end = d.index(b"\0", pos)
    return d[pos:end].decode("utf-8", "replace"), end + 1


DW_FORM_block, DW_FORM_data1, DW_FORM_data2, DW_FORM_data4 = 0x09, 0x0B, 0x05, 0x06
DW_FORM_data8, DW_FORM_data16, DW_FORM_string, DW_FORM_udata = 0x07, 0x1E, 0x08, 0x0F
DW_FORM_strp, DW_FORM_line_strp, DW_FORM_strx = 0x0E, 0x1F, 0x1A
DW_LNCT_path, DW_LNCT_directory_index = 1, 2


def read_form(d, pos, form, strs, line_strs):
    if form == DW_FORM_string:
        return cstring(d, pos)
    if form == DW_FORM_line_strp:
        off, = struct.unpack_from("<I", d, pos)
        return cstring(line_strs, off)[0], pos + 4
    if form == DW_FORM_strp:
        off, = struct.unpack_from("<I", d, pos)
        return cstring(strs, off)[0], pos + 4
    if form in (DW_FORM_udata, DW_FORM_strx):
        return uleb(d, pos)
    sizes = {DW_FORM_data1: 1, DW_FORM_data2: 2, DW_FORM_data4: 4, DW_FORM_data8: 8,
             DW_FORM_data16: 16}
    if form in sizes:
        n = sizes[form]
        return int.from_bytes(d[pos:pos + n], "little"), pos + n
    if form == DW_FORM_block:
        n, pos = uleb(d, pos)
        return None, pos + n
    raise ValueError(f"unsupported form 0x{form:x} in a line table header")


def entry_list(d, pos, strs, line_strs):
    fmt_count = d[pos]
    pos += 1
    fmt = []
    for _ in range(fmt_count):
        kind, pos = uleb(d, pos)
        form, pos = uleb(d, pos)
        fmt.append((kind, form))
    count, pos = uleb(d, pos)
    entries = []
    for _ in range(count):
        entry = {}
        for kind, form in fmt:
            value, pos = read_form(d, pos, form, strs, line_strs)
            entry[kind] = value
        entries.append(entry)
    return entries, pos


def line_programs(elf):
    """Yields (primary source path, [sequence]) per unit; a sequence is a list of
    (address, line, is_end) rows whose last row is its end address, with line 0."""
    d = elf.section(".debug_line")
    if d is None:
        return
    strs = elf.section(".debug_str") or b""
    line_strs = elf.section(".debug_line_str") or b""
    pos = 0
    while pos < len(d):
        unit_length, = struct.unpack_from("<I", d, pos)
        pos += 4
        if unit_length == 0xFFFFFFFF:
            raise SystemExit("64-bit DWARF line tables are not supported")
        end = pos + unit_length
        version, = struct.unpack_from("<H", d, pos)
        pos += 2
        if version >= 5:
            pos += 2  # address size, segment selector size
        header_length, = struct.unpack_from("<I", d, pos)
        pos += 4
        program = pos + header_length
        min_inst, = struct.unpack_from("<B", d, pos)
        pos += 1
        if version >= 4:
            pos += 1  # maximum operations per instruction (1 on this target)
        default_is_stmt, line_base, line_range, opcode_base = struct.unpack_from("<BbBB", d, pos)
        pos += 4
        std_lengths = list(d[pos:pos + opcode_base - 1])
        pos += opcode_base - 1
        if version >= 5:
            dirs, pos = entry_list(d, pos, strs, line_strs)
            files, pos = entry_list(d, pos, strs, line_strs)
            dir_names = [e.get(DW_LNCT_path, "") for e in dirs]
            file_paths = []
            for e in files:
                name = e.get(DW_LNCT_path, "")
                index = e.get(DW_LNCT_directory_index, 0)
                if not os.path.isabs(name) and index < len(dir_names):
                    name = os.path.join(dir_names[index], name)
                file_paths.append(name)
            primary = file_paths[0] if file_paths else "?"
        else:
            dir_names = [""]
            while d[pos] != 0:
                name, pos = cstring(d, pos)
                dir_names.append(name)
            pos += 1
            file_paths = [None]
            while d[pos] != 0:
                name, pos = cstring(d, pos)
                index, pos = uleb(d, pos)
                _, pos = uleb(d, pos)
                _, pos = uleb(d, pos)
                if not os.path.isabs(name) and index < len(dir_names):
                    name = os.path.join(dir_names[index], name)
                file_paths.append(name)
            primary = file_paths[1] if len(file_paths) > 1 else "?"
        yield primary, run_program(d, program, end, min_inst, line_base, line_range,
                                   opcode_base, std_lengths)
        pos = end


def run_program(d, pos, end, min_inst, line_base, line_range, opcode_base, std_lengths):
    sequences = []
    rows = []
    address, line = 0, 1

    while pos < end:
        op = d[pos]
        pos += 1
        if op >= opcode_base:
            adjusted = op - opcode_base
            address += (adjusted // line_range) * min_inst
            line += line_base + adjusted % line_range
            rows.append((address, line, False))
        elif op == 0:
            length, pos = uleb(d, pos)
            sub = d[pos]
            body = pos + 1
            pos += length
            if sub == 1:  # end_sequence
                rows.append((address, 0, True))
                sequences.append(rows)
                rows = []
                address, line = 0, 1
            elif sub == 2:  # set_address
                address = int.from_bytes(d[body:pos], "little")
        elif op == 1:  # copy
            rows.append((address, line, False))
        elif op == 2:  # advance_pc
            n, pos = uleb(d, pos)
            address += n * min_inst
        elif op == 3:  # advance_line
            n, pos = sleb(d, pos)
            line += n
        elif op == 8:  # const_add_pc
            address += ((255 - opcode_base) // line_range) * min_inst
        elif op == 9:  # fixed_advance_pc
            n, = struct.unpack_from("<H", d, pos)
            pos += 2
            address += n
        else:  # set_file, set_column, flags, prologue and ISA markers: not needed
            for _ in range(std_lengths[op - 1]):
                _, pos = uleb(d, pos)
    return sequences


def unit_name(path, source_root):
    path = os.path.normpath(path)
    if source_root:
        root = os.path.normpath(source_root) + os.sep
        if path.startswith(root):
            path = path[len(root):]
        elif not os.path.isabs(path) or not os.path.exists(path):
            # Objects from a shared compiler cache may carry a path relative to
            # their build folder ("../app/Main.cpp") or one of the tree they were
            # first compiled in: name them by the longest tail that exists here.
            parts = path.split(os.sep)
            for start in range(1, len(parts)):
                tail = os.path.join(*parts[start:])
                if os.path.exists(os.path.join(root, tail)):
                    path = tail
                    break
    return os.path.splitext(path)[0]


def read_units(elf, source_root):
    """Maps unit name -> (source file name, sorted [(address, line, is_end)], [(start, end)])."""
    units = {}
    for primary, sequences in line_programs(elf):
        name = unit_name(primary, source_root)
        rows, ranges = [], []
        for seq in sequences:
            # Code the linker discarded keeps address 0 and lies in no section.
            if len(seq) < 2 or not elf.is_code(seq[0][0]):
                continue
            end = seq[-1][0]
            ranges.append((seq[0][0], end))
            # A row at the end address covers no code; the next sequence may
            # start there.
            rows.extend(row for row in seq[:-1] if row[0] < end)
            rows.append(seq[-1])
        if not rows:
            continue
        entry = units.setdefault(name, (os.path.basename(primary), [], []))
        entry[1].extend(rows)
        entry[2].extend(ranges)
    for name, (_, rows, _) in units.items():
        # Several rows can share an address; the line tables' readers take the
        # last one, and so does the map. An end row sorts before the other
        # rows at its address, so it yields to the start of the next
        # sequence whichever order the sequences came in; otherwise the sort
        # is stable and keeps the table's order.
        rows.sort(key=lambda r: (r[0], not r[2]))
        deduped = []
        for row in rows:
            if deduped and deduped[-1][0] == row[0]:
                deduped[-1] = row
            else:
                deduped.append(row)
        rows[:] = deduped
    return units


def read_publics(nm, exe, elf):
    out = subprocess.run([nm, "--defined-only", "-n", "-C", exe], check=True,
                         capture_output=True, text=True).stdout
    publics = []
    seen = set()
    for text in out.splitlines():
        parts = text.split(" ", 2)
        if len(parts) != 3 or parts[1] not in ("t", "T", "w", "W", "i"):
            continue
        address = int(parts[0], 16)
        if address in seen or not elf.is_code(address):
            continue
        seen.add(address)
        publics.append((address, parts[2]))
    return publics


def write_map(path, elf, units, publics):
    segments = []
    for name, (_, _, ranges) in units.items():
        for start, end in ranges:
            segments.append((start, end - start, name))
    segments.sort()
    lines = [" Start         Length     Name                   Class"]
    for lo, hi, section in sorted(elf.code_ranges):
        lines.append(f" 0001:{lo:08X} {hi - lo:08X}H {section:<23} CODE")
    lines += ["", "", "Detailed map of segments", ""]
    for start, length, name in segments:
        lines.append(f" 0001:{start:08X} {length:08X} C=CODE     S=.text    G=(none)   "
                     f"M={name} ACBP=A9")
    lines += ["", "", "  Address         Publics by Name", ""]
    for address, name in sorted(publics, key=lambda p: p[1]):
        lines.append(f" 0001:{address:08X}       {name}")
    lines += ["", "", "  Address         Publics by Value", "", ""]
    for address, name in publics:
        lines.append(f" 0001:{address:08X}       {name}")
    lines.append("")
    # The reader takes the first section whose header contains the unit name;
    # shorter names first, so a name inside a longer one finds its own section.
    for name in sorted(units, key=lambda n: (len(n), n)):
        file_name, rows, _ = units[name]
        lines += ["", f"Line numbers for {name}({file_name}) segment .text", ""]
        for i in range(0, len(rows), 4):
            lines.append("".join(f"{line:6d} 0001:{address:08X}" for address, line, _ in rows[i:i + 4]))
    lines.append("")
    tmp = path + ".tmp"
    with open(tmp, "w") as f:
        f.write("\n".join(lines))
    os.replace(tmp, path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("executable")
    parser.add_argument("map")
    parser.add_argument("--source-root", default="")
    parser.add_argument("--nm", default="nm")
    args = parser.parse_args()
    elf = Elf(args.executable)
    units = read_units(elf, args.source_root)
    publics = read_publics(args.nm, args.executable, elf)
    write_map(args.map, elf, units, publics)


if __name__ == "__main__":
    sys.exit(main())
