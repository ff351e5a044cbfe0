#!/usr/bin/env python3
"""Checks that the engine's folders include one another in layers.

- isam/base/ (values, expressions, the evaluator) includes nothing of
  isam/sql/ or isam/dataset/: it reaches a statement or a cursor only through
  its own interfaces (ExpStatement.h, CursorServices.h).
- isam/engine/ includes nothing of isam/sql/ or isam/dataset/.
- The cursor's key layer (RecordKeys*, RecordKeyBatch*) and word index
  (WordIndex*) never reach the cursor's header DataCursor.h, directly or
  through other includes: the cursor calls them, they do not call it back.

Only quoted includes count, written from the source root ("isam/...") or
beside the including file.

Usage: tarn_include_layers.py <source root>
The made-up trees below check the check itself.
"""

import os
import re
import sys
import tempfile
import unittest

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_ROOT = None

# Folder -> folders it must not include.
FORBIDDEN = {
    "isam/base": ("isam/sql", "isam/dataset"),
    "isam/engine": ("isam/sql", "isam/dataset"),
}
CURSOR_HEADER = "isam/engine/DataCursor.h"
# The files of the parts the cursor owns, by name.
CURSOR_PARTS = re.compile(r"^isam/engine/(RecordKeys|RecordKeyBatch|WordIndex)[A-Za-z]*\.(h|cpp)$")


def isam_files(root):
    """The .h and .cpp files under root/isam, as paths relative to root."""
    found = []
    for folder, _, names in os.walk(os.path.join(root, "isam")):
        for name in names:
            if name.endswith((".h", ".cpp")):
                found.append(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
    return sorted(found)


def includes_of(root, path):
    """The files path includes (as written from the root), with their lines."""
    result = []
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            name = match.group(1)
            beside = os.path.normpath(os.path.join(os.path.dirname(path), name)).replace(os.sep, "/")
            if os.path.exists(os.path.join(root, beside)) and not name.startswith("isam/"):
                name = beside
            result.append((name, number))
    return result


def folder_faults(root, files):
    faults = []
    for path in files:
        folder = os.path.dirname(path)
        forbidden = FORBIDDEN.get(folder)
        if not forbidden:
            continue
        for included, line in includes_of(root, path):
            for bad in forbidden:
                if included.startswith(bad + "/"):
                    faults.append("%s:%d includes %s (%s/ must not include %s/)" %
                                  (path, line, included, folder, bad))
    return faults


def reaches_cursor(root, start, known):
    """The include chain from start to the cursor's header, or None."""
    came_from = {start: None}
    queue = [start]
    while queue:
        path = queue.pop(0)
        for included, _ in includes_of(root, path):
            if included not in known or included in came_from:
                continue
            came_from[included] = path
            if included == CURSOR_HEADER:
                chain = [included]
                while came_from[chain[-1]] is not None:
                    chain.append(came_from[chain[-1]])
                return list(reversed(chain))
            queue.append(included)
    return None


def part_faults(root, files):
    known = set(files)
    parts = [path for path in files if CURSOR_PARTS.match(path)]
    faults = []
    if not parts:
        faults.append("no file of the key layer or the word index found under isam/engine")
    for path in parts:
        chain = reaches_cursor(root, path, known)
        if chain:
            faults.append("%s reaches the cursor's header: %s" % (path, " -> ".join(chain)))
    return faults


def check(root):
    files = isam_files(root)
    return folder_faults(root, files) + part_faults(root, files)


class MadeUpTrees(unittest.TestCase):
    """The check on small trees written here, so that it is known to see
    what it must see."""

    def faults_in(self, files):
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w", encoding="utf-8") as f:
                    f.write(text)
            return check(root)

    SOUND = {
        "isam/base/Eval.cpp": '#include "isam/base/Eval.h"\n',
        "isam/base/Eval.h": "#pragma once\n",
        "isam/engine/DataCursor.h": '#include "isam/engine/RecordKeys.h"\n#include "isam/base/Eval.h"\n',
        "isam/engine/RecordKeys.h": '#include "isam/engine/IndexTree.h"\n',
        "isam/engine/RecordKeys.cpp": '#include "RecordKeys.h"\n',
        "isam/engine/WordIndex.cpp": '#include "isam/engine/RecordKeys.h"\n',
        "isam/engine/IndexTree.h": "#pragma once\n",
        "isam/sql/DataQuery.cpp": '#include "isam/engine/DataCursor.h"\n',
    }

    def test_sound_tree_passes(self):
        self.assertEqual(self.faults_in(self.SOUND), [])

    def test_each_fault_is_found(self):
        cases = [
            ("isam/base/Eval.cpp", '#include "isam/sql/QueryInterfaces.h"\n', "isam/base/ must not include isam/sql/"),
            ("isam/base/Eval.h", '#include "isam/dataset/TarnTable.h"\n', "must not include isam/dataset/"),
            ("isam/engine/IndexTree.h", '#include "isam/sql/DataQuery.h"\n', "isam/engine/ must not include isam/sql/"),
            ("isam/engine/WordIndex.cpp", '#include "isam/engine/DataCursor.h"\n', "WordIndex.cpp reaches"),
            # Through another header: the key layer's header reaches the cursor's.
            ("isam/engine/IndexTree.h", '#include "DataCursor.h"\n', "RecordKeys.h reaches the cursor's header"),
        ]
        for path, text, expected in cases:
            with self.subTest(path=path, text=text):
                tree = dict(self.SOUND)
                tree[path] = text
                faults = self.faults_in(tree)
                self.assertTrue(any(expected in fault for fault in faults), faults)

    def test_missing_parts_fail(self):
        tree = {path: text for path, text in self.SOUND.items() if "RecordKeys" not in path and "WordIndex" not in path}
        self.assertTrue(any("no file of the key layer" in fault for fault in self.faults_in(tree)))


def main():
    global SOURCE_ROOT
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    SOURCE_ROOT = sys.argv[1]
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(MadeUpTrees)
    if not unittest.TextTestRunner(verbosity=1).run(suite).wasSuccessful():
        return 1
    faults = check(SOURCE_ROOT)
    for fault in faults:
        print("FAIL: " + fault)
    if faults:
        return 1
    print("isam/ includes keep their layers")
    return 0


if __name__ == "__main__":
    sys.exit(main())
