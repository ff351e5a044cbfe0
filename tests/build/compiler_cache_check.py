#!/usr/bin/env python3
"""Checks that the build passes the compiler cache what it needs to serve one
clone's objects to another clone in another folder.

Reads every compile of the build from Ninja's own view of it (compile_commands.json
leaves the launcher out): every compile goes through the launcher with the cache's base folder set to the source root and the working
folder left out of the hash, and maps the source root out of the objects; no
definition carries the clone's folder (ccache rewrites paths of include and
source arguments, never a macro's value). Then compiles one small file in two
folders with the configured launcher and a cache of its own: the second
compile must be a hit.
"""

import argparse
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

SAMPLE = '#include "sample.h"\nint Twice(int value) { return value * kFactor; }\n'
SAMPLE_HEADER = "#pragma once\nconstexpr int kFactor = 2;\n"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def launcher_settings(arguments):
    """The VAR=value settings an `env` launcher passes before ccache."""
    if not arguments or os.path.basename(arguments[0]) != "env":
        return None, {}
    settings = {}
    index = 1
    while index < len(arguments) and "=" in arguments[index]:
        name, value = arguments[index].split("=", 1)
        settings[name] = value
        index += 1
    return arguments[index:], settings


def check_commands(source, build):
    listed = subprocess.run(["ninja", "-C", build, "-t", "compdb"], capture_output=True, text=True)
    if listed.returncode != 0:
        fail("ninja cannot list the compiles of " + build + ": " + listed.stderr)
    commands = [entry for entry in json.loads(listed.stdout)
                if " -c " in entry["command"] and entry.get("output", "").endswith(".o")]
    if not commands:
        fail(build + " lists no compile")
    checked = 0
    for entry in commands:
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        rest, settings = launcher_settings(arguments)
        unit = entry["file"]
        if rest is None or not rest or os.path.basename(rest[0]) != "ccache":
            fail(unit + ": not compiled through the ccache launcher: " + " ".join(arguments[:3]))
        if os.path.realpath(settings.get("CCACHE_BASEDIR", "")) != source:
            fail(unit + ": CCACHE_BASEDIR is %r, not the source root %r" % (settings.get("CCACHE_BASEDIR"), source))
        if settings.get("CCACHE_NOHASHDIR") != "true":
            fail(unit + ": the working folder is hashed (CCACHE_NOHASHDIR not set)")
        if not any(argument.startswith("-ffile-prefix-map=") and
                   os.path.realpath(argument[len("-ffile-prefix-map="):].split("=")[0]) == source
                   for argument in rest):
            fail(unit + ": no -ffile-prefix-map for the source root")
        for argument in rest:
            if argument.startswith("-D") and (source in argument or build in argument):
                fail(unit + ": a definition names this clone's folder, so no other clone can share the object: " + argument)
        checked += 1
    return commands, checked


def check_two_folders(commands, source):
    """One small compile in two folders with the project's launcher and flags."""
    arguments = commands[0].get("arguments") or shlex.split(commands[0]["command"])
    launcher, settings = launcher_settings(arguments)
    ccache = launcher[0]
    compiler = launcher[1]
    with tempfile.TemporaryDirectory() as scratch:
        environment = dict(os.environ, CCACHE_DIR=os.path.join(scratch, "cache"))
        environment.pop("CCACHE_DISABLE", None)
        for clone in ("first", "second"):
            root = os.path.join(scratch, clone)
            os.makedirs(os.path.join(root, "src"))
            os.makedirs(os.path.join(root, "build", "sub"))
            with open(os.path.join(root, "src", "sample.cpp"), "w") as f:
                f.write(SAMPLE)
            with open(os.path.join(root, "src", "sample.h"), "w") as f:
                f.write(SAMPLE_HEADER)
            # The project's settings, with this clone's root in place of the source root.
            variables = ["%s=%s" % (name, root if os.path.realpath(value) == source else value)
                         for name, value in settings.items()]
            command = (["/usr/bin/env"] + variables + [ccache, compiler, "-g", "-O1", "-I" + os.path.join(root, "src"),
                       "-ffile-prefix-map=" + root + "/=", "-c", os.path.join(root, "src", "sample.cpp"),
                       "-o", "sample.o"])
            subprocess.run(command, cwd=os.path.join(root, "build", "sub"), env=environment, check=True)
        stats = subprocess.run([ccache, "--print-stats"], env=environment, capture_output=True, text=True, check=True)
        values = dict(line.split("\t", 1) for line in stats.stdout.splitlines() if "\t" in line)
        hits = int(values.get("direct_cache_hit", 0)) + int(values.get("preprocessed_cache_hit", 0))
        if hits != 1:
            fail("a compile of the same file in a second folder missed the cache: " + stats.stdout)
        first = open(os.path.join(scratch, "first", "build", "sub", "sample.o"), "rb").read()
        if (os.path.join(scratch, "first")).encode() in first:
            fail("the object names its clone's folder despite the prefix map")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    args = parser.parse_args()
    if shutil.which("ccache") is None:
        fail("ccache is not installed (scripts/install-deps installs it)")
    commands, checked = check_commands(os.path.realpath(args.source), os.path.realpath(args.build))
    check_two_folders(commands, os.path.realpath(args.source))
    print("checked %d compile commands and a compile in two folders" % checked)


if __name__ == "__main__":
    main()
