"""Checks that the shipped binaries are hardened as Debian builds its packages: hardening-check
passes on every ELF binary of the build folder and of the Debian packages made from it, and
lintian reports no hardening tag for the packages.

hardening-check's control-flow check is left to a check of its own: the linker marks a
binary as built for Intel CET only when every object in it is, and this system's C start
files (crt1.o, crti.o, crtn.o) are not, so no program linked here can carry the mark. What
can be checked is that the program's own code has the indirect-branch marks (endbr64)
that -fcf-protection compiles in."""
import glob
import os
import shutil
import subprocess
import tempfile

import harness as h

SHIPPED = ["credprime", "vkradm", "libvkrapi.so.5"]
TOOLS = ["hardening-check", "lintian", "cpack", "dpkg-deb", "objdump"]

missing = [tool for tool in TOOLS if shutil.which(tool) is None]
if missing:
    h.skip("%s missing (scripts/setup installs them)" % ", ".join(missing))


def check_hardened(path, what):
    done = subprocess.run(["hardening-check", "--nocfprotection", path],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=h.HANG_LIMIT)
    h.check_equal(done.returncode, 0, "%s: hardening-check passes\n%s" % (what, done.stdout.decode()))
    done = subprocess.run(["objdump", "-d", "--no-show-raw-insn", path], stdout=subprocess.PIPE,
                          timeout=h.HANG_LIMIT)
    h.check(b"endbr64" in done.stdout, what + ": its code has the indirect-branch marks")


def is_elf(path):
    with open(path, "rb") as f:
        return f.read(4) == b"\x7fELF"


for name in SHIPPED:
    check_hardened(os.path.join(h.BUILD_DIR, name), "build/" + name)

work = tempfile.mkdtemp(prefix="credprime-hardening-")
try:
    env = dict(os.environ, SOURCE_DATE_EPOCH=os.environ.get("SOURCE_DATE_EPOCH", "1700000000"))
    done = subprocess.run(["cpack", "-G", "DEB", "--config",
                           os.path.join(h.BUILD_DIR, "CPackConfig.cmake"), "-B", work],
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=h.HANG_LIMIT)
    debs = sorted(glob.glob(os.path.join(work, "*.deb")))
    h.check_equal((done.returncode, len(debs)), (0, 2),
                  "cpack builds the two packages\n" + done.stdout.decode())
    elves = []
    for deb in debs:
        unpacked = os.path.join(work, os.path.basename(deb) + ".d")
        subprocess.run(["dpkg-deb", "-x", deb, unpacked], check=True, timeout=h.HANG_LIMIT)
        for dirpath, _, names in os.walk(unpacked):
            for name in names:
                path = os.path.join(dirpath, name)
                if os.path.isfile(path) and not os.path.islink(path) and is_elf(path):
                    elves.append(path)
                    check_hardened(path, os.path.relpath(path, work))
    h.check_equal(len(elves), len(SHIPPED), "the packages hold the three ELF binaries")
    if debs:
        # lintian leaves temporary files behind in TMPDIR: they go with the work folder.
        done = subprocess.run(["lintian", "--display-info", "--tag-display-limit", "0"] + debs,
                              env=dict(os.environ, TMPDIR=work),
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=h.HANG_LIMIT)
        tags = [line for line in done.stdout.decode().splitlines() if "hardening-" in line]
        h.check_equal(tags, [], "lintian reports no hardening tag")
finally:
    shutil.rmtree(work, ignore_errors=True)
h.done()
