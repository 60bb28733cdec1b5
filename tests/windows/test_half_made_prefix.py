"""A Wine prefix that a wineboot stopped part way left behind (its registry saved, its
system folder still without kernel32.dll, so that every Wine program in it ends at once
with status 53) is made again by wine_server.py start instead of being used as it is; the
Wine programs run after it work.

Environment: BUILD_DIR (the Windows build), and Wine's."""
import os
import shutil
import subprocess
import sys
import tempfile

import fresh_prefix
import harness as h
import wine_server

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(wine_server.__file__)), "wine_server.py")

fresh_prefix.skip_without_wine("the making of a Wine prefix")
prefix = tempfile.mkdtemp(prefix="wine-half-prefix-", dir=os.environ["BUILD_DIR"])
env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all")


def wine_status(*args):
    return subprocess.run(["wine"] + list(args), stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env,
                          timeout=h.HANG_LIMIT).returncode


def server(step):
    return subprocess.run([sys.executable, SCRIPT, step], stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                          timeout=300)


try:
    why = wine_server.make_prefix(prefix, 240)
    if why:
        h.stop(why)
    os.remove(os.path.join(prefix, wine_server.MADE))
    os.remove(os.path.join(prefix, "drive_c", "windows", "system32", "kernel32.dll"))
    h.check(os.path.isfile(os.path.join(prefix, "system.reg")),
            "the half-made prefix has its registry")
    h.check_equal(wine_status("cmd", "/c", "exit", "3"), 53,
                  "in the half-made prefix a Wine program cannot load kernel32.dll")

    started = server("start")
    h.check_equal((started.returncode, started.stdout.decode(errors="replace").strip()),
                  (0, "Wine is ready"), "wine_server.py start makes the prefix again")
    h.check(wine_server.is_made(prefix), "the prefix made again is marked made")
    h.check_equal(wine_status("cmd", "/c", "exit", "3"), 3,
                  "a Wine program in the prefix made again runs to its own exit status")
finally:
    stopped = server("stop")
    h.check_equal(stopped.returncode, 0, "wine_server.py stop ends the prefix's server")
    shutil.rmtree(prefix, ignore_errors=True)
h.done()
