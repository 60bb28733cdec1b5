"""Checks that no ELF file of the build tree searches the current folder, or a folder named
relative to it, for its libraries: every RUNPATH and RPATH entry of every program and library
built here is $ORIGIN (or a folder below it) or an absolute path. The loader reads an empty
entry, such as the one after a trailing ':', as the current folder, so a library left in the
folder that a developer starts a build's program from would run before main."""
import os
import re
import shutil
import subprocess

import harness as h

READELF = shutil.which("readelf")
if READELF is None:
    h.skip("readelf is not installed (binutils)")

ENTRY = re.compile(rb"\((RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[(.*)\]")


def safe(entry):
    return (entry.startswith("/") or entry in ("$ORIGIN", "${ORIGIN}") or
            entry.startswith("$ORIGIN/") or entry.startswith("${ORIGIN}/"))


def elf_files(top):
    for folder, _, names in os.walk(top):
        for name in names:
            path = os.path.join(folder, name)
            if os.path.islink(path) or not os.path.isfile(path):
                continue
            with open(path, "rb") as f:
                if f.read(4) == b"\x7fELF":
                    yield path


checked = 0
for path in elf_files(h.BUILD_DIR):
    done = subprocess.run([READELF, "-d", "-W", path], stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, timeout=h.HANG_LIMIT)
    for kind, value in ENTRY.findall(done.stdout):
        checked += 1
        entries = value.decode(errors="replace").split(":")
        bad = [entry for entry in entries if not safe(entry)]
        h.check(bad == [], "%s: its %s %r has no empty or relative entry (bad: %r)"
                % (os.path.relpath(path, h.BUILD_DIR), kind.decode(), ":".join(entries), bad))
for name in ("credprime", "vkradm"):
    done = subprocess.run([READELF, "-d", "-W", os.path.join(h.BUILD_DIR, name)],
                          stdout=subprocess.PIPE, timeout=h.HANG_LIMIT)
    h.check(b"[$ORIGIN]" in done.stdout, name + " finds the stand-in beside it: " +
            done.stdout.decode(errors="replace"))
h.check(checked > 2, "the build's programs with a search path were read: %d" % checked)
h.done()
