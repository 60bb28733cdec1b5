"""Checks scripts/setup's reading of dpkg's states and what it does without root: a package
installed but waiting for a trigger counts as installed, and a missing one, with neither
root nor sudo, is named in the message and ends the script with status 1 before anything
is installed. dpkg-query is a stand-in here that answers from a table, and the script runs
as an ordinary user (nobody, when the test runs as root) with a PATH that has no sudo."""
import os
import shutil
import subprocess
import tempfile

import harness as h

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "setup")
# dpkg-query -W -f='${Status}' PACKAGE, answered from STATES (installed when not listed).
FAKE_QUERY = """#!/bin/sh
for package do :; done
case $package in
%s
  *) printf 'install ok installed' ;;
esac
"""

def run(states, *args):
    """Runs scripts/setup with dpkg-query answering states; returns (status, output)."""
    top = tempfile.mkdtemp(prefix="credprime-setup-")
    try:
        bin_dir = os.path.join(top, "bin")
        os.mkdir(bin_dir)
        cases = "\n".join("  %s) printf '%s' ;;" % (name, state) for name, state in states.items())
        with open(os.path.join(bin_dir, "dpkg-query"), "w") as f:
            f.write(FAKE_QUERY % cases)
        for tool in ("bash", "id", "env", "sh"):
            os.symlink(shutil.which(tool), os.path.join(bin_dir, tool))
        # Whatever the checkout's modes, the ordinary user runs a copy of the script.
        shutil.copy(SCRIPT, os.path.join(top, "setup"))
        for path in (top, bin_dir, os.path.join(bin_dir, "dpkg-query"), os.path.join(top, "setup")):
            os.chmod(path, 0o755)
        argv = [os.path.join(top, "setup")] + list(args)
        if os.geteuid() == 0:
            argv = [shutil.which("setpriv"), "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                    "--inh-caps=-all"] + argv
        done = subprocess.run(argv, env={"PATH": bin_dir, "LC_ALL": "C"}, cwd=top,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=h.HANG_LIMIT)
        return done.returncode, done.stdout.decode()
    finally:
        shutil.rmtree(top, ignore_errors=True)


if os.geteuid() == 0 and shutil.which("setpriv") is None:
    h.skip("run as root, and setpriv (util-linux) is missing to run as an ordinary user")

waiting = {"cmake": "install ok triggers-pending", "g++": "install ok triggers-awaited"}
h.check_equal(run(waiting, "build"), (0, ""),
              "packages waiting for a trigger count as installed")
h.check_equal(run(waiting, "--check", "build"), (0, ""), "--check build: all installed")

missing = {"ninja-build": "unknown ok not-installed", "libssl-dev": "deinstall ok config-files",
           "xterm": "unknown ok not-installed"}
status, out = run(missing, "build")
h.check_equal((status, out),
              (1, "scripts/setup: these packages are missing: ninja-build libssl-dev\n"
                  "Install them as root (apt-get install ninja-build libssl-dev), then run this again.\n"),
              "without root or sudo, the build's missing packages are named and it exits 1")
status, out = run(missing)
h.check(status == 1 and "ninja-build libssl-dev xterm" in out,
        "testing needs the testing packages too: %r" % out)
h.check_equal(run(missing, "--check", "build")[0], 1, "--check build: some missing")
h.check_equal(run({"xterm": "unknown ok not-installed"}, "--check", "build")[0], 0,
              "--check build leaves the testing packages out")
h.done()
