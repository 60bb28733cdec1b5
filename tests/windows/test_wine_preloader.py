"""wine_server.py start refuses a Wine installed without its preloader, naming it, before it
starts anything: without one, now and then a Wine program ends with status 1 before it
runs. Wine's programs are stand-ins here (a folder put first on PATH, in which each of
them only notes that it ran), so that no real Wine is needed or disturbed."""
import os
import shutil
import stat
import subprocess
import sys
import tempfile

import harness as h
import wine_server

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(wine_server.__file__)), "wine_server.py")

folder = tempfile.mkdtemp(prefix="credprime-wine-layout-")
try:
    ran = os.path.join(folder, "ran")
    for tool in ("wine", "wineboot", "wineserver"):
        path = os.path.join(folder, tool)
        with open(path, "w") as f:
            f.write('#!/bin/sh\necho "%s $*" >> "%s"\n' % (tool, ran))
        os.chmod(path, stat.S_IRWXU)
    env = dict(os.environ, PATH=folder + os.pathsep + os.environ["PATH"],
               WINEPREFIX=os.path.join(folder, "prefix"), WINEDEBUG="-all")
    os.mkdir(env["WINEPREFIX"], 0o700)

    def start():
        if os.path.exists(ran):
            os.remove(ran)
        done = subprocess.run([sys.executable, SCRIPT, "start"], stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env,
                              timeout=h.HANG_LIMIT)
        tools = open(ran).read().split("\n") if os.path.exists(ran) else []
        return done.returncode, done.stdout.decode(errors="replace"), tools

    status, said, tools = start()
    h.check_equal(status, 1, "without a preloader: start fails")
    h.check("wine64-preloader" in said and folder in said,
            "without a preloader: start names it and where it looked (%r)" % said)
    h.check_equal(tools, [], "without a preloader: start runs no Wine program")

    for name in wine_server.PRELOADERS:
        preloader = os.path.join(folder, name)
        open(preloader, "w").close()
        status, said, tools = start()
        h.check_equal((status, said.strip()), (0, "Wine is ready"),
                      "with %s beside the server: start goes on" % name)
        h.check("wineserver -p" in tools, "with %s: the server is started (%r)" % (name, tools))
        os.remove(preloader)
finally:
    shutil.rmtree(folder, ignore_errors=True)
h.done()
