"""The stated baseline, the Red Hat 9 family: no shipped ELF binary (credprime, vkradm and
libvkrapi.so.5) needs a C library symbol of a version above GLIBC_2.34 or an OpenSSL one
above OPENSSL_3.0.0, read from their dynamic symbols with objdump -T. A change that raises
either fails here, not at a site."""
import os
import re
import shutil
import subprocess

import harness as h

BUILD_DIR = os.environ["BUILD_DIR"]
BINARIES = ["credprime", "vkradm", "libvkrapi.so.5"]
BASELINE = {"GLIBC": (2, 34), "OPENSSL": (3, 0, 0)}
# A version of a symbol that a binary takes from a library: (GLIBC_2.34), in objdump -T's
# column of versions.
NEEDED = re.compile(r"\s\(?(GLIBC|OPENSSL)_([0-9][0-9.]*)\)?\s")

if shutil.which("objdump") is None:
    h.skip("objdump (binutils) is not installed")

seen = {}
for binary in BINARIES:
    out = subprocess.run(["objdump", "-T", os.path.join(BUILD_DIR, binary)],
                         stdout=subprocess.PIPE, check=True).stdout.decode()
    for line in out.splitlines():
        # Only what the binary needs: undefined symbols (*UND*), not what it defines.
        if "*UND*" not in line:
            continue
        match = NEEDED.search(line)
        if match:
            family, version = match.group(1), tuple(int(n) for n in match.group(2).split("."))
            symbol = line.split()[-1]
            seen.setdefault(family, []).append((version, binary, symbol))
    highest = {family: max(v for v in seen.get(family, []) if v[1] == binary)
               for family in BASELINE if any(v[1] == binary for v in seen.get(family, []))}
    for family, (version, _, symbol) in sorted(highest.items()):
        h.check(version <= BASELINE[family],
                "%s needs %s_%s (%s), above the baseline %s_%s" % (
                    binary, family, ".".join(map(str, version)), symbol, family,
                    ".".join(map(str, BASELINE[family]))))
        print("%s: highest %s_%s (%s)" % (binary, family, ".".join(map(str, version)), symbol))
# The reading itself works: every binary needs the C library, the stand-in OpenSSL.
h.check_equal(sorted({b for _, b, _ in seen.get("GLIBC", [])}), sorted(BINARIES),
              "each binary needs versioned C library symbols")
h.check("libvkrapi.so.5" in {b for _, b, _ in seen.get("OPENSSL", [])},
        "the stand-in library needs versioned OpenSSL symbols")
h.done()
