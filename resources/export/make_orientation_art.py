#!/usr/bin/python3
"""Draws the export wizard's three orientation pictures as XPM files under
this folder (a page with text lines, upright or on its side, and the
printer's default as a page with a curved arrow). Run from the source root:
/usr/bin/python3 resources/export/make_orientation_art.py"""

SIZE = 48
PALETTE = {'.': 'None', 'k': '#000000', 'w': '#FFFFFF', 'g': '#808080', 'b': '#000080', 's': '#C0C0C0'}


def page(grid, left, top, width, height):
    fold = 8
    for y in range(top, top + height):
        for x in range(left, left + width):
            if x - left + (top + fold - y) >= width:  # the folded corner
                continue
            edge = x in (left, left + width - 1) or y in (top, top + height - 1)
            grid[y][x] = 'k' if edge else 'w'
    for i in range(fold):  # the fold's diagonal and flap
        grid[top + i][left + width - fold + i] = 'k'
        for x in range(left + width - fold, left + width - fold + i):
            grid[top + i][x] = 's' if grid[top + i][x] == 'w' else grid[top + i][x]
    for y in range(top + fold + 3, top + height - 4, 4):  # text lines
        for x in range(left + 4, left + width - 5):
            grid[y][x] = 'g'
    # A big "A" in the upper left keeps the page's direction readable.
    for i in range(7):
        grid[top + 3 + i][left + 4 + 3 - i // 2] = 'b'
        grid[top + 3 + i][left + 4 + 3 + i // 2] = 'b'
    for x in range(left + 5, left + 11):
        grid[top + 7][x] = 'b'


def arrow(grid):
    for x in range(30, 44):
        grid[40][x] = 'b'
    for y in range(26, 41):
        grid[y][43] = 'b'
    for i in range(4):
        grid[26 + i][43 - i] = 'b'
        grid[26 + i][43 + i] = 'b'


def write(name, grid):
    lines = [f'"{SIZE} {SIZE} {len(PALETTE)} 1",']
    lines += [f'"{key} c {value}",' for key, value in PALETTE.items()]
    lines += [f'"{"".join(row)}",' for row in grid]
    lines[-1] = lines[-1].rstrip(',')
    with open(f'resources/export/{name}.xpm', 'w') as f:
        f.write('/* XPM */\n')
        f.write(f'static const char* const {name}[] = {{\n' + '\n'.join(lines) + '\n};\n')


def blank():
    return [['.'] * SIZE for _ in range(SIZE)]


portrait = blank()
page(portrait, 10, 2, 28, 44)
landscape = blank()
page(landscape, 2, 10, 44, 28)
default = blank()
page(default, 4, 2, 26, 36)
arrow(default)
write('KVE_PORTRAIT', portrait)
write('KVE_LANDSCAPE', landscape)
write('KVE_ORIENTDEFAULT', default)
