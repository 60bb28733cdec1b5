"""Checks that the Windows build identifies itself as the Linux build of the same commit
does: -version prints the same report (the build machine is the Linux machine that
cross-built it) apart from the build's date and time, and -V the same banner. Needs the
Linux build's credprime in LINUX_BUILD_DIR."""
import os
import subprocess

import harness as h

linux = os.path.join(os.environ.get("LINUX_BUILD_DIR", ""), "credprime")
if not os.access(linux, os.X_OK):
    h.skip("no Linux build to compare with at %s (build the default preset first)" % linux)

WHEN = (b"Build Date:", b"Build Timestamp:")  # differ between two builds made at other times

for argument in ["-version", "-V"]:
    native = subprocess.run([linux, argument], capture_output=True, timeout=h.HANG_LIMIT)
    r = h.run([h.CREDPRIME, argument])
    h.check_equal(r.status, native.returncode, argument + ": exit status", r)
    lines = [line for line in r.stdout.split(b"\n") if not line.startswith(WHEN)]
    expected = [line for line in native.stdout.split(b"\n") if not line.startswith(WHEN)]
    h.check_equal(lines, expected, argument + ": the Linux build's report, line by line", r)
    h.check_equal(len(r.stdout.split(b"\n")), len(native.stdout.split(b"\n")),
                  argument + ": as many lines as the Linux build's", r)

h.done()
