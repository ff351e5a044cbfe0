#!/usr/bin/env python3
"""Checks that the shell's files in app/ include one another in layers: no
file includes a file that includes it back, directly or through others.

The check works on units, not single files: a header and the .cpp files named
after it are one unit (Foo.h with Foo.cpp and FooRun.cpp), because a .cpp is
the other half of its header; a .cpp whose name begins with no header's name
stands alone.
Only quoted includes that name a file of app/ count, written from the source
root ("app/...") or beside the including file.

The folders of app/ (shell/, datasources/, dialogs/ with its subfolders, ...)
are layered the same way: no folder includes from a folder that includes from
it, directly or through others, so a window's folder never reaches back up to
the folder of the window that shows it.

Usage: app_include_circles.py <source root>
The made-up trees below check the check itself.
"""

import os
import re
import sys
import tempfile
import unittest

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE_ROOT = None


def app_files(root):
    """The .h and .cpp files under root/app, as paths relative to root."""
    found = []
    for folder, _, names in os.walk(os.path.join(root, "app")):
        for name in names:
            if name.endswith((".h", ".cpp")):
                found.append(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/"))
    return sorted(found)


def includes_of(root, path, known):
    """The app/ files that path includes, in the order written."""
    result = []
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for line in f:
            match = INCLUDE.match(line)
            if not match:
                continue
            name = match.group(1)
            beside = os.path.normpath(os.path.join(os.path.dirname(path), name)).replace(os.sep, "/")
            if name in known:
                result.append(name)
            elif beside in known:
                result.append(beside)
    return result


def unit_of(path, headers):
    """The unit a file belongs to, named by its folder and header stem."""
    folder, name = os.path.split(path)
    stem, extension = os.path.splitext(name)
    if extension == ".h":
        return folder + "/" + stem
    own = [header for header in headers.get(folder, ()) if stem == header]
    if own:
        return folder + "/" + stem
    # A .cpp without a header of its name holds more of the header whose
    # name begins its own (MainCommands.cpp: more of Main.h).
    named_after = [header for header in headers.get(folder, ()) if stem.startswith(header)]
    if named_after:
        return folder + "/" + max(named_after, key=len)
    return folder + "/" + name


def include_graph(root):
    """Unit -> {unit it includes: [(including file, included file), ...]}."""
    files = app_files(root)
    known = set(files)
    headers = {}
    for path in files:
        if path.endswith(".h"):
            folder, name = os.path.split(path)
            headers.setdefault(folder, []).append(os.path.splitext(name)[0])
    graph = {}
    for path in files:
        source = unit_of(path, headers)
        edges = graph.setdefault(source, {})
        for included in includes_of(root, path, known):
            target = unit_of(included, headers)
            if target != source:
                edges.setdefault(target, []).append((path, included))
                graph.setdefault(target, {})
    return graph


def part_of(path):
    """The folder of app/ a file belongs to: the first folder under app/
    (app/dialogs/BlobView/BlobViewDlg.h is in dialogs), or app itself."""
    parts = path.split("/")
    return parts[1] if len(parts) > 2 else parts[0]


def folder_graph(graph):
    """The unit graph seen from app/'s folders: folder -> {folder: includes}."""
    folders = {}
    for unit, targets in graph.items():
        edges = folders.setdefault(part_of(unit), {})
        for target, includes in targets.items():
            if part_of(target) != part_of(unit):
                edges.setdefault(part_of(target), []).extend(includes)
                folders.setdefault(part_of(target), {})
    return folders


def circles(graph):
    """Each group of units that reach one another (Tarjan's strongly
    connected components), with one circle through it spelled out as the
    includes that make it."""
    index = {}
    low = {}
    stack = []
    on_stack = set()
    groups = []
    counter = [0]

    def visit(unit):
        # Iterative, so that a long chain of includes needs no deep recursion.
        work = [(unit, iter(sorted(graph[unit])))]
        index[unit] = low[unit] = counter[0]
        counter[0] += 1
        stack.append(unit)
        on_stack.add(unit)
        while work:
            current, targets = work[-1]
            advanced = False
            for target in targets:
                if target not in index:
                    index[target] = low[target] = counter[0]
                    counter[0] += 1
                    stack.append(target)
                    on_stack.add(target)
                    work.append((target, iter(sorted(graph[target]))))
                    advanced = True
                    break
                if target in on_stack:
                    low[current] = min(low[current], index[target])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[current])
            if low[current] == index[current]:
                group = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    group.append(member)
                    if member == current:
                        break
                if len(group) > 1:
                    groups.append(sorted(group))

    for unit in sorted(graph):
        if unit not in index:
            visit(unit)
    return [(group, circle_through(graph, group), includes_within(graph, group)) for group in sorted(groups)]


def includes_within(graph, group):
    """Every include from one unit of group to another."""
    members = set(group)
    return [include for unit in group for target in sorted(graph[unit]) if target in members
            for include in graph[unit][target]]


def circle_through(graph, group):
    """The includes of one circle inside group, from its first unit back to it."""
    members = set(group)
    start = group[0]
    # Breadth-first from start to the nearest unit that includes start.
    came_from = {start: None}
    queue = [start]
    while queue:
        unit = queue.pop(0)
        for target in sorted(graph[unit]):
            if target not in members:
                continue
            if target == start:
                path = [graph[unit][start][0]]
                while came_from[unit] is not None:
                    previous = came_from[unit]
                    path.append(graph[previous][unit][0])
                    unit = previous
                return list(reversed(path))
            if target not in came_from:
                came_from[target] = unit
                queue.append(target)
    return []


def describe(found):
    lines = []
    for group, path, within in found:
        lines.append("units that include one another: " + ", ".join(group))
        lines.append("  one circle:")
        for including, included in path:
            lines.append("    %s includes %s" % (including, included))
        lines.append("  every include between them:")
        for including, included in within:
            lines.append("    %s includes %s" % (including, included))
    return "\n".join(lines)


class MadeUpTrees(unittest.TestCase):
    """The check on small trees written here, so that it is known to see
    what it must see."""

    def circles_in(self, files):
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w", encoding="utf-8") as f:
                    f.write(text)
            return circles(include_graph(root))

    def test_cases(self):
        cases = [
            ("a header that includes a file including it back",
             {"app/A.h": '#include "app/B.h"\n', "app/B.h": "", "app/B.cpp": '#include "app/B.h"\n#include "app/A.h"\n'},
             [["app/A", "app/B"]]),
            ("a circle through a third unit",
             {"app/A.h": '#include "app/B.h"\n', "app/B.h": '#include "app/x/C.h"\n',
              "app/x/C.h": "", "app/x/C.cpp": '#include "app/A.h"\n'},
             [["app/A", "app/B", "app/x/C"]]),
            ("a .cpp named after a header belongs to that header's unit",
             {"app/Page.h": "", "app/PageRun.cpp": '#include "app/Window.h"\n',
              "app/Window.h": '#include "app/Page.h"\n'},
             [["app/Page", "app/Window"]]),
            ("an include written beside the including file",
             {"app/A.h": '#include "B.h"\n', "app/B.h": "", "app/B.cpp": '#  include "A.h"\n'},
             [["app/A", "app/B"]]),
            ("layers that only include downward",
             {"app/Top.h": '#include "app/Middle.h"\n', "app/Top.cpp": '#include "app/Top.h"\n#include "app/Bottom.h"\n',
              "app/Middle.h": '#include "app/Bottom.h"\n', "app/MiddleRun.cpp": '#include "app/Middle.h"\n',
              "app/Bottom.h": "", "app/main/main.cpp": '#include "app/Top.h"\n'},
             []),
            ("includes outside app/ and system headers do not count",
             {"app/A.h": '#include "platform/B.h"\n#include <vector>\n', "platform/B.h": '#include "app/A.h"\n'},
             []),
            ("a header's own .cpp is no circle",
             {"app/A.h": "", "app/A.cpp": '#include "app/A.h"\n'},
             []),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                self.assertEqual([group for group, _, _ in self.circles_in(files)], expected)

    def test_folder_cases(self):
        cases = [
            ("a folder reaching back to a folder that includes from it",
             {"app/shell/Main.h": '#include "app/windows/Child.h"\n', "app/windows/Child.h": "",
              "app/windows/Child.cpp": '#include "app/windows/Child.h"\n#include "app/shell/Images.h"\n',
              "app/shell/Images.h": ""},
             [["shell", "windows"]]),
            ("a circle of folders through a third one",
             {"app/a/A.h": '#include "app/b/B.h"\n', "app/b/B.h": "",
              "app/b/B.cpp": '#include "app/c/C.h"\n', "app/c/C.h": "",
              "app/c/C.cpp": '#include "app/a/Other.h"\n', "app/a/Other.h": ""},
             [["a", "b", "c"]]),
            ("a subfolder belongs to its folder",
             {"app/dialogs/Filter.h": "", "app/dialogs/Filter.cpp": '#include "app/dialogs/Blob/View.h"\n',
              "app/dialogs/Blob/View.h": "", "app/dialogs/Blob/View.cpp": '#include "app/dialogs/Filter.h"\n'},
             []),
            ("folders that only include downward",
             {"app/main/main.cpp": '#include "app/shell/Main.h"\n', "app/shell/Main.h": '#include "app/program/Facts.h"\n',
              "app/shell/Main.cpp": '#include "app/windows/Child.h"\n', "app/windows/Child.h": '#include "app/program/Facts.h"\n',
              "app/program/Facts.h": ""},
             []),
        ]
        for name, files, expected in cases:
            with self.subTest(name):
                self.assertEqual([group for group, _, _ in self.folder_circles_in(files)], expected)

    def folder_circles_in(self, files):
        with tempfile.TemporaryDirectory() as root:
            for path, text in files.items():
                full = os.path.join(root, path)
                os.makedirs(os.path.dirname(full), exist_ok=True)
                with open(full, "w", encoding="utf-8") as f:
                    f.write(text)
            return circles(folder_graph(include_graph(root)))

    def test_the_circle_is_spelled_out(self):
        found = self.circles_in({"app/A.h": '#include "app/B.h"\n', "app/B.h": "",
                                 "app/B.cpp": '#include "app/A.h"\n'})
        self.assertEqual(found[0][1], [("app/A.h", "app/B.h"), ("app/B.cpp", "app/A.h")])


class AppFolder(unittest.TestCase):
    def test_no_file_includes_a_file_that_includes_it(self):
        self.assertTrue(app_files(SOURCE_ROOT), "no files under " + os.path.join(SOURCE_ROOT, "app"))
        found = circles(include_graph(SOURCE_ROOT))
        if found:
            self.fail("\n" + describe(found))

    def test_no_folder_includes_from_a_folder_that_includes_from_it(self):
        found = circles(folder_graph(include_graph(SOURCE_ROOT)))
        if found:
            self.fail("\n" + describe(found).replace("units that include", "folders that include"))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    SOURCE_ROOT = sys.argv[1]
    unittest.main(argv=[sys.argv[0], "-v"])
