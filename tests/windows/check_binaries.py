"""Checks the Windows binaries as the linker left them (objdump -p): credprime.exe imports
the client library's eight operations from VKRAPI64.dll by ordinal and by no name (vkradm.exe
the few it calls, likewise), every other DLL they need is part of Windows (the C and C++ runtimes are
linked in), and both builds of VKRAPI64.dll (the stand-in and the test double) export
exactly those ordinals and no names.

Environment: OBJDUMP, CREDPRIME_EXE, VKRADM_EXE, STANDIN_DLL, DOUBLE_DLL."""
import os
import re
import subprocess

import harness as h

ORDINALS = {"vkrSignOn": 1, "vkrSignOff": 2, "vkrChangePassword": 7, "vkrQueryApiLevel": 18,
            "vkrReturnCodeText": 21, "vkrQueryClientOptions": 33, "vkrSetUp": 40,
            "vkrCleanUp": 41}
# DLLs that every Windows x64 system has; the MinGW runtimes (libstdc++-6.dll,
# libgcc_s_seh-1.dll, libwinpthread-1.dll) are not among them.
SYSTEM_DLLS = {"kernel32.dll", "msvcrt.dll", "advapi32.dll", "bcrypt.dll", "user32.dll",
               "shell32.dll", "ole32.dll"}
OBJDUMP = os.environ["OBJDUMP"]


def imports(path):
    """Returns {dll name: list of (ordinal or None, name or None)} from the import tables."""
    text = subprocess.run([OBJDUMP, "-p", path], check=True, capture_output=True,
                          text=True).stdout
    tables = {}
    current = None
    for line in text.splitlines():
        found = re.match(r"\s*DLL Name: (\S+)", line)
        if found:
            current = tables.setdefault(found.group(1), [])
            continue
        if current is None:
            continue
        if not line.strip():
            current = None
            continue
        # "vma  Hint/Ord  Member-Name": an import by ordinal has the top bit set in its
        # thunk and <none> for a name.
        by_ordinal = re.match(r"\s*([0-9a-f]{16})\s+([0-9a-f]+)\s+<none>", line)
        by_name = re.match(r"\s*[0-9a-f]+\s+(\d+)\s+(\S+)", line)
        if by_ordinal and int(by_ordinal.group(1), 16) >> 63:
            current.append((int(by_ordinal.group(2), 16), None))
        elif by_name:
            current.append((None, by_name.group(2)))
    return tables


def exports(path):
    """Returns (the exported ordinals, the exported names) of a DLL."""
    text = subprocess.run([OBJDUMP, "-p", path], check=True, capture_output=True,
                          text=True).stdout
    ordinals = set()
    base = re.search(r"Export Address Table -- Ordinal Base (\d+)\n(.*?)\n\n", text, re.S)
    if base:
        for entry in re.finditer(r"\+base\[\s*(\d+)\]\s+[0-9a-f]+ Export RVA", base.group(2)):
            ordinals.add(int(entry.group(1)))
    names = []
    table = re.search(r"\[Ordinal/Name Pointer\] Table\n((?:[^\n]+\n)*)", text)
    if table:
        names = [line.strip() for line in table.group(1).splitlines() if line.strip()]
    return ordinals, names


for program in (os.environ["CREDPRIME_EXE"], os.environ["VKRADM_EXE"]):
    name = os.path.basename(program)
    tables = imports(program)
    h.check(tables, name + ": has import tables")
    library = [entries for dll, entries in tables.items() if dll.lower() == "vkrapi64.dll"]
    h.check_equal(len(library), 1, name + ": imports from VKRAPI64.dll once")
    if library:
        ordinals = sorted(o for o, n in library[0] if o is not None)
        if program == os.environ["CREDPRIME_EXE"]:
            h.check_equal(ordinals, sorted(ORDINALS.values()),
                          name + ": imports the eight ordinals of the client library")
        else:
            h.check(ordinals and set(ordinals) <= set(ORDINALS.values()),
                    name + ": imports only ordinals of the client library (%s)" % ordinals)
        h.check_equal([n for o, n in library[0] if n is not None], [],
                      name + ": imports nothing from VKRAPI64.dll by name")
    others = sorted(dll for dll in tables if dll.lower() != "vkrapi64.dll")
    h.check_equal([dll for dll in others if dll.lower() not in SYSTEM_DLLS], [],
                  name + ": needs no DLL but the system's (among %s)" % others)

for dll in (os.environ["STANDIN_DLL"], os.environ["DOUBLE_DLL"]):
    ordinals, names = exports(dll)
    h.check_equal(sorted(ordinals), sorted(ORDINALS.values()), dll + ": exports the eight ordinals")
    h.check_equal(names, [], dll + ": exports no names")
    others = sorted(d for d in imports(dll) if d.lower() not in SYSTEM_DLLS)
    h.check_equal(others, [], dll + ": needs no DLL but the system's")

h.done()
